/*
 * Turns stored media and hot-spot records into the viewer's own objects, tests image points
 * against hot-spot regions and keeps the back and forward list of visited items. Both readers
 * parse into a local record and take over its fields after success. The lists hold plain pointers,
 * so hot spots and the history delete their own entries before they empty a list, and copying a
 * hot spot duplicates its targets.
 */
#include "engine/MediaItems.h"

#include <cstring>
#include <new>

namespace kuvo::viewer {

// --- media items -------------------------------------------------------------------------------

kvResult CMediaItem::ReadStored(CFile& stream) {
    // A short or failed read returns before any field is touched, so the item keeps its old
    // values.
    MediaItem stored;
    const kvResult r = stored.Read(stream);
    if (r != kOk) return r;
    type = stored.type;
    name = stored.name;
    flags = stored.flags;
    for (int i = 0; i < 4; ++i) view[i] = stored.view[i];
    position[0] = stored.x;
    position[1] = stored.y;
    // A mask left from earlier use does not belong to the item just read; the second view, extra
    // data and second text are left as they are.
    region.Resize(0, 0);
    return kOk;
}

void CMediaItem::SetExtraData(const void* entries, int count) {
    if (count < 0) count = 0;
    // A changed count starts from zeroed entries; with the same count and null entries the old
    // values stay.
    if (size_t(count) != extraData.size()) extraData.assign(size_t(count), 0);
    if (count && entries) std::memcpy(extraData.data(), entries, size_t(count) * 8);
}

// --- hot spots ---------------------------------------------------------------------------------

CHotSpot::~CHotSpot() { ClearTargets(); }

CHotSpot::CHotSpot(const CHotSpot& other) { CopyFrom(other); }

CHotSpot& CHotSpot::operator=(const CHotSpot& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

void CHotSpot::ClearTargets() {
    ItemNode* cursor = targets.GetHead();
    while (cursor) delete static_cast<CHotSpotTarget*>(targets.GetNext(cursor));
    targets.RemoveAll();
}

void CHotSpot::CopyFrom(const CHotSpot& other) {
    // This would empty the source too if both were one object, hence the self-assignment test in
    // operator=.
    ClearTargets();
    type = other.type;
    name = other.name;
    for (int i = 0; i < 4; ++i) view[i] = other.view[i];
    timeStamp = other.timeStamp;
    flags = other.flags;
    recordVersion = other.recordVersion;
    ItemNode* cursor = other.targets.GetHead();
    while (cursor) {
        const auto* t = static_cast<const CHotSpotTarget*>(other.targets.GetNext(cursor));
        auto* copy = new CHotSpotTarget(*t);
        try {
            targets.Append(copy);
        } catch (...) {
            // The list does not hold the copy until Append succeeds, so it is freed here.
            delete copy;
            throw;
        }
    }
    masks[0] = other.masks[0];
    masks[1] = other.masks[1];
    rects[0] = other.rects[0];
    rects[1] = other.rects[1];
    marker[0] = other.marker[0];
    marker[1] = other.marker[1];
    label = other.label;
}

void CHotSpot::Reset() {
    masks[0].Resize(0, 0);
    masks[1].Resize(0, 0);
    ClearTargets();
    rects[0] = rects[1] = RECT{};
    marker[0] = marker[1] = 0;
    type = 0;
    name.clear();
    view[0] = view[1] = view[2] = 0;
    view[3] = 1.0;
    recordVersion = 3;
    flags = 0;
    timeStamp = std::time(nullptr);
    label.clear();
}

namespace {

// Right and bottom edges are outside: 0 to 10 holds 9 but not 10, and an empty rectangle holds
// nothing.
bool Inside(const RECT& r, const POINT& p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

int CHotSpot::HitTest(const POINT& p) const {
    // From record version 4 on the rectangles alone decide. Older records look up the mask bit
    // relative to the rectangle: with left 100 and top 50, point (103, 52) tests bit (3, 2). A
    // point in the first rectangle never reaches the second.
    if (recordVersion >= 4) return (Inside(rects[0], p) || Inside(rects[1], p)) ? 1 : 0;
    if (Inside(rects[0], p)) return masks[0].Test(p.x - rects[0].left, p.y - rects[0].top);
    if (Inside(rects[1], p)) return masks[1].Test(p.x - rects[1].left, p.y - rects[1].top);
    return 0;
}

kvResult CHotSpot::Read(CFile& stream) {
    // Unlike a media item, a hot spot whose read fails is left blank.
    Reset();
    HotSpot stored;
    const kvResult r = stored.Read(stream);
    if (r != kOk) return r;
    type = stored.kind;
    name = stored.name;
    for (int i = 0; i < 4; ++i) view[i] = stored.view[i];
    timeStamp = stored.date;
    flags = stored.flags;
    recordVersion = stored.Format();
    masks[0] = CHotSpotMask(std::move(stored.mask1));
    masks[1] = CHotSpotMask(std::move(stored.mask2));
    rects[0] = RECT{stored.region1.left, stored.region1.top, stored.region1.right, stored.region1.bottom};
    rects[1] = RECT{stored.region2.left, stored.region2.top, stored.region2.right, stored.region2.bottom};
    marker[0] = stored.extra[0];
    marker[1] = stored.extra[1];
    label = stored.text;
    for (const HotSpotLink& link : stored.links) {
        // A target that cannot be allocated is left out.
        auto* target = new (std::nothrow) CHotSpotTarget;
        // The links after this one are dropped as well, and the read still succeeds with the
        // targets gathered so far.
        if (!target) break;
        // Relies on target and stored link having the same size and layout; the header asserts the
        // size.
        std::memcpy(target, &link, sizeof(link));
        try {
            targets.Append(target);
        } catch (const CException&) {
            delete target;
            break;
        }
    }
    return kOk;
}

// --- view history ------------------------------------------------------------------------------

int CViewHistory::Add(const CMediaItem& item) {
    // With A, B, C and current B, adding D gives A, B, D; adding B again returns 0 and keeps C
    // reachable.
    if (current_) {
        const auto* c = static_cast<const CMediaItem*>(current_->item);
        if (c->name == item.name && c->type == item.type) return 0;
        // Everything after the current entry goes.
        ItemNode* node = current_->next;
        while (node) {
            // Taken before the removal, after which node must not be followed.
            ItemNode* next = node->next;
            delete static_cast<CMediaItem*>(node->item);
            list_.Remove(node);
            node = next;
        }
    }
    auto* copy = new CMediaItem(item);
    try {
        current_ = list_.Append(copy);
    } catch (...) {
        delete copy;
        throw;
    }
    return 1;
}

int CViewHistory::CanGoBack() const { return current_ && current_ != list_.GetHead() ? 1 : 0; }

int CViewHistory::CanGoForward() const { return current_ && current_->next ? 1 : 0; }

int CViewHistory::Back(CMediaItem& out) {
    if (!CanGoBack()) return 0;
    ItemNode* cursor = current_;
    // CanGoBack has ruled out the head, so the cursor lands on an entry; the returned item is not
    // needed.
    list_.GetPrev(cursor);
    current_ = cursor;
    out = *static_cast<const CMediaItem*>(current_->item);
    return 1;
}

int CViewHistory::Forward(CMediaItem& out) {
    if (!CanGoForward()) return 0;
    current_ = current_->next;
    out = *static_cast<const CMediaItem*>(current_->item);
    return 1;
}

int CViewHistory::GetPosition() const { return current_ ? list_.IndexOf(current_) : 0; }

int CViewHistory::GetAt(int index, CMediaItem& out) const {
    ItemNode* node = list_.GetNodeAt(index);
    if (!node) return 0;
    out = *static_cast<const CMediaItem*>(node->item);
    return 1;
}

void CViewHistory::Clear() {
    ItemNode* cursor = list_.GetHead();
    while (cursor) delete static_cast<CMediaItem*>(list_.GetNext(cursor));
    list_.RemoveAll();
    // Its node is gone; Add would otherwise read through it.
    current_ = nullptr;
}

}  // namespace kuvo::viewer
