#pragma once
// The settings dialogs of the exporters. Each exporter runs one template of its own module over
// the host's window: the caller writes the settings into the dialog, runs it and reads them back
// after IDOK.
#include <cstdint>

#include "dialogs/ModalDialog.h"
#include "dialogs/NumberField.h"

namespace kuvo {

// The largest sizes the exporters accept, in percent of the scene's image and in pixels, and the
// compression range. A value outside 1..maximum is refused with kInvalidArg: by the settings
// dialogs' OK and by an exporter reading its stored settings.
constexpr int32_t kMaxExportPercent = 400;
constexpr int32_t kMaxExportPixels = 65535;
constexpr int32_t kMinCompression = 1;
constexpr int32_t kMaxCompression = 12;
kvResult CheckExportSize(bool percentMode, int32_t width, int32_t height);
kvResult CheckExportCompression(int32_t compression);

// The quality presets shared by the exporters' dialogs.
struct QualityPreset {
    const char* text;
    int32_t percent;
    int32_t compression;
    int32_t flatCompression;  // the flat image dialog's column
};
extern const QualityPreset kQualityPresets[4];

class ExporterSettingsDialog : public ModalDialog {
public:
    enum {
        kSlider = 1001,
        kQuality = 1002,
        kFormat = 1004,
        kWidthUnits = 1008,
        kHeightUnits = 1009,
        kCompression = 1010,
        kCompress = 1011
    };
    // drivingWidth: the width drives and the height follows (1), or the other way round (0);
    // ratio: derived = driving x ratio in pixels. widthId and heightId: the template's size fields.
    ExporterSettingsDialog(uint16_t templateId, bool drivingWidth, int32_t ratio, HWND parent,
                           int widthId = 1005, int heightId = 1006);

    int32_t width = 100;
    int32_t height = 100;
    uint8_t percentMode = 1;
    int32_t compression = 12;

    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT notifyCode, UINT controlId) override;
    void OnOK() override;
    INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Selects the preset that matches the size and compression (percent mode only).
    virtual void UpdateQuality();

protected:
    virtual void ApplyPreset(int index);
    void SetUnits(bool percent);
    void ShowSize();
    void WriteField(int id, int value);
    void EnableCompression(bool enable);
    int32_t& Driving() { return drivingWidth_ ? width : height; }
    int32_t& Derived() { return drivingWidth_ ? height : width; }
    int SizeField(bool driving) const { return (drivingWidth_ == driving) ? widthId_ : heightId_; }

    bool drivingWidth_;
    int32_t ratio_;
    int widthId_;
    int heightId_;
    bool writing_ = false;  // our own field writes are not user edits
};

// The image-format exporters: "BMP", "JPEG", "TIFF"; compression only for JPEG.
class FormatSettingsDialog : public ExporterSettingsDialog {
public:
    using ExporterSettingsDialog::ExporterSettingsDialog;
    uint32_t format = FourCC("bmp ");
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT notifyCode, UINT controlId) override;
    void OnOK() override;
};

// The native panorama exporter: "Compress Image" and a fifth preset "Uncompressed (Archive)".
class CompressSettingsDialog : public ExporterSettingsDialog {
public:
    using ExporterSettingsDialog::ExporterSettingsDialog;
    uint8_t compress = 1;
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT notifyCode, UINT controlId) override;
    void UpdateQuality() override;

protected:
    void ApplyPreset(int index) override;
};

// "Thumbnail Settings": format, style (1 initial view, 0 hemisphere) and compression.
class ThumbnailDialog : public ModalDialog {
public:
    enum {
        kSlider = 1001,
        kQuality = 1002,
        kFormat = 1004,
        kInitialView = 1005,
        kHemisphere = 1006,
        kCompression = 1010
    };
    explicit ThumbnailDialog(HWND parent, uint16_t templateId = 101) : ModalDialog(templateId, parent) {}
    uint8_t style = 1;
    int32_t compression = 12;
    uint32_t format = FourCC("jpg ");

    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT notifyCode, UINT controlId) override;
    void OnOK() override;
    INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void UpdateQuality();
    void EnableJpeg();
    bool writing_ = false;
};

// "Flat Image Settings": format, size (percent) and compression with sliders and number fields.
class FlatImageDialog : public ModalDialog {
public:
    enum {
        kSizeSlider = 1000,
        kSlider = 1001,
        kQuality = 1002,
        kFormat = 1004,
        kCompression = 1010,
        kSize = 1011
    };
    explicit FlatImageDialog(HWND parent, uint16_t templateId = 102) : ModalDialog(templateId, parent) {}
    int32_t size = 100;
    int32_t compression = 12;
    uint32_t format = FourCC("jpg ");

    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT notifyCode, UINT controlId) override;
    void OnOK() override;
    INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void UpdateQuality();
    bool writing_ = false;
    NumberField sizeField_, compressionField_;
};

}  // namespace kuvo
