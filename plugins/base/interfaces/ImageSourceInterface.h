#pragma once
// Image sources hand a scene its source images and their properties, reading nothing until asked.
// An image loader is an image source bound to one file.
#include <cstdint>

#include "base/interfaces/PluginInterface.h"
#include "base/interfaces/PluginKinds.h"
#include "runtime/IOPlugin.h"

namespace kuvo {
// {A5289DB6-29A1-466B-9123-B7112E467D81}
inline constexpr GUID IID_kvIImageSource =
    KUVO_GUID(0xA5289DB6, 0x29A1, 0x466B, 0x91, 0x23, 0xB7, 0x11, 0x2E, 0x46, 0x7D, 0x81);

// Filled by kvIImageLoader::GetLoaderInfo. The caller sets size (at least sizeof(LoaderInfo))
// and owns the name's arrays; the suffix array is lent while the loader lives.
struct LoaderInfo {
    uint32_t size;
    SafeArrayString name;
    uint32_t outputKind;  // the image kind the loader produces ('qtim', 'kuvo', 'flat')
    uint32_t suffixCount;
    const uint32_t* suffixes;  // lower-case extensions, blank-padded, first character first
};

// The size of kvIImageSource::GetName's buffer.
constexpr uint32_t kSourceNameSize = 260;

}  // namespace kuvo

// kvIPlugin followed by the source's operations. Images handed out carry a reference for the
// caller; a result of 1 from a load means it was not completed.
struct kvIImageSource : kvIPlugin {
    // 14, 15: the kind of image this source delivers ('flat' until set).
    virtual kvResult STDMETHODCALLTYPE SetImageKind(uint32_t kind) = 0;
    virtual kvResult STDMETHODCALLTYPE GetImageKind(uint32_t* kind) = 0;
    // 16: the small preview image, loaded on first use and cached.
    virtual kvResult STDMETHODCALLTYPE GetPreviewImage(kvIImage** image) = 0;
    // 17: the full image, loaded on first use and cached; kFail when it cannot be read.
    virtual kvResult STDMETHODCALLTYPE GetImage(kvIImage** image) = 0;
    // 18: drops both cached images (and a loader's open file); the next request reads again.
    virtual kvResult STDMETHODCALLTYPE Unload() = 0;
    // 19: the name (a loader's file path) into kuvo::kSourceNameSize zero-filled bytes.
    virtual kvResult STDMETHODCALLTYPE GetName(char* name) = 0;
    // 20, 21: the scene's mark that this source's pixels were edited in memory.
    virtual kvResult STDMETHODCALLTYPE SetFlag(uint32_t flag) = 0;
    virtual kvResult STDMETHODCALLTYPE GetFlag(uint8_t* flag) = 0;
    // 22 to 25: the source's properties by key, ascending; a key not held gives kInvalidArg.
    // SetProperty with a null node removes the key.
    virtual kvResult STDMETHODCALLTYPE GetPropertyCount(uint32_t* count) = 0;
    virtual kvResult STDMETHODCALLTYPE GetPropertyKey(uint32_t index, uint32_t* key) = 0;
    virtual kvResult STDMETHODCALLTYPE GetProperty(uint32_t key, kvIProperty** node) = 0;
    virtual kvResult STDMETHODCALLTYPE SetProperty(uint32_t key, kvIProperty* node) = 0;
};

struct kvIImageLoader : kvIImageSource {
    // 26: kInvalidArg when the record's size is too small.
    virtual kvResult STDMETHODCALLTYPE GetLoaderInfo(kuvo::LoaderInfo* info) = 0;
    // 27: names the file; another name drops the cached images.
    virtual kvResult STDMETHODCALLTYPE SetFileName(const char* path) = 0;
};
