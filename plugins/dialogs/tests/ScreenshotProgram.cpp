// Dialogs on the screen, for the screenshot check (screenshots.py, ScreenshotHandshake.h): the
// tripod cap dialog and a filter dialog with its kernel preview, each from its real template.
//   dialog_screenshots.exe <handshake folder>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DialogTesting.h"
#include "ScreenshotHandshake.h"
#include "dialogs/CapPictureDialog.h"
#include "dialogs/FilterPreview.h"
#include "runtime/ImageObject.h"

using namespace kuvo;
using namespace kuvo::testing;
using namespace kuvo::screenshots;

namespace {

HMODULE Templates(const char* name) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string file = path;
    file = file.substr(0, file.find_last_of('\\') + 1) + name + ".dll";
    HMODULE module = LoadLibraryA(file.c_str());
    ModalDialog::SetResourceModule(module);
    return module;
}

// The tripod cap dialog: a 20 x 10 blue picture scaled to fit the grey image area, centred.
bool CapDialog() {
    if (!Templates("tripod_cap")) return false;
    Picture cap(20, 10, 0x0000FF);
    const std::string path = Folder() + "\\cap.bmp";
    if (!WriteBmp(path, cap)) return false;
    bool ok = false;
    Scripted<CapPictureDialog> dialog(nullptr, path);
    dialog.script = [&](Scripted<CapPictureDialog>& d) {
        RECT area;
        GetWindowRect(d.Item(CapPictureDialog::kImage), &area);
        // Inside the control's black frame.
        InflateRect(&area, -2, -2);
        const int aw = area.right - area.left, ah = area.bottom - area.top;
        RECT client = area;
        MapWindowPoints(nullptr, d.Window(), reinterpret_cast<POINT*>(&client), 2);
        // The whole area as the dialog lays it out (frame included), for the picture's place.
        RECT full;
        GetWindowRect(d.Item(CapPictureDialog::kImage), &full);
        const int fw = full.right - full.left, fh = full.bottom - full.top;
        const double s = std::min(double(fw) / 20, double(fh) / 10);
        const int w = int(20 * s + 0.5), h = int(10 * s + 0.5);
        const int left = (fw - w) / 2 - 2, top = (fh - h) / 2 - 2;
        Picture expected(aw, ah, 0x808080);
        expected.Fill(left, top, left + w, top + h, 0x0000FF);
        ok = Handshake("cap", d.Window(), area, expected);
        d.Press(IDOK);
    };
    const INT_PTR result = dialog.DoModal();
    return ok && result == IDOK;
}

// The filter dialog of its template: a red image whose preview the filter inverts, drawn by the
// kernel into control 1056, where the screen must show cyan.
class Inverting : public FilterPreview {
public:
    using FilterPreview::FilterPreview;
    void ProcessPreview(Pixmap& pixmap) override {
        for (int y = 0; y < pixmap.GetHeight(); ++y)
            for (int x = 0; x < pixmap.GetWidth(); ++x) {
                uint8_t* p = pixmap.GetPixelAddress(x, y);
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(255 - p[c]);
            }
    }
};

class PreviewDialog : public FilterDialog {
public:
    PreviewDialog(HWND parent, FilterPreview& preview, kvIImage* image)
        : FilterDialog(102, parent, preview), image_(image) {}
    BOOL OnInitDialog() override {
        // The template's preview control; the picture comes from the test, not from a scene.
        FilterDialog::OnInitDialog();
        const ViewRecord view{0, 0, 0, 0.5f, 0}, none{0, 0, 0, 0, 0};
        rendered = preview_.RenderImage(Item(kPreviewControl), image_, FourCC("flat"), view, view, none);
        preview_.Refresh();
        return TRUE;
    }
    kvResult rendered = -1;

private:
    kvIImage* image_;
};

bool FilterPreviewDialog() {
    if (!Templates("filter_preview")) return false;
    auto* pixmap = new BufferPixmap(1000, 800, FourCC("BGRA"), true);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1000; ++x) {
            uint8_t* p = pixmap->GetPixelAddress(x, y);
            p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;
        }
    auto* image = new ImageObject(pixmap, true);
    bool ok = false;
    {
        Inverting preview(nullptr, FourCC("simg"), 0, Size(256, 512));
        Scripted<PreviewDialog> dialog(nullptr, preview, image);
        dialog.script = [&](Scripted<PreviewDialog>& d) {
            if (d.rendered < 0) {
                std::fprintf(stderr, "the preview was not drawn: 0x%08X\n", unsigned(d.rendered));
                d.Press(IDCANCEL);
                return;
            }
            RECT area;
            GetWindowRect(d.Item(FilterDialog::kPreviewControl), &area);
            Picture expected(area.right - area.left, area.bottom - area.top, 0x00FFFF);
            ok = Handshake("preview", d.Window(), area, expected);
            d.Press(IDOK);
        };
        ok = dialog.DoModal() == IDOK && ok;
    }
    image->Release();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialog_screenshots <handshake folder>\n");
        return 2;
    }
    SetFolder(argv[1]);
    if (!CapDialog()) {
        std::fprintf(stderr, "the tripod cap dialog's screenshot did not happen\n");
        return 1;
    }
    if (!FilterPreviewDialog()) {
        std::fprintf(stderr, "the filter preview's screenshot did not happen\n");
        return 1;
    }
    return 0;
}
