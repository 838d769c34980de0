#pragma once
// The picture grid of the Brushes palette: every brush as its preview in a cell, the selected one
// framed, and one empty cell after the last brush where a click makes a new brush. It takes over
// an existing child window as a Framework window and draws everything into one off-screen
// picture, which it copies to the window when asked to paint. The selected brush is the
// Workspace's current brush.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "basic/event/EventInterface.h"
#include "basic/graphic/Geometry.h"
#include "basic/graphic/NativePixmap.h"
#include "basic/graphic/Window.h"
#include "core/Brush.h"

namespace kuvo {

class Workspace;

class BrushGrid {
public:
    // The size a new brush starts with.
    static constexpr uint32_t kNewDiameter = 5;
    static constexpr uint32_t kNewHardness = 100;

    BrushGrid(int visibleRows, int columns, Workspace* workspace);
    virtual ~BrushGrid();
    BrushGrid(const BrushGrid&) = delete;
    BrushGrid& operator=(const BrushGrid&) = delete;

    // Takes over the window (moved to the rectangle when one is given), listens to its paint and
    // button-down events, computes the cell size from its client size and draws the picture.
    bool Attach(HWND placeholder, const Rect* rect = nullptr);
    // Gives the window back (its own procedure again).
    void Detach();

    // The brush gets the cell size as its preview size; the grid holds a reference.
    virtual void AddItem(Brush* brush);
    // True when the brush was changed or, for a new brush, when it shall be added.
    virtual bool EditItem(Brush* brush) { return false; }

    int GetItemCount() const { return int(items_.size()); }
    Brush* GetItem(int index) const;
    int GetSelected() const { return selected_; }
    void Select(int index);
    void SetTopRow(int row);
    int GetTopRow() const { return topRow_; }
    void SetBackgroundColor(uint32_t rgb) { background_ = rgb; }
    uint32_t GetBackgroundColor() const { return background_; }
    const Size& GetCellSize() const { return cell_; }
    // The whole grid, all rows.
    const NativePixmap& Picture() const { return picture_; }
    // Grid rows of the picture: one more whenever the item count plus one fills a row.
    int RowCount() const { return (GetItemCount() + 1) / columns_ + 1; }

    kvResult HandleEvent(kvIEvent* event);

protected:
    Workspace* workspace_;

private:
    class Listener;
    void Redraw();
    void DrawItem(int index);
    void DrawFrame(int index);
    void Paint();
    void Press(const Point& point, uint32_t buttons);
    void RepaintWindow();

    std::vector<ComPtr<Brush>> items_;
    std::unique_ptr<Window> window_;
    ComPtr<Listener> listener_;
    int columns_;
    int visibleRows_;
    Size cell_;
    int topRow_ = 0;
    NativePixmap picture_;
    uint32_t background_ = 0;
    int selected_ = -1;
};

}  // namespace kuvo
