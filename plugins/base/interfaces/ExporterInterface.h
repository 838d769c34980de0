#pragma once
// Exporter plug-ins write a scene's outputs. The host creates one exporter object per output type
// of a save and, scene by scene, calls AddScene, SetOutputName, Export and Reset.
#include <windows.h>

#include <cstdint>

#include "base/interfaces/PluginInterface.h"
#include "base/interfaces/PluginKinds.h"

struct kvISceneType;

namespace kuvo {

// Filled by GetExporterInfo. The caller sets size (at least sizeof(ExporterInfo)) and owns the
// name's arrays.
struct ExporterInfo {
    uint32_t size;
    SafeArrayString name;
    uint8_t flag;  // 0 in every exporter; the host does not read it
};

// The bytes of one output name slot (SetOutputName keeps at most 259 characters).
constexpr uint32_t kOutputNameSize = 260;

}  // namespace kuvo

struct kvIExporterPlugin : kvIPlugin {
    // 14: kInvalidArg when the record's size is too small.
    virtual kvResult STDMETHODCALLTYPE GetExporterInfo(kuvo::ExporterInfo* info) = 0;
    // 15: the settings dialog over the parent; 0 confirmed (settings saved), 1 otherwise.
    virtual kvResult STDMETHODCALLTYPE Configure(HWND parent) = 0;
    // 16: the number of files written per scene.
    virtual kvResult STDMETHODCALLTYPE GetOutputCount(uint32_t* count) = 0;
    // 17: the file name of an output: the scene name, the output's suffix, the user's suffix, "."
    // and the extension. The two given texts are passed by value (the exporter destroys their
    // arrays); the caller owns the arrays of the name it receives. kInvalidArg for an index not
    // below the output count.
    virtual kvResult STDMETHODCALLTYPE GetOutputFileName(uint32_t index, kuvo::SafeArrayString sceneName,
                                                         kuvo::SafeArrayString userSuffix,
                                                         kuvo::SafeArrayString* fileName) = 0;
    // 18: takes a reference; kInvalidArg for null, kFail when the exporter holds its maximum.
    virtual kvResult STDMETHODCALLTYPE AddScene(kvISceneType* scene) = 0;
    // 19: the path of output index; kInvalidArg for an index not below the output count.
    virtual kvResult STDMETHODCALLTYPE SetOutputName(uint32_t index, const char* path) = 0;
    // 20: 0 when the scene can be exported as it is, kFail when it must be stitched first.
    virtual kvResult STDMETHODCALLTYPE AcceptsScene(kvISceneType* scene) = 0;
    // 21: writes the outputs of the added scenes; 0, 1 cancelled, or a failure code.
    virtual kvResult STDMETHODCALLTYPE Export() = 0;
    // 22: releases the added scenes; the output names stay. Always 0.
    virtual kvResult STDMETHODCALLTYPE Reset() = 0;
};
