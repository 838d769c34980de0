#pragma once
// What every exporter plug-in shares: the added scenes, the output names, the extension, the
// accepted image kinds and the progress callback that transforms report through. Image-format
// exporters (one image per scene written by the file manager's exporter for the extension) add
// their settings, Convert and Resize in ImageFormatExporter.
#include <string>
#include <vector>

#include "base/ManagerLinks.h"
#include "base/PluginBase.h"
#include "base/interfaces/ExporterInterface.h"
#include "base/interfaces/SceneTypeInterface.h"
#include "basic/graphic/BufferPixmap.h"
#include "dialogs/ExporterDialogs.h"
#include "runtime/Managers.h"
#include "runtime/Transform.h"

namespace kuvo {

// A reference view record ('rfvp', 'invp'): 20 bytes, the first three floats the view angles.
struct ViewAngles {
    float values[5] = {0, 0, 0, 0, 0};
    bool IsZero() const { return values[0] == 0.0f && values[1] == 0.0f && values[2] == 0.0f; }
};
static_assert(sizeof(ViewAngles) == 20, "a view record is 20 bytes");

class ExporterPluginBase : public PluginObject<kvIExporterPlugin>, public kvITransformCallback {
public:
    ExporterPluginBase();
    ~ExporterPluginBase() override;
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE GetExporterInfo(ExporterInfo* info) override;
    kvResult STDMETHODCALLTYPE GetOutputCount(uint32_t* count) override;
    kvResult STDMETHODCALLTYPE GetOutputFileName(uint32_t index, SafeArrayString sceneName,
                                                 SafeArrayString userSuffix,
                                                 SafeArrayString* fileName) override;
    kvResult STDMETHODCALLTYPE AddScene(kvISceneType* scene) override;
    // Paths of kOutputNameSize bytes or more (with the terminating zero) are refused with
    // kInvalidArg and the slot keeps its previous path: a truncated path is never written to.
    kvResult STDMETHODCALLTYPE SetOutputName(uint32_t index, const char* path) override;
    kvResult STDMETHODCALLTYPE AcceptsScene(kvISceneType* scene) override;
    kvResult STDMETHODCALLTYPE Reset() override;
    // The transform callback: the transform's percentage scaled to 0..90 with the progress text;
    // the host's answer is passed back (non-zero cancels).
    int32_t STDMETHODCALLTYPE Progress(int32_t percent, int32_t cookie) override;

    // Helpers of the subclass constructors.
    void SetAcceptedKinds(std::vector<uint32_t> kinds) { acceptedKinds_ = std::move(kinds); }
    void SetOutputs(std::vector<std::string> suffixes);
    void SetExtension(const std::string& extension) { extension_ = extension; }
    void SetMaxScenes(uint32_t count) { maxScenes_ = count; }

    // Shared steps of the exports.
    // The extension the output name ends with (the base: the extension string).
    virtual std::string OutputExtension() { return extension_; }
    // "Saving " + the last component of the path, kept as the progress text.
    void SetProgressPath(const std::string& path);
    kvResult Report(uint32_t percent) { return ReportProgress(progressText_, percent); }
    // A 20-byte view record from the scene's metadata; zero (or the fallback) when absent.
    static ViewAngles ReadView(kvISceneType* scene, uint32_t key, const ViewAngles& fallback = ViewAngles());
    // The image of the first of the kinds the scene holds, with its kind; the last failure else.
    static kvResult FirstImage(kvISceneType* scene, std::initializer_list<uint32_t> kinds, kvIImage** image,
                               uint32_t* kind);
    // Runs a transform of the build manager on one input and one output slot with this object
    // as callback (or none), after setting the parameters. *output receives a new image of the
    // transform's size (or of the given pixmap), or stays null on failure or cancel.
    kvResult RunTransform(uint32_t type, const std::vector<std::pair<uint32_t, ViewAngles>>& parameters,
                          uint32_t inputKind, kvIImage* input, uint32_t outputKind,
                          BufferPixmap* outputPixmap, bool withCallback, kvIImage** output);
    // Reads a setting of exactly size bytes from the object's settings; false when absent.
    bool ReadSetting(uint32_t id, void* value, uint32_t size);
    // Loads a setting from the object or the defaults file, else the default.
    template <class T>
    T LoadDefault(uint32_t id, T fallback) {
        T value{};
        return LoadDefaultSetting(id, &value, sizeof(T)) ? value : fallback;
    }
    // The 'cmpl' byte for a compression level 1..12: trunc(level x 8.333333), in 32-bit floats.
    static uint8_t QualityByte(int32_t level);
    // Resamples a pixmap of 4 bytes per pixel into a new 'BGRA' buffer pixmap of the size.
    static BufferPixmap* Resample(const Pixmap& source, int32_t width, int32_t height);
    // Range checks of Configure: 1 to maximum.
    static bool InRange(int32_t value, int32_t maximum) { return value >= 1 && value <= maximum; }

    uint32_t SceneCount() const { return uint32_t(scenes_.size()); }
    kvISceneType* Scene(uint32_t i) const { return scenes_[i].Get(); }
    const std::string& OutputPath(uint32_t i) const { return outputNames_[i]; }

protected:
    uint32_t maxScenes_ = 0;
    std::vector<ComPtr<kvISceneType>> scenes_;
    std::vector<std::string> outputNames_;
    std::vector<std::string> suffixes_;
    std::string extension_;
    uint8_t infoFlag_ = 0;
    std::vector<uint32_t> acceptedKinds_{FourCC("vsph")};
    SafeArrayString progressText_{};
};

// The largest pixel size the settings accept (the compression range is the dialogs' one).
constexpr int32_t kMaxPixelSize = kMaxExportPixels;

// Exporters of one image per scene written as a BMP, JPEG or TIFF file.
class ImageFormatExporter : public ExporterPluginBase {
public:
    ImageFormatExporter();

    // Loads the five settings (defaults 100, 100, 1, 10, 'jpg '), shows them in the format
    // settings dialog (102) over the parent and after OK stores them in the object and the
    // defaults file: 0. Cancel: 1, nothing stored. A stored size or compression out of range
    // is refused with kInvalidArg before the dialog.
    kvResult STDMETHODCALLTYPE Configure(HWND parent) override;
    kvResult STDMETHODCALLTYPE Export() override;

    virtual BufferPixmap* Resize(kvIImage* image);
    virtual kvResult Convert(kvISceneType* scene, kvIImage** image) = 0;

    std::string OutputExtension() override;
    // The extension for a format code: "bmp", "jpg", "tif", or "" for another code.
    static std::string FormatExtension(uint32_t format);

protected:
    // True when the size settings keep the converted image as it is.
    bool KeepsSize(int32_t w, int32_t h) const {
        return (pcnt_ && wdth_ == 100) || (!pcnt_ && w == wdth_ && h == hght_);
    }
    // Convert of the cube strip and equirectangular exporters: the stored result kind when the
    // reference view is zero, else rendered from the sphere with the transform and stored.
    kvResult RenderedKind(kvISceneType* scene, uint32_t resultKind, uint32_t transform, kvIImage** image);
    // AcceptsScene of those two exporters.
    kvResult AcceptsRendered(kvISceneType* scene, uint32_t resultKind);

    uint8_t driving_ = 0;
    int32_t ratio_ = 2;
    // The settings' defaults until Configure or the host's settings say otherwise, so that an
    // export without either writes the image as it is rather than failing on a zero size.
    int32_t wdth_ = 100;
    int32_t hght_ = 100;
    uint8_t pcnt_ = 1;
    int32_t comp_ = 10;
    uint32_t frmt_ = FourCC("jpg ");
};

// Writes one image through the file manager's exporter for the path's extension with the
// quality byte: WriteImage, SetProperty('cmpl'), ExportFile, each after the previous succeeded.
kvResult WriteImageFile(kvIFileManager* manager, const std::string& path, kvIImage* image, uint8_t quality);

}  // namespace kuvo
