#pragma once
// The exporters of six square cube faces: the sphere rendered into one 'cfcs' image (six F x F
// faces side by side) by the 'cube' transform for the scene's reference view, stored in the
// scene, scaled, cut into six faces and handed to the file manager's exporter for the extension
// with the quality byte and every metadata property of the scene.
#include "exporters/base/ExporterPluginBase.h"

namespace kuvo {

class CubeFaceExporter : public ExporterPluginBase {
public:
    // probeMovie: Configure first asks the file manager for an exporter of "foo.mov".
    explicit CubeFaceExporter(bool probeMovie);
    kvResult STDMETHODCALLTYPE Configure(HWND parent) override;
    // A failed or cancelled face render ends the export with its result: a 'cfcs' image stored
    // by an earlier export for another view is never written instead.
    kvResult STDMETHODCALLTYPE Export() override;
    // The 'cfcs' image of the scene: the stored one for a zero view, else rendered and stored.
    kvResult PrepareFaces(kvISceneType* scene);
    // The face size for a sphere image of width W: the integer nearest (2W - 2) / pi + 1.
    static int32_t FaceSize(int32_t sphereWidth);

private:
    bool probeMovie_;
    // The settings' defaults until Configure or the host's settings say otherwise.
    int32_t size_ = 100;
    uint8_t pcnt_ = 1;
    int32_t comp_ = 10;
};

}  // namespace kuvo
