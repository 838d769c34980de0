/*
 * Turns six cube faces into a QuickTime VR movie on the writing side and opens such a movie on the
 * reading side. The exporter takes the faces one WriteImage call at a time; Export or ExportFile
 * then builds the whole movie in a temporary file and copies it to its destination, because the
 * movie functions work on paths and not on streams. The importer needs a path for the same reason,
 * so a stream is first copied to a temporary file. Both classes pass their property and attribute
 * calls to the IOPlugin base through one macro, under a mutex held per object.
 */
#pragma once
// The importer and exporter of QuickTime VR panorama movies, and the library's class table.
#include <cstdint>
#include <string>

#include "PanoramaMovie.h"
#include "basic/simple/Mutex.h"
#include "basic/simple/Path.h"
#include "plugin/IOPluginBase.h"
#include "runtime/ObjectFactory.h"
#include "runtime/StreamProvider.h"

namespace kuvo {

// {9956C57D-1BF4-40EF-B9E1-E536767FEB44}
inline constexpr GUID CLSID_QTPanoImporter =
    KUVO_GUID(0x9956C57D, 0x1BF4, 0x40EF, 0xB9, 0xE1, 0xE5, 0x36, 0x76, 0x7F, 0xEB, 0x44);
// {50702781-10CB-4C46-A944-F56F42647656}
inline constexpr GUID CLSID_QTPanoExporter =
    KUVO_GUID(0x50702781, 0x10CB, 0x4C46, 0xA9, 0x44, 0xF5, 0x6F, 0x42, 0x64, 0x76, 0x56);

// A const array at namespace scope is private to its source file by default, so the definition
// must see this extern declaration to be shared. The bound here has to match the definition.
extern const ComponentClass kQTPanoClasses[2];

// The kvIIOPlugin slots, each under the object's mutex.
#define QTPANO_LOCKED_IOPLUGIN_ENTRIES                                                               \
    kvResult STDMETHODCALLTYPE SetHost(kvIUnknown* host) override {                                  \
        AutoLock lock(&mutex_);                                                                      \
        return PluginSetHost(host);                                                                  \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE GetInfo(::kuvo::IOPluginInfo* info) override {                        \
        AutoLock lock(&mutex_);                                                                      \
        return PluginGetInfo(info);                                                                  \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE GetPropertyCount(int32_t* count) override {                           \
        AutoLock lock(&mutex_);                                                                      \
        return PluginGetPropertyCount(count);                                                        \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE GetPropertyKey(uint32_t index, uint32_t* key) override {              \
        AutoLock lock(&mutex_);                                                                      \
        return PluginGetPropertyKey(index, key);                                                     \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE GetPropertySize(uint32_t key, uint32_t* size) override {              \
        AutoLock lock(&mutex_);                                                                      \
        return PluginGetPropertySize(key, size);                                                     \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE GetProperty(uint32_t key, void* buffer) override {                    \
        AutoLock lock(&mutex_);                                                                      \
        return PluginGetProperty(key, buffer);                                                       \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE SetProperty(uint32_t key, const void* data, uint32_t size) override { \
        AutoLock lock(&mutex_);                                                                      \
        return PluginSetProperty(key, data, size);                                                   \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE GetAttributeCount(int32_t* count) override {                          \
        AutoLock lock(&mutex_);                                                                      \
        return PluginGetAttributeCount(count);                                                       \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE GetAttributeKey(uint32_t index, uint32_t* key) override {             \
        AutoLock lock(&mutex_);                                                                      \
        return PluginGetAttributeKey(index, key);                                                    \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE GetAttribute(uint32_t key, kvIProperty** node) override {             \
        AutoLock lock(&mutex_);                                                                      \
        return PluginGetAttribute(key, node);                                                        \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE SetAttribute(uint32_t key, kvIProperty* node) override {              \
        AutoLock lock(&mutex_);                                                                      \
        return PluginSetAttribute(key, node);                                                        \
    }

// Six successful WriteImage calls must come before Export or ExportFile, which fail with fewer.
// Properties and attributes are read when the movie is built, not when a face arrives, so they may
// be set before, between or after the faces.
class QTPanoExporter : public kvIExporter, public virtual IOPlugin {
public:
    QTPanoExporter();
    ~QTPanoExporter() override;
    // The macro's slot bodies name mutex_, so a class that uses it must have a member of that
    // name. Declaring it further down is fine, as member bodies are compiled against the whole
    // class.
    KUVO_UNKNOWN_ENTRIES
    QTPANO_LOCKED_IOPLUGIN_ENTRIES

    kvResult STDMETHODCALLTYPE Export(kvIOutputStream* stream) override;
    // Builds the movie before it opens the destination, and rejects a null or empty location.
    kvResult STDMETHODCALLTYPE ExportFile(const char* location) override;
    kvResult STDMETHODCALLTYPE SetSource(kvIImage* image) override;
    // Slots are filled in call order, so the caller must hand the faces over in the order the
    // movie writer expects. A rejected image uses up no slot.
    kvResult STDMETHODCALLTYPE WriteImage(kvIImage* image) override;
    kvResult STDMETHODCALLTYPE WriteImageBlock(const void* data, uint32_t size, uint32_t kind) override;
    kvResult STDMETHODCALLTYPE WriteRawData(const void* data, uint32_t size, uint32_t kind) override;

    // The movie's field of view for a zoom of the system, by the width of face 0.
    float ZoomToFieldOfView(float zoom) const;
    // The movie parameters from the defaults, the properties and the attributes.
    CubicMovieParams MovieParams() const;

private:
    // Writes the movie into a new temporary file; the caller deletes it.
    kvResult BuildMovie(URL& temp);

    // Held by the interface methods that touch the faces, properties or attributes.
    // ZoomToFieldOfView, MovieParams and BuildMovie take no lock themselves and read that same
    // state, so a caller must already hold it.
    Mutex mutex_;
    // Slots below faceCount_ hold one reference each and the rest are null. They are raw pointers
    // because WriteCubicPanoramaMovie takes an array of six plain pointers, so the destructor has
    // to release them by hand.
    kvIImage* faces_[6] = {};
    // Grows with each accepted face and is not reset by an export. One object therefore serves one
    // panorama, though the same six faces can be exported more than once.
    int faceCount_ = 0;
    // Acquired in BuildMovie, just before the movie is written, and kept until the destructor.
    qt::Session quickTime_;
};

// Accepts a movie either as a stream or as a file location. Both routes have to end in a path on
// disk, since the movie reading functions accept nothing else.
class QTPanoImporter : public kvIImporter, public virtual IOPlugin {
public:
    QTPanoImporter();
    ~QTPanoImporter() override;
    KUVO_UNKNOWN_ENTRIES
    QTPANO_LOCKED_IOPLUGIN_ENTRIES

    kvResult STDMETHODCALLTYPE Open(kvIInputStream* stream, bool readAll) override;
    kvResult STDMETHODCALLTYPE OpenFile(const char* location, bool readAll) override;
    kvResult STDMETHODCALLTYPE ParseHeader() override;
    kvResult STDMETHODCALLTYPE Close() override;
    kvResult STDMETHODCALLTYPE GetPreview(kvIImage** out) override;
    kvResult STDMETHODCALLTYPE HasImage(int32_t* out) override;
    kvResult STDMETHODCALLTYPE GetImage(int32_t index, kvIImage** out) override;
    kvResult STDMETHODCALLTYPE GetRawDataInfo(int32_t index, void** data, uint32_t* size,
                                              uint32_t* kind) override;
    kvResult STDMETHODCALLTYPE ReadRawData(void* buffer, uint32_t size, uint32_t* count,
                                           uint32_t* kind) override;

    // The system's zoom for a field of view of the movie, by the width of face 0.
    float FieldOfViewToZoom(float fieldOfView) const;

protected:
    kvResult EnsureAttributes() override;

private:
    kvResult Parse();
    // The path of the movie to read: the opened file, or a temporary copy of the stream
    // (temporary set) that the caller deletes.
    kvResult MovieFile(URL& path, bool* temporary);
    void ReleaseFaces();
    void Publish(const PanoramaView& view);

    Mutex mutex_;
    // A counted reference, so the stream stays alive for as long as this member holds it, whatever
    // the caller does with its own.
    ComPtr<kvIInputStream> stream_;
    int64_t streamPosition_ = 0;
    URL path_;
    // Raw pointers in the form ReadCubicPanoramaMovie takes, which fills images that exist
    // already. Unlike stream_ and preview_, they are not released by their own destructors.
    kvIImage* faces_[6] = {};
    int32_t imageCount_ = 0;
    bool fromFile_ = false;
    bool open_ = false;
    ComPtr<kvIImage> preview_;
    qt::Session quickTime_;
};

}  // namespace kuvo
