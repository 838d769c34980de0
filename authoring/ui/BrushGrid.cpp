/*
 * Lays brush previews out row by row in one off-screen picture and copies the visible rows to the
 * attached window on paint events. Attach has to come first, because it derives the cell size that
 * previews, picture, scrolling and hit testing share. Events reach HandleEvent through a listener
 * object; button presses go on to Press, which selects, edits or adds a brush. Selecting repairs
 * just the cells concerned, while adding a brush redraws the whole picture.
 */
#include "ui/BrushGrid.h"

#include "core/Workspace.h"
#include "ui/PixmapDrawing.h"

namespace kuvo {

// The listener the window holds a reference to; it outlives the grid only as a shell.
class BrushGrid::Listener : public kvIEventListener, public virtual Unknown {
public:
    // The pointer back to the grid is not counted, so the grid has to clear it before it dies.
    explicit Listener(BrushGrid* grid) : grid_(grid) {
        kvIEventListener* self = this;
        RegisterInterface(IID_kvIUnknown, self);
        RegisterInterface(IID_kvIEventListener, self);
    }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE HandleEvent(kvIEvent* event) override {
        return grid_ ? grid_->HandleEvent(event) : 0;
    }
    BrushGrid* grid_;
};

BrushGrid::BrushGrid(int visibleRows, int columns, Workspace* workspace)
    : workspace_(workspace),
      listener_(new Listener(this)),
      columns_(columns > 0 ? columns : 1),
      visibleRows_(visibleRows > 0 ? visibleRows : 1) {}

BrushGrid::~BrushGrid() {
    // Cut first, so that an event arriving during or after the detaching gets 0 instead of
    // reaching a half-destroyed grid.
    listener_->grid_ = nullptr;
    Detach();
}

bool BrushGrid::Attach(HWND placeholder, const Rect* rect) {
    Detach();
    window_.reset(new Window);
    window_->Attach(placeholder);
    if (rect) window_->SetWindowRect(*rect);
    window_->AddListener(listener_.Get(), kWindowEventType, kWindowPaint);
    window_->AddListener(listener_.Get(), kMouseEventType, kMouseDown);
    const Rect client = window_->GetClientRect();
    // Taken after the window has been moved. The division drops fractions: a client 100 wide with
    // three columns gives cells of 33 and leaves one pixel of background.
    cell_ = Size(client.GetWidth() / columns_, client.GetHeight() / visibleRows_);
    Redraw();
    return true;
}

void BrushGrid::Detach() {
    if (!window_) return;
    window_->RemoveListener(listener_.Get());
    if (window_->GetHandle()) window_->Detach();
    window_.reset();
}

void BrushGrid::AddItem(Brush* brush) {
    if (!brush) return;
    brush->SetPreviewSize(cell_);
    items_.push_back(ComPtr<Brush>::Share(brush));
    Redraw();
}

Brush* BrushGrid::GetItem(int index) const {
    return index >= 0 && index < GetItemCount() ? items_[size_t(index)].Get() : nullptr;
}

void BrushGrid::Redraw() {
    const Rect client = window_ ? window_->GetClientRect() : Rect(0, 0, cell_.width * columns_, 0);
    // With three columns and nine brushes there are 10 / 3 + 1 = 4 rows. The picture is made at
    // least as high as the window, so unused cells show background.
    int32_t height = RowCount() * cell_.height;
    if (height < client.GetHeight()) height = client.GetHeight();
    const int32_t width = client.GetWidth();
    if (width <= 0 || height <= 0) return;
    picture_.Create(width, height, kFormatBGRA);
    FillPixmap(picture_, background_);
    for (int i = 0; i < GetItemCount(); ++i) DrawItem(i);
    if (selected_ >= 0 && selected_ < GetItemCount()) DrawFrame(selected_);
}

void BrushGrid::DrawItem(int index) {
    const BufferPixmap& preview = items_[size_t(index)]->GetPreview();
    if (!picture_.GetBits() || !preview.GetBits()) return;
    picture_.CopyPixels(preview, Point((index % columns_) * cell_.width, (index / columns_) * cell_.height));
}

void BrushGrid::DrawFrame(int index) {
    if (!picture_.GetBits()) return;
    const int32_t x0 = (index % columns_) * cell_.width, y0 = (index / columns_) * cell_.height;
    const int32_t w = cell_.width, h = cell_.height;
    auto put = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= picture_.GetWidth() || y >= picture_.GetHeight()) return;
        uint8_t* p = picture_.GetPixelAddress(x, y);
        p[0] = p[1] = p[2] = p[3] = 0;
    };
    // The frame is two pixels thick and lies inside the cell. The sides take the corners, so the
    // horizontal runs cover x0 + 2 to x0 + w - 3.
    for (int32_t y = y0; y < y0 + h; ++y) {
        put(x0, y);
        put(x0 + 1, y);
        put(x0 + w - 2, y);
        put(x0 + w - 1, y);
    }
    for (int32_t x = x0 + 2; x < x0 + 2 + (w - 4); ++x) {
        put(x, y0);
        put(x, y0 + 1);
        put(x, y0 + h - 2);
        put(x, y0 + h - 1);
    }
}

void BrushGrid::Select(int index) {
    if (index == selected_) return;
    // Copying the old cell's preview again takes its frame away.
    if (selected_ >= 0 && selected_ < GetItemCount()) DrawItem(selected_);
    selected_ = index;
    if (index >= 0 && index < GetItemCount()) {
        if (workspace_) workspace_->SetBrush(items_[size_t(index)].Get());
        DrawFrame(index);
    }
    RepaintWindow();
}

void BrushGrid::SetTopRow(int row) {
    const int rows = RowCount();
    // With four rows and three visible the last top row is 1, so row 5 becomes 1; a negative row,
    // or too few rows, ends at 0.
    int top = rows == visibleRows_ ? 0 : (row < rows - visibleRows_ ? row : rows - visibleRows_);
    if (top < 0) top = 0;
    if (top == topRow_) return;
    topRow_ = top;
    RepaintWindow();
}

void BrushGrid::RepaintWindow() {
    if (window_ && window_->GetHandle()) window_->InvalidateAll();
}

void BrushGrid::Paint() {
    if (!window_ || !window_->GetHandle() || !picture_.GetHandle()) return;
    HWND handle = window_->GetHandle();
    RECT client;
    ::GetClientRect(handle, &client);
    HDC dc = ::GetDC(handle);
    HDC memory = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(memory, picture_.GetHandle());
    ::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, cell_.height * topRow_, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::ReleaseDC(handle, dc);
}

void BrushGrid::Press(const Point& point, uint32_t buttons) {
    if (cell_.width <= 0 || cell_.height <= 0) return;
    const int32_t y = point.y + cell_.height * topRow_;
    // With cells of 30 by 20, three columns and top row 1, a click at (65, 25) has y = 45, thus
    // row 2, column 2 and index 8.
    const int index = columns_ * (y / cell_.height) + point.x / cell_.width;
    if (index >= 0 && index < GetItemCount()) {
        if (buttons & kButtonDoubleClick) {
            if (!EditItem(items_[size_t(index)].Get())) return;
            // Select ignores the index already selected, so the selection is dropped first; this
            // draws the edited preview and hands the brush to the Workspace again.
            Select(-1);
            Select(index);
        } else {
            Select(index);
        }
        return;
    }
    // The empty cell, or any cell past it: a new brush when the user keeps it.
    uint32_t rgb = background_;
    // Low byte first, matching the blue-first picture: 0xC0D0E0 becomes E0, D0, C0, 0.
    const uint8_t colour[4] = {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0};
    ComPtr<Brush> brush(new Brush(colour, kNewDiameter, kNewHardness, cell_));
    if (!EditItem(brush.Get())) return;
    // The virtual call lets a derived grid follow the new count before the brush is selected.
    AddItem(brush.Get());
    Select(GetItemCount() - 1);
}

kvResult BrushGrid::HandleEvent(kvIEvent* event) {
    if (!event) return 0;
    uint32_t type = 0, code = 0;
    event->GetType(&type);
    event->GetCode(&code);
    // Passes when no bit besides kWindowPaint is set, which a code of 0 also meets.
    if (type == kWindowEventType && (code & ~uint32_t(kWindowPaint)) == 0) {
        Paint();
        event->SetConsumed(1);
    } else if (type == kMouseEventType && (code & ~uint32_t(kMouseDown)) == 0) {
        ComPtr<kvIMouseEvent> mouse;
        if (event->QueryInterface(IID_kvIMouseEvent, mouse.PutVoid()) < 0 || !mouse) return 0;
        PointRecord p{};
        uint32_t buttons = 0;
        mouse->GetPoint(&p);
        mouse->GetButtons(&buttons);
        Press(Point(p.x, p.y), buttons);
    }
    return 0;
}

}  // namespace kuvo
