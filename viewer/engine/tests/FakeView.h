/*
 * Backs the CInteractionView interface with plain public fields, so a test sets state, runs the
 * class under test and reads back what happened. Getters return fields, setters overwrite them,
 * and outgoing requests are counted or appended to vectors in call order. Opening a panorama is
 * the one request that also changes state, since it rewrites the default view and then the current
 * one. The hooks openAnswer, playing and host let a test supply answers, and each has a fixed
 * fallback while it is empty. Hot spots live on the heap and belong to this object.
 */
#pragma once
// A view for the interaction classes that a test turns by hand: a clock that moves only when the
// test says so, a view direction and position that are just numbers, an output of 640 x 480
// whose window points are the image's points, hot spots the test puts in, and logs of what the
// classes asked for (opened items, stops, posted messages, notifications with the host's answer).
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/InteractionView.h"
#include "engine/Script.h"

namespace kuvo::viewer::fake {

struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class FakeView : public CInteractionView {
public:
    // The list frees its nodes but not the items they point to, so the hot spots have to be
    // deleted here.
    ~FakeView() override { ClearHotSpots(); }

    DWORD Now() const override { return now; }
    UINT DoubleClickTime() const override { return 500; }
    // The view is stored in degrees and converted only on the way out. The fourth entry is not an
    // angle and is never scaled: {90, 0, 0, 2} in radians gives {90 * kDegree, 0, 0, 2}.
    void GetPTRZ(double out[4], bool radians) const override {
        for (int i = 0; i < 4; ++i) out[i] = view[i];
        if (radians)
            for (int i = 0; i < 3; ++i) out[i] *= kDegree;
    }
    void SetPTRZ(const double v[4], bool radians) override {
        for (int i = 0; i < 4; ++i) view[i] = v[i];
        if (radians)
            for (int i = 0; i < 3; ++i) view[i] /= kDegree;
        ++viewSets;
    }
    // Takes degrees and goes through SetPTRZ, so one call also raises viewSets by one.
    void SetViewAndPosition(const double v[4], double x, double y) override {
        SetPTRZ(v, false);
        posX = x;
        posY = y;
    }
    void GetPosition(double& x, double& y) const override {
        x = posX;
        y = posY;
    }
    void GetDefaultPTRZ(double out[4]) const override {
        for (int i = 0; i < 4; ++i) out[i] = defaultView[i];
    }
    void SetDefaultPTRZ(const double v[4]) override {
        for (int i = 0; i < 4; ++i) defaultView[i] = v[i];
    }
    // Counted in resets and not in viewSets, so a test can tell a reset from a view that was set.
    void ResetPTRZ() override {
        for (int i = 0; i < 4; ++i) view[i] = defaultView[i];
        ++resets;
    }
    void GetDestSize(int& w, int& h) const override {
        w = output.right - output.left;
        h = output.bottom - output.top;
    }
    RECT OutputRect() const override { return output; }
    bool HasContent() const override { return content; }
    bool ContentIncomplete() const override { return incomplete; }
    bool TwoImages() const override { return twoImages; }
    int ContentImageWidth() const override { return 640; }
    bool WindowToImage(POINT w, POINT& image, bool& back) const override {
        image = w;
        // With the default backFromY of 1 << 30 every point in the output lies on the front. Set
        // to 240, a point with y = 239 is front and y = 240 is already back.
        back = w.y >= backFromY;
        return true;
    }
    bool ImageToWindow(POINT image, int, POINT& w) const override {
        w = POINT{image.x + output.left, image.y + output.top};
        return true;
    }
    CItemList* HotSpots() override { return &hotSpots; }
    bool HotSpotsDisabled() const override { return hotSpotsDisabled; }
    bool TargetsShown() const override { return targetsShown; }
    void SetTargetsShown(bool shown) override { targetsShown = shown; }
    bool PopupLabelsEnabled() const override { return labelsEnabled; }
    bool CanGoBack() const override { return canBack; }
    bool CanGoForward() const override { return canForward; }

    kvResult OpenMediaItem(CMediaItem& item) override {
        // Logged before openAnswer runs, so the entry shows the item as the caller passed it, even
        // if the hook changes it or refuses it. A set hook also replaces the panorama handling
        // below.
        opened.push_back(item);
        if (openAnswer) return openAnswer(item);
        if (item.type == kMediaPanorama) {
            // A panorama opens in the item's view; unchanged parts keep its own start view.
            for (int i = 0; i < 4; ++i) defaultView[i] = panoramaStart[i];
            // Entry 2 is skipped and stays at the panorama's start value. With panoramaStart {0,
            // 0, 0, 1} and an item view of {30, unchanged, 5, 2}, the default view becomes {30, 0,
            // 0, 2}.
            for (int i = 0; i < 4; ++i)
                if (i != 2 && !IsUnchanged(item.view[i])) defaultView[i] = item.view[i];
            ResetPTRZ();
        }
        return 0;
    }
    kvResult StopMediaItem(CMediaItem& item) override {
        stoppedItems.push_back(item);
        return 1;
    }
    void StopMedia(uint32_t flags) override { stops.push_back(flags); }
    // An empty std::function throws when called, so it is tested first; without a hook nothing
    // counts as playing.
    bool IsMediaPlaying(const CMediaItem& item) override { return playing && playing(item); }
    void ReportError(const char* text) override { errors.push_back(text); }
    int FirstVisit() const override { return firstVisit; }
    CScript& Script() override { return script; }
    void RestartScript() override { ++restarts; }
    void SetIdleItem(const CMediaItem& item) override { idleItem = item; }
    // The idle item takes the normal opening path, so it also appears in opened, and a negative
    // result from openAnswer turns into 0 here.
    int RunIdleAction() override {
        ++idleRuns;
        return OpenMediaItem(idleItem) >= 0 ? 1 : 0;
    }
    HWND Window() const override { return window; }
    void Post(UINT message, WPARAM wParam, LPARAM lParam) override {
        posted.push_back({message, wParam, lParam});
    }
    LRESULT Notify(UINT message, LPARAM lParam) override {
        // Recorded before the host answers, so a host callback that reads the log finds its own
        // message as the last entry.
        notified.push_back({message, 0, lParam});
        return host ? host(message, lParam) : 0;
    }
    void SetCursor(HCURSOR cursor) override { cursor_ = cursor; }
    void ShowPointer(bool show) override { pointerShown = show; }
    void Capture(bool on) override { captured = on; }
    int TrackContextMenu(HMENU menu, POINT at) override {
        // Only the latest menu is kept. Its entries are copied out during the call, so a test can
        // still check them after the caller has destroyed the menu.
        menuItems.clear();
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            // Longer texts are cut to 63 characters plus the terminating null.
            char text[64] = {};
            ::GetMenuStringA(menu, UINT(i), text, sizeof(text), MF_BYPOSITION);
            const UINT state = ::GetMenuState(menu, UINT(i), MF_BYPOSITION);
            menuItems.push_back({::GetMenuItemID(menu, i), text, state});
        }
        menuAt = at;
        ++menus;
        return 1;
    }

    // A rectangular hot spot (version 4: the rectangle is the region) at the end of the list.
    CHotSpot& AddHotSpot(RECT r, int type, const char* label = "", int direction = 0) {
        auto* hot = new CHotSpot;
        hot->recordVersion = 4;
        hot->rects[0] = r;
        hot->type = type;
        hot->label = label;
        // The count is read before the append, so the first hot spot in an empty list is
        // "target0".
        hot->name = "target" + std::to_string(hotSpots.GetCount());
        // The direction sits in the flags from bit 7 upwards: direction 3 gives 3 << 7 = 384, and
        // the lower seven bits stay clear.
        hot->flags = uint32_t(direction) << 7;
        // The marker is the middle of the rectangle in whole pixels: left 10 and right 31 give 20.
        hot->marker[0] = (r.left + r.right) / 2;
        hot->marker[1] = (r.top + r.bottom) / 2;
        hotSpots.Append(hot);
        return *hot;
    }
    void ClearHotSpots() {
        // Deletes the items while the nodes are still linked, then drops the nodes. Everything in
        // the list must therefore be a CHotSpot made with new, and references from AddHotSpot end
        // here.
        for (ItemNode* n = hotSpots.GetHead(); n; n = n->next) delete static_cast<CHotSpot*>(n->item);
        hotSpots.RemoveAll();
    }
    // Posted messages of one kind, taken out of the log.
    int TakePosted(UINT message) {
        int n = 0;
        for (auto it = posted.begin(); it != posted.end();)
            if (it->message == message) {
                ++n;
                // erase returns the element after the removed one, so the iterator advances only
                // in the other branch; advancing here too would skip a message.
                it = posted.erase(it);
            } else {
                ++it;
            }
        return n;
    }
    // Unlike TakePosted this leaves the log as it is, so repeated calls return the earlier entries
    // again.
    std::vector<LPARAM> Notified(UINT message) const {
        std::vector<LPARAM> out;
        for (const Posted& p : notified)
            if (p.message == message) out.push_back(p.lParam);
        return out;
    }

    struct MenuItem {
        UINT id;
        std::string text;
        UINT state;
    };

    DWORD now = 100000;
    double view[4] = {0, 0, 0, 1};
    double defaultView[4] = {0, 0, 0, 1};
    double panoramaStart[4] = {0, 0, 0, 1};  // the start view of every panorama opened
    double posX = 319.5, posY = 239.5;
    RECT output{0, 0, 640, 480};
    bool content = true;
    bool incomplete = false;
    bool twoImages = false;
    int backFromY = 1 << 30;
    CItemList hotSpots;
    bool hotSpotsDisabled = false;
    bool targetsShown = false;
    bool labelsEnabled = true;
    bool canBack = false;
    bool canForward = false;
    int firstVisit = 1;
    CScript script;
    CMediaItem idleItem;
    HWND window = nullptr;
    HCURSOR cursor_ = nullptr;
    bool pointerShown = true;
    bool captured = false;
    int viewSets = 0, resets = 0, restarts = 0, idleRuns = 0, menus = 0;
    POINT menuAt{};
    std::vector<MenuItem> menuItems;
    std::vector<CMediaItem> opened;
    std::vector<CMediaItem> stoppedItems;
    std::vector<uint32_t> stops;
    std::vector<std::string> errors;
    std::vector<Posted> posted;
    std::vector<Posted> notified;
    std::function<kvResult(CMediaItem&)> openAnswer;
    std::function<bool(const CMediaItem&)> playing;
    std::function<LRESULT(UINT, LPARAM)> host;
};

}  // namespace kuvo::viewer::fake
