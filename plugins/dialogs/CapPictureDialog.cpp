/*
 * Shows a picture chosen by name, scaled into the dialog's image area, and ties the OK button to
 * whether it could be read. Each change of path_ is followed by the same three steps: ReadPicture
 * replaces picture_, OK is enabled or disabled from it, and the image area is invalidated so that
 * Paint draws the new state. Typed names are resolved against folder_, which browsing moves to the
 * chosen file's folder. The file manager acquired in the constructor serves the reads until the
 * destructor gives it back.
 */
#include "dialogs/CapPictureDialog.h"

#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/ManagerLinks.h"
#include "dialogs/ViewDialogs.h"
#include "runtime/IOPlugin.h"

namespace kuvo {

namespace {

// The folder part of a path, with its last "\"; empty without one.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// A 400 x 200 picture in a 200 x 200 area at (0, 0) has the ratios 0.5 and 1; the smaller gives
// 200 x 100, and centring gives the rectangle 0, 50, 200, 150.
RECT CapPictureRect(const RECT& area, int width, int height) {
    const int aw = area.right - area.left;
    const int ah = area.bottom - area.top;
    // An area or picture without extent gives an empty rectangle at the area's corner, which also
    // keeps the divisions below from a zero divisor.
    if (width <= 0 || height <= 0 || aw <= 0 || ah <= 0) {
        return RECT{area.left, area.top, area.left, area.top};
    }
    // The scale may exceed 1, so a small picture is enlarged until one side fills the area.
    const double s = std::min(static_cast<double>(aw) / width, static_cast<double>(ah) / height);
    const int w = static_cast<int>(std::lround(width * s));
    const int h = static_cast<int>(std::lround(height * s));
    const int left = area.left + (aw - w) / 2;
    const int top = area.top + (ah - h) / 2;
    return RECT{left, top, left + w, top + h};
}

// The picture is not read here: ReadPicture is virtual, and a call from a constructor would not
// reach an override in a derived class.
CapPictureDialog::CapPictureDialog(HWND parent, const std::string& path, uint16_t templateId)
    : ModalDialog(templateId, parent), path_(path), folder_(FolderOf(path)) {
    FileManagerLink::Acquire(&files_);
}

CapPictureDialog::~CapPictureDialog() {
    if (files_) {
        FileManagerLink::Release(files_);
    }
}

bool CapPictureDialog::ReadPicture() {
    if (!files_) {
        return false;
    }
    // The old picture goes before anything can fail, so a failed read leaves none and the callers
    // disable OK.
    picture_.reset();
    ComPtr<kvIImporter> importer;
    if (files_->OpenImporter(path_.c_str(), 0, importer.Put()) < 0 || !importer) {
        return false;
    }
    ComPtr<kvIImage> image;
    importer->GetImage(0, image.Put());
    importer->Close();
    importer.Reset();
    // The image pointer decides, not GetImage's result, and it is tested after the importer has
    // been closed and released.
    if (!image) {
        return false;
    }
    uint8_t* bits = nullptr;
    int32_t w = 0, h = 0, rowBytes = 0;
    uint32_t format = 0;
    uint8_t topDown = 0;
    // Every property must be answered, since the pixmap needs all of them to interpret the bits;
    // one failure leaves picture_ empty.
    if (image->GetBits(&bits) >= 0 && bits && image->GetWidth(&w) >= 0 && image->GetHeight(&h) >= 0 &&
        image->GetRowBytes(&rowBytes) >= 0 && image->GetFormat(&format) >= 0 &&
        image->IsTopDown(&topDown) >= 0) {
        BufferPixmap view;
        if (view.Attach(w, h, format, topDown != 0, bits, static_cast<uint32_t>(rowBytes), nullptr, false)) {
            picture_ = std::make_unique<BufferPixmap>(view);
        }
        // The bits belong to the image, so the view lets go of them before it is destroyed at the
        // end of this block.
        view.DropBits();
    }
    return picture_ != nullptr;
}

BOOL CapPictureDialog::OnInitDialog() {
    const size_t slash = path_.find_last_of('\\');
    SetItemText(kFileName, (slash == std::string::npos ? path_ : path_.substr(slash + 1)).c_str());
    ReadPicture();
    if (HWND image = Item(kImage)) {
        GetWindowRect(image, &area_);
        // Turns the rectangle's two corners from screen to client coordinates, which
        // InvalidateRect and the drawing in Paint expect.
        MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&area_), 2);
    }
    EnableItem(IDOK, picture_ != nullptr);
    return TRUE;
}

BOOL CapPictureDialog::OnCommand(UINT notifyCode, UINT controlId) {
    const int id = static_cast<int>(controlId);
    if (id == kFileName && notifyCode == EN_CHANGE) {
        char typed[260] = {};
        GetDlgItemTextA(Window(), kFileName, typed, sizeof(typed));
        // From the folder the picture was chosen in: the path of the previous keystroke may end
        // in a folder typed so far ("sub\"), which must not be taken again.
        path_ = CapPicturePath(folder_, typed);
        ReadPicture();
        EnableItem(IDOK, picture_ != nullptr);
        // No background erase is asked for, because Paint fills the whole area grey before it
        // draws.
        InvalidateRect(Window(), &area_, FALSE);
        return TRUE;
    }
    if (id == kBrowse && notifyCode == BN_CLICKED) {
        char file[260] = {};
        const size_t slash = path_.find_last_of('\\');
        // Unlike FolderOf, this drops the last backslash: "C:\caps\sky.bmp" gives "C:\caps".
        const std::string folder = slash == std::string::npos ? std::string() : path_.substr(0, slash);
        OPENFILENAMEA open{};
        open.lStructSize = sizeof(open);
        open.hwndOwner = Window();
        // The filter is a list of pairs ended by an empty string; the literal's own terminator
        // supplies the second null.
        open.lpstrFilter = "Image Files (*.bmp, *.tif)\0*.bmp;*.tif\0";
        open.lpstrFile = file;
        open.nMaxFile = sizeof(file);
        open.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        open.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
        if (GetOpenFileNameA(&open)) {
            // The order matters: setting the text can run the EN_CHANGE branch above before
            // SetItemText returns, and that branch needs the new folder_. "D:\caps\sky.bmp" is
            // split into the folder "D:\caps\" and the field text "sky.bmp".
            const std::string chosen = file;
            // Names typed from now on are taken from the chosen file's folder.
            folder_ = FolderOf(chosen);
            // The field's change notice reads the picture from there.
            SetItemText(kFileName, chosen.substr(folder_.size()).c_str());
            if (path_ != chosen) {  // no notice came
                path_ = chosen;
                ReadPicture();
                EnableItem(IDOK, picture_ != nullptr);
                InvalidateRect(Window(), &area_, FALSE);
            }
        }
        return TRUE;
    }
    return ModalDialog::OnCommand(notifyCode, controlId);
}

void CapPictureDialog::OnOK() {
    // The checkbox is read before the base class handles OK, so applyAll is set whatever that does
    // to the window.
    applyAll = IsChecked(kApplyAll);
    ModalDialog::OnOK();
}

void CapPictureDialog::Paint(HDC dc) {
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    FillRect(dc, &area_, grey);
    DeleteObject(grey);
    // Pictures below 24 bits per pixel would need a colour table, which the BITMAPINFO below does
    // not carry, so the area stays grey for them.
    if (!picture_ || picture_->GetBytesPerPixel() < 3) {
        return;
    }
    const RECT to = CapPictureRect(area_, picture_->GetWidth(), picture_->GetHeight());
    BITMAPINFO info{};
    // A negative height tells GDI that the first row in memory is the top one; a positive height
    // means bottom-up rows.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER),
                      picture_->GetWidth(),
                      picture_->IsTopDown() ? -picture_->GetHeight() : picture_->GetHeight(),
                      1,
                      static_cast<WORD>(picture_->GetBitsPerPixel()),
                      BI_RGB,
                      0,
                      0,
                      0,
                      0,
                      0};
    SetStretchBltMode(dc, HALFTONE);
    StretchDIBits(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, 0, 0, picture_->GetWidth(),
                  picture_->GetHeight(), picture_->GetBits(), &info, DIB_RGB_COLORS, SRCCOPY);
}

INT_PTR CapPictureDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        // After the dialog's own painting: the image area.
        DefWindowProcA(Window(), message, wParam, lParam);
        // The default handling has already validated the update region, so BeginPaint would clip
        // the drawing away; GetDC does not depend on that region.
        HDC dc = GetDC(Window());
        Paint(dc);
        ReleaseDC(Window(), dc);
        return TRUE;
    }
    return ModalDialog::WindowProc(message, wParam, lParam);
}

}  // namespace kuvo
