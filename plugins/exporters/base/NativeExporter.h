#pragma once
// The exporters of the system's own panorama file ("kvo"): the native one, and the proof one that
// always compresses and has every image watermarked by the file component.
#include "exporters/base/ExporterPluginBase.h"

namespace kuvo {

class NativeExporter : public ExporterPluginBase {
public:
    explicit NativeExporter(bool proof);
    // Loads size, pcnt, (cmpd), comp, shows them in dialog 102 (width driving, ratio 2; the native
    // one with "Compress Image") and after OK stores them: 0. Cancel: 1, nothing stored. Stored
    // values out of range are refused with kInvalidArg before the dialog.
    kvResult STDMETHODCALLTYPE Configure(HWND parent) override;
    // A failing 'cmpl' ends the export with that failure for both exporters: no file is written
    // without its metadata.
    kvResult STDMETHODCALLTYPE Export() override;

private:
    bool proof_;
    // The settings' defaults until Configure or the host's settings say otherwise.
    int32_t size_ = 100;
    uint8_t pcnt_ = 1;
    uint8_t cmpd_ = 1;
    int32_t comp_ = 10;
};

}  // namespace kuvo
