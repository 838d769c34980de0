#pragma once
// "Set Tripod Cap" (template 102 of the tripod cap plug-in): the user picks the cap picture by
// typing its name (taken from the folder of the picture the dialog opened with, or of the one
// last browsed to; the picture is read again at every change of the name) or browsing, and sees it in the
// image area. The picture is read through the file manager; OK is enabled only while one is held.
#include <memory>
#include <string>

#include "basic/graphic/BufferPixmap.h"
#include "dialogs/ModalDialog.h"
#include "runtime/Managers.h"

namespace kuvo {

// Where a W x H picture goes in an area: scaled to fit whole, rounded, centred.
RECT CapPictureRect(const RECT& area, int width, int height);

class CapPictureDialog : public ModalDialog {
public:
    enum { kApplyAll = 1002, kBrowse = 1005, kImage = 1006, kFileName = 1016 };
    CapPictureDialog(HWND parent, const std::string& path, uint16_t templateId = 102);
    ~CapPictureDialog() override;

    const std::string& Path() const { return path_; }
    // The picture read last; the caller takes it over after OK (the dialog no longer owns it).
    std::unique_ptr<BufferPixmap> TakePicture() { return std::move(picture_); }
    const BufferPixmap* Picture() const { return picture_.get(); }
    bool applyAll = false;

    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT notifyCode, UINT controlId) override;
    void OnOK() override;
    INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Reads the picture at the path; false (no picture) when it cannot be read.
    virtual bool ReadPicture();

protected:
    std::unique_ptr<BufferPixmap> picture_;

private:
    void Paint(HDC dc);
    std::string path_;
    // The folder typed names are taken from: the opening path's, then a browsed file's.
    std::string folder_;
    kvIFileManager* files_ = nullptr;
    RECT area_{0, 0, 0, 0};
};

}  // namespace kuvo
