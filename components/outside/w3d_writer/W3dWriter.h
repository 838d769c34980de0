#pragma once
// The "w3d" writer: a file-component exporter (type 'w3de') that takes the six faces of a cube
// panorama through WriteImage (front, right, back, left, top, bottom, as seen from inside), the
// quality byte 'cmpl' and attributes, and writes a binary glTF 2.0 file: one mesh of six inward
// quads, each textured with its face as an embedded JPEG image, and the attributes in the
// root's "extras". Nothing is written unless all six faces came.
#include <cstdint>
#include <string>
#include <vector>

#include "FormatComponents.h"

namespace kuvo {

constexpr uint32_t kW3dFaceCount = 6;

class W3dExporter : public kvIExporter, public virtual IOPlugin {
public:
    W3dExporter();
    ~W3dExporter() override;
    KUVO_UNKNOWN_ENTRIES
    KUVO_IOPLUGIN_ENTRIES

    kvResult STDMETHODCALLTYPE Export(kvIOutputStream* stream) override;
    kvResult STDMETHODCALLTYPE ExportFile(const char* location) override;
    kvResult STDMETHODCALLTYPE SetSource(kvIImage* image) override;
    // Keeps the face (a reference); a seventh face is refused with kInvalidArg.
    kvResult STDMETHODCALLTYPE WriteImage(kvIImage* image) override;
    kvResult STDMETHODCALLTYPE WriteImageBlock(const void* data, uint32_t size, uint32_t kind) override;
    kvResult STDMETHODCALLTYPE WriteRawData(const void* data, uint32_t size, uint32_t kind) override;

    // The whole file for the faces, JPEG quality and attributes held.
    kvResult Encode(std::vector<uint8_t>& out);

private:
    std::string AttributesJson();
    int Quality();

    Mutex lock_;
    std::vector<ComPtr<kvIImage>> faces_;
};

}  // namespace kuvo
