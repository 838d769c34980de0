#pragma once
// The importer and exporter classes of every image-format component, over the operations of one
// file format (ImageFormat). The importer reads the whole file into memory on first need, checks
// its header before any decoder sees it, publishes what the header says as attributes and decodes
// on request; the exporter keeps the images it is given and writes the file in one go, so a
// failed export leaves whatever was at the destination untouched.
#include <string>
#include <vector>

#include "ImageFormat.h"
#include "basic/simple/Mutex.h"
#include "plugin/IOPluginBase.h"
#include "runtime/ImageInterface.h"
#include "runtime/ObjectFactory.h"
#include "runtime/StreamProvider.h"

namespace kuvo {

// Attributes an importer publishes: the size of image 0, the file type ('jpg ', ...) and, when a
// JPEG file states one, its EXIF orientation (the pixels are delivered as stored, not turned).
constexpr uint32_t kAttrWidth = FourCC("imgw");   // 'ui32'
constexpr uint32_t kAttrHeight = FourCC("imgh");  // 'ui32'
constexpr uint32_t kAttrFileType = FourCC("ftyp");
constexpr uint32_t kAttrOrientation = FourCC("ornt");  // 'ui16'
// The exporters' quality property: one byte, 1 (smallest file) to 100; 75 when absent.
constexpr uint32_t kPropQuality = FourCC("cmpl");
constexpr int kDefaultQuality = 75;
// The quality an exporter's properties hold (kDefaultQuality when none is set).
int QualityOf(IOPlugin& plugin);

class FormatImporter : public kvIImporter, public virtual IOPlugin {
public:
    FormatImporter(const ImageFormat& format, uint32_t type);
    ~FormatImporter() override;
    KUVO_UNKNOWN_ENTRIES
    KUVO_IOPLUGIN_ENTRIES

    kvResult STDMETHODCALLTYPE Open(kvIInputStream* stream, bool readAll) override;
    kvResult STDMETHODCALLTYPE OpenFile(const char* location, bool readAll) override;
    kvResult STDMETHODCALLTYPE ParseHeader() override;
    kvResult STDMETHODCALLTYPE Close() override;
    kvResult STDMETHODCALLTYPE GetPreview(kvIImage** out) override;
    // The number of images the file delivers (1; the pages of a TIFF file).
    kvResult STDMETHODCALLTYPE HasImage(int32_t* out) override;
    kvResult STDMETHODCALLTYPE GetImage(int32_t index, kvIImage** out) override;
    // These files carry no undecoded image data that another component takes: kNoInterface.
    kvResult STDMETHODCALLTYPE GetRawDataInfo(int32_t index, void** data, uint32_t* size,
                                              uint32_t* kind) override;
    kvResult STDMETHODCALLTYPE ReadRawData(void* buffer, uint32_t size, uint32_t* count,
                                           uint32_t* kind) override;

protected:
    kvResult EnsureAttributes() override;

private:
    kvResult LoadHeader();
    kvResult LoadBytes();
    void PublishAttributes();
    kvResult Decode(uint32_t index, kvIImage** out);

    const ImageFormat& format_;
    Mutex lock_;
    bool opened_ = false;
    std::string path_;
    ComPtr<kvIInputStream> stream_;
    std::vector<uint8_t> bytes_;
    bool headerRead_ = false;
    ImageHeader header_;
    ComPtr<kvIImage> image_;
    ComPtr<kvIImage> preview_;
};

class FormatExporter : public kvIExporter, public virtual IOPlugin {
public:
    FormatExporter(const ImageFormat& format, uint32_t type);
    ~FormatExporter() override;
    KUVO_UNKNOWN_ENTRIES
    KUVO_IOPLUGIN_ENTRIES

    kvResult STDMETHODCALLTYPE Export(kvIOutputStream* stream) override;
    kvResult STDMETHODCALLTYPE ExportFile(const char* location) override;
    // These files hold no separate preview: accepted and not used.
    kvResult STDMETHODCALLTYPE SetSource(kvIImage* image) override;
    // Keeps a reference to the image until the exporter goes; formats of one image keep the last.
    kvResult STDMETHODCALLTYPE WriteImage(kvIImage* image) override;
    kvResult STDMETHODCALLTYPE WriteImageBlock(const void* data, uint32_t size, uint32_t kind) override;
    kvResult STDMETHODCALLTYPE WriteRawData(const void* data, uint32_t size, uint32_t kind) override;

private:
    kvResult Encode(std::vector<uint8_t>& out);
    int Quality();

    const ImageFormat& format_;
    Mutex lock_;
    std::vector<ComPtr<kvIImage>> images_;
};

template <const ImageFormat& F, uint32_t Type>
class ImporterOf : public FormatImporter {
public:
    ImporterOf() : FormatImporter(F, Type) {}
};

template <const ImageFormat& F, uint32_t Type>
class ExporterOf : public FormatExporter {
public:
    ExporterOf() : FormatExporter(F, Type) {}
};

// Writes the bytes to the path (a plain path or a "file:" address) through a temporary file
// beside it that replaces the destination only once it is complete.
kvResult WriteWholeFile(const char* location, const std::vector<uint8_t>& bytes);

}  // namespace kuvo
