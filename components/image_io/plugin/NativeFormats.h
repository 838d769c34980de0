#pragma once
// Importers and exporters of the native panorama formats (archive, distributable, editable, and
// the bubble and GBU importers) over one bubble document each.
#include <cstdint>

#include "basic/graphic/Pixmap.h"
#include "basic/simple/Mutex.h"
#include "basic/simple/Path.h"
#include "bubble/Document.h"
#include "plugin/IOPluginBase.h"
#include "runtime/ImageInterface.h"
#include "runtime/StreamProvider.h"

namespace kuvo {

// Kinds of undecoded image data handed between importers and exporters.
constexpr uint32_t kRawKvj0 = FourCC("kvj0"), kRawKvj1 = FourCC("kvj1"), kRawKvj2 = FourCC("kvj2"),
                   kRawPrfj = FourCC("prfj"), kRawKvcd = FourCC("kvcd"), kRawIcdp = FourCC("icdp"),
                   kRawKva1 = FourCC("kva1"), kRawKvp1 = FourCC("kvp1"), kRawKvob = FourCC("kvob"),
                   kRawPrfb = FourCC("prfb"), kRawKva2 = FourCC("kva2"), kRawKvp2 = FourCC("kvp2");

// One hot spot of the 'spts' attribute.
#pragma pack(push, 1)
struct HotspotRecord {
    uint32_t recordSize;
    uint32_t kind;
    uint32_t flags;
    char name[256];
    char text[1024];
    float view[4];
    int32_t window[4];
    uint32_t format;
    uint32_t settings[10];
    uint32_t year, month, day;
};
#pragma pack(pop)
static_assert(sizeof(HotspotRecord) == 1380 && offsetof(HotspotRecord, view) == 1292 &&
                  offsetof(HotspotRecord, format) == 1324 && offsetof(HotspotRecord, year) == 1368,
              "hot-spot attribute record layout");

class KuvoExporter : public kvIExporter, public virtual IOPlugin {
public:
    KuvoExporter();
    ~KuvoExporter() override;
    KUVO_UNKNOWN_ENTRIES
    KUVO_IOPLUGIN_ENTRIES

    kvResult STDMETHODCALLTYPE Export(kvIOutputStream* stream) override;
    kvResult STDMETHODCALLTYPE ExportFile(const char* location) override;
    kvResult STDMETHODCALLTYPE SetSource(kvIImage* image) override;
    kvResult STDMETHODCALLTYPE WriteImage(kvIImage* image) override;
    kvResult STDMETHODCALLTYPE WriteImageBlock(const void* data, uint32_t size, uint32_t kind) override;
    kvResult STDMETHODCALLTYPE WriteRawData(const void* data, uint32_t size, uint32_t kind) override;

    // The class's own final step: the file variant it writes.
    virtual kvResult WriteVariant(kvIOutputStream* stream) = 0;

    // Fills what lies outside the image circle (JPEG exports below quality 100).
    void FillOutsideCircle();
    // Brightens the main image with the library's watermark picture (proof exports).
    void BlendProofWatermark();
    // Resamples a pixmap of 4 bytes per pixel to the size (six-point quadratic interpolation);
    // other sources are left alone.
    static void ResizePixmap(const Pixmap& source, Pixmap& destination, const Size& size);
    // One resampled pixel at a fractional position of source.
    static void SampleQuadratic(const Pixmap& source, float x, float y, uint32_t& pixel);

protected:
    // The kinds of undecoded image data the class accepts.
    virtual bool AcceptsKind(uint32_t kind) const = 0;
    kvResult SaveVariant(kvIOutputStream* stream, uint16_t signature, int depth, int codingByte, int quality);
    void ApplyAttribute(uint32_t key, kvIProperty* node, kvIProperty*& palette, kvIProperty*& spots);

    CBubGold doc_;
    uint8_t quality_ = 100;
    uint32_t hotSpotCount_ = 0;
    uint32_t paletteCount_ = 0;
    uint8_t proof_ = 0;
    uint32_t rawKind_ = 0;
    uint8_t thumbnailFlag_ = 1;
    ComPtr<kvIImage> preview_;
    Mutex mutex_;
};

class KuvoImporter : public kvIImporter, public virtual IOPlugin {
public:
    KuvoImporter();
    ~KuvoImporter() override;
    KUVO_UNKNOWN_ENTRIES
    KUVO_IOPLUGIN_ENTRIES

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

    virtual bool AcceptsDocument() { return true; }
    // Whether the document's undecoded image data may be handed out.
    virtual bool AllowsRawData() { return true; }

protected:
    kvResult EnsureAttributes() override;
    kvResult LoadParts(int wanted);
    void PublishAttributes();
    void Publish(kvIProperty* node);
    void SelectRawKind();

    URL location_;
    ComPtr<kvIInputStream> stream_;
    bool opened_ = false;
    int loadedParts_ = 0;
    CBubGold doc_;
    ComPtr<kvIImage> image_;
    ComPtr<kvIImage> preview_;
    std::vector<uint8_t> raw_;
    uint32_t rawKind_ = 0;
    uint32_t rawPosition_ = 0;
    Mutex lock_;
};

// Image objects of 'BGRA' pixels from a document image (rows from the top).
kvIImage* ImageFromDib(const CDib& dib, const std::vector<RGBQUAD>& palette);

}  // namespace kuvo
