#pragma once
// The row of source cells in the Open dialog: one cell a source slot of the chosen scene type,
// showing the slot's placeholder and label, or the chosen file's name and, with previews on, a
// scaled preview. The strip owns one image loader a filled slot, made by the workspace as soon
// as a file is placed; the loader the Open command hands to the new scene is that one.
#include <windows.h>

#include <memory>
#include <vector>

#include "base/interfaces/PluginInterfaces.h"
#include "basic/simple/String.h"
#include "mfc/Dialog.h"
#include "object/Unknown.h"

namespace kuvo {

class Workspace;
class FCWPixmap;

class CSourceSlotStrip : public CDialog {
public:
    static constexpr UINT kTemplate = 160;
    static constexpr int kScrollBarId = 1084;
    static constexpr int kVisibleCells = 6;
    // Geometry, in pixels of the client area.
    static constexpr int kGap = 20;
    static constexpr int kTopMargin = 16;
    static constexpr int kLabelInset = 5;
    static constexpr int kCellWidth = 73;
    static constexpr int kCellHeight = 75;

    explicit CSourceSlotStrip(Workspace* workspace);
    ~CSourceSlotStrip() override;

    // Makes the strip from its template as a child of the parent over the rectangle (in the
    // parent's client coordinates).
    BOOL Create(const RECT& rect, CWnd* parent);

    // Takes the scene type's slots (the record is copied; its images and labels are borrowed
    // from the workspace, which outlives the strip) and empties or keeps the slots.
    void SetLayout(const FileTypeInfo& record, bool keepFiles);
    void ResetSlots(bool keepFiles);
    // Places the file into the slot (-1: the selected one) and moves the selection on. kOk with
    // a loader; a failure code (the slot then stays empty) when the workspace has no loader for
    // the file, and kInvalidArg when the path is too long for a local path.
    kvResult SetSlotFile(const String& path, int slot);

    // The loader's name of slot i, "" when there is none.
    String GetSlotFileName(int index) const;
    // The loader of slot i with a reference for the caller, or null.
    kvIImageLoader* GetSlotLoader(int index) const;
    bool AllSlotsFilled() const;
    int GetSlotCount() const { return int(slots_.size()); }
    int GetSelectedSlot() const { return selected_; }
    int GetScrollPosition() const { return position_; }
    uint32_t GetTypeCode() const { return typeCode_; }
    void SetShowPreviews(bool show);
    bool GetShowPreviews() const { return showPreviews_; }
    // What the cell shows as its name (the shortened file name, or "" for an empty slot) and the
    // tooltip text of the cell's tool.
    String GetDisplayName(int index) const;
    String GetToolTipText(int index) const;

    // The painted field: the client area above the scroll bar.
    RECT GetFrameRect() const { return frame_; }
    RECT GetCellRect(int index) const;
    RECT GetLabelRect(int index) const;
    RECT GetSelectionRect(int index) const;
    RECT GetImageRect(int index) const;
    RECT GetHitRect(int index) const;

    // The file name as the cell shows it in a label of that width: whole when it fits, else its
    // two ends joined by "..." (the caller's device context holds the label font).
    static String ShortenToFit(HDC dc, const String& name, int width);

    // The whole strip as a repaint draws it (background, frame, cells), into any device context.
    void PaintTo(HDC dc);

    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    struct Slot {
        std::unique_ptr<FCWPixmap> placeholder;
        String displayName;
        ComPtr<kvIImageLoader> loader;
        String label;
    };
    void Paint(HDC dc);
    void EraseBackground(HDC dc);
    void DrawSelection(HDC dc, int index, bool erase);
    void Invalidate(const RECT& rect);
    void OnLeftButtonDown(POINT point);
    void OnScroll(int code, int thumb);
    void SetToolText(int slot, const String& text);

    Workspace* workspace_;
    bool showPreviews_ = false;
    std::vector<Slot> slots_;
    std::vector<String> toolTexts_;
    int selected_ = 0;
    int position_ = 0;
    uint32_t typeCode_ = 0;
    String typeName_;
    FileTypeInfo record_{};
    RECT frame_{};
    HWND tooltip_ = nullptr;
    HFONT font_ = nullptr;
    HPEN pen_ = nullptr;
    int textHeight_ = 12;
};

}  // namespace kuvo
