/*
 * Binds a host window to an engine instance and carries traffic between the two. AttachInstance
 * builds the record that serves as the host's handle, puts SubclassProcedure on the window and
 * appends the record to the process-wide list. From then on window messages find their record
 * through that list, until WM_DESTROY detaches it. The instance joins document and view, sends
 * notifications to the host and owns the media streams, whose blocks it gathers before the
 * document reads them. The converters at the top flatten hot spots and content headers into the
 * interface's structures.
 */
#include "api/Instance.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/MediaNames.h"
#include "engine/Script.h"

namespace kuvo::viewer {

namespace {

constexpr UINT_PTR kStreamTimer = 200;
constexpr UINT kNotifyTimeout = 25;

// Clears the whole field, then copies at most size - 1 characters, so the text always ends in a
// zero: ten characters into a field of 8 keep the first 7. The size must be at least 1, because
// size - 1 is unsigned.
void CopyText(char* destination, size_t size, const std::string& text) {
    std::memset(destination, 0, size);
    std::memcpy(destination, text.data(), std::min(text.size(), size - 1));
}

LRESULT CALLBACK SubclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    InstanceRecord* record = FindRecordByWindow(window);
    if (!record) return -1;
    if (message == WM_DESTROY) {
        // The host's own procedure sees WM_DESTROY once, after the engine has gone.
        DetachInstance(record);
        // The record is deleted by now, so its saved procedure is out of reach; sending the
        // message afresh reaches whatever procedure the detach put back.
        return SendMessageA(window, WM_DESTROY, wParam, lParam);
    }
    // This timer id is consumed here: a timer of the host's own with the same id on this window
    // would not reach its procedure.
    if (message == WM_TIMER && wParam == kStreamTimer && record->instance) {
        record->instance->OnStreamTimer();
        return 0;
    }
    return CallWindowProcA(record->previous, window, message, wParam, lParam);
}

}  // namespace

// ---- records ----

void ToHotSpotInfo(const CHotSpot& hot, kvoHotSpotInfo& info, bool cutAtSemicolon) {
    std::string name = hot.name;
    // Without a semicolon find gives npos and the whole name stays; "a;b" becomes "a".
    if (cutAtSemicolon) name = name.substr(0, name.find(';'));
    CopyText(info.target.name, sizeof(info.target.name), name);
    info.target.type = hot.type;
    info.target.flags = static_cast<int>(hot.flags);
    info.value = hot.recordVersion;
    CopyText(info.label, sizeof(info.label), hot.label);
}

void ToContentInfo(const ContentHeader& h, kvoContentInfo& info) {
    std::memset(&info, 0, sizeof(info));
    // The tests are ranked: projection 1 wins over stacked, and stacked over mirrored. Projection
    // 0, stacked 0 and mirrored 1 give kind 3.
    info.kind = h.projection == 1 ? 1 : h.stacked != 0 ? 0 : h.mirrored != 0 ? 3 : 2;
    info.protection = h.reserved42 == 0 ? 1 : 0;
    // The byte counts are the destination's, so the header's arrays must be at least as long as
    // the interface's, and no terminator is added.
    std::memcpy(info.name, h.name, sizeof(info.name));
    std::memcpy(info.photographer, h.photographer, sizeof(info.photographer));
    std::memcpy(info.keywords, h.keywords, sizeof(info.keywords));
    // A raw copy that starts at autoPanType and runs for the size of extra, so the order of the
    // header members from there on is part of the interface.
    std::memcpy(info.extra, &h.autoPanType, sizeof(info.extra));
    info.infoByte = h.transition;
    info.infoValues[0] = h.zoomMax;
    info.infoValues[1] = h.zoomMin;
    info.infoValues[2] = h.longitude;
    info.infoValues[3] = h.latitude;
    info.fullWidth = h.imageWidth;
    info.fullHeight = h.imageHeight;
}

// One quality code is sorted three times, for kind, angle and flag 0x10. Code 128 gives kind 2
// (123 to 130), angle 93 and the flag (127 to 130); a code in none of the lists gives kind 0,
// angle 70 and no flag.
void ToFormatInfo(const ContentHeader& h, kvoFormatInfo& info) {
    const int c = h.quality8;
    auto in = [c](std::initializer_list<int> codes) {
        return std::find(codes.begin(), codes.end(), c) != codes.end();
    };
    auto between = [c](int a, int b) { return c >= a && c <= b; };
    info.kind = between(123, 130) || between(145, 147) ? 2
                : between(131, 138) || c == 144        ? 1
                : between(141, 143)                    ? 3
                                                       : 0;
    info.angle = in({107, 120, 124, 128, 132, 136, 142, 143, 146, 147}) ? 93
                 : in({108, 121, 125, 129, 133, 137})                   ? 30
                 : in({109, 122, 126, 130, 134, 138})                   ? 100
                                                                        : 70;
    info.flags =
        (h.segmentCode != 0 ? 0x1 : 0) |
        (between(119, 122) || between(127, 130) || between(135, 138) || between(141, 143) ? 0x10 : 0);
}

// ---- the instance list ----

CItemList& Instances() {
    static CItemList list;
    return list;
}

// The handle is searched for in the list before it is used as a record, so a detached handle gives
// null.
InstanceRecord* FindRecord(const void* handle) {
    if (!handle) return nullptr;
    ItemNode* node = Instances().FindNode(handle);
    return node ? static_cast<InstanceRecord*>(Instances().GetItem(node)) : nullptr;
}

InstanceRecord* FindRecordByWindow(HWND window) {
    ItemNode* cursor = Instances().GetHead();
    while (cursor) {
        auto* record = static_cast<InstanceRecord*>(Instances().GetNext(cursor));
        if (record && record->window == window) return record;
    }
    return nullptr;
}

int AttachInstance(HWND window, int paletteMode, int usePalette, int backgroundPalette, KVOHANDLE* handle) {
    std::unique_ptr<InstanceRecord> record;
    try {
        record = std::make_unique<InstanceRecord>();
        record->instance =
            std::make_unique<CEngineInstance>(window, paletteMode, usePalette, backgroundPalette);
    } catch (const std::bad_alloc&) {
        return KVO_E_MEMORY;
    }
    record->window = window;
    // The instance's constructor has already subclassed the window for the view, so the procedure
    // saved here is normally the view's; this one runs ahead of it.
    record->previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProcedure)));
    try {
        Instances().Append(record.get());
    } catch (const std::bad_alloc&) {
        // The record is about to be freed. Left in place, the subclass procedure would find no
        // record and answer -1 to every message.
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record->previous));
        return KVO_E_MEMORY;
    }
    *handle = record.release();
    return KVO_OK;
}

void DetachInstance(InstanceRecord* record) {
    if (ItemNode* node = Instances().FindNode(record)) Instances().Remove(node);
    // This has to precede the instance's destruction: its destructor unsubclasses the view and
    // puts the host's procedure back, which a later write of the saved one would undo.
    if (record->window && IsWindow(record->window) && record->previous) {
        SetWindowLongPtrA(record->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record->previous));
    }
    record->instance.reset();
    delete record;
}

// ---- the instance ----

CEngineInstance::CEngineInstance(HWND window, int paletteMode, int usePalette, int backgroundPalette)
    : window_(window), document_(*this, paletteMode, usePalette) {
    Content().SetBackgroundPalette(backgroundPalette);
    view_.usePalette = usePalette;
    view_.backgroundPalette = backgroundPalette;
    view_.paletteMode = paletteMode;
    // The view takes the window over (the host's procedure behind the class library's) and runs
    // its creation without a creation record; then it shows the document for good.
    view_.SetServices(this);
    view_.m_pDocument = &document_;
    if (window && view_.SubclassWindow(window)) attached_ = view_.OnCreate(nullptr) == 0 ? 1 : 0;
    // The document was lent to the view for OnCreate only. AddView expects a view that belongs to
    // no document and sets the pointer itself.
    view_.m_pDocument = nullptr;
    document_.AddView(&view_);
}

CEngineInstance::~CEngineInstance() {
    if (attached_) {
        view_.KillTimers();
        attached_ = 0;
    }
    // Tested apart from attached_, since a failed OnCreate leaves the window subclassed with
    // attached_ at 0.
    if (view_.m_hWnd) view_.UnsubclassWindow();
    view_.StopMedia();
    view_.GetRenderer()->SetSecondContent(nullptr);
    document_.FreeContents();
    // Streams still here are deleted without telling the document.
    ItemNode* cursor = streams_.GetHead();
    while (cursor) delete static_cast<CMediaStream*>(streams_.GetNext(cursor));
    streams_.RemoveAll();
}

LRESULT CEngineInstance::Notify(UINT message, LPARAM lParam) const {
    if (NotificationEntry(message) == 0 || !window_) return 0;
    DWORD_PTR answer = 0;
    // The host receives its handle as wParam. DetachInstance unlists the record before destroying
    // the instance, so anything sent during teardown carries 0.
    const InstanceRecord* record = FindRecordByWindow(window_);
    if (!SendMessageTimeoutA(window_, message, reinterpret_cast<WPARAM>(record), lParam, SMTO_ABORTIFHUNG,
                             kNotifyTimeout, &answer)) {
        return 0;
    }
    return static_cast<LRESULT>(answer);
}

void CEngineInstance::SetNotification(UINT message, int enable) {
    if (message >= VN_FIRST && message <= VN_LAST) notifications_[message - VN_FIRST] = enable;
}

int CEngineInstance::NotificationEntry(UINT message) const {
    return message >= VN_FIRST && message <= VN_LAST ? notifications_[message - VN_FIRST] : 0;
}

int CEngineInstance::IsLoaded() const { return Content().IsEmpty() ? 0 : 1; }

void CEngineInstance::Close() {
    view_.StopMedia();
    Content().Free();
    view_.SetSrcImage(0);
}

kvResult CEngineInstance::Load2(const char* path, int vital) {
    CWaitCursor wait;
    CMediaItem item;
    item.name = path ? path : "";
    item.type = kMediaPanorama;
    item.flags = vital ? 1u : 0u;
    return document_.LoadSecondContent(item);
}

int CEngineInstance::HitTest(int x, int y, kvoHotSpotInfo& info) {
    const CHotSpot* hot = view_.HotSpotAt(x, y);
    if (!hot) return 0;
    ToHotSpotInfo(*hot, info, true);
    return 1;
}

int CEngineInstance::Load(const char* path, int vital) {
    // The library never sets the process's current directory: relative media names are resolved
    // against the document's base folder.
    CMediaItem item;
    item.name = path ? path : "";
    // A script file opens as a script; anything else (a script that fails the test included) as
    // a panorama.
    item.type = !item.name.empty() && IsScriptFile(ResolveMediaName(item.name, BaseFolder())) == 0
                    ? kMediaScript
                    : kMediaPanorama;
    item.flags = vital ? 1u : 0u;
    return OpenMediaItem(item);
}

std::string CEngineInstance::ResolveItem(const CMediaItem& item) {
    return ResolveMediaName(item.name, view_.ScriptDoc().ResolveFolder(item, BaseFolder()));
}

int CEngineInstance::OwnsStream(const void* stream) const {
    return stream && streams_.FindNode(stream) ? 1 : 0;
}

CMediaStream* CEngineInstance::CreateMediaStream(const CMediaItem& item) {
    CMediaStream* stream = nullptr;
    try {
        stream = new CMediaStream;
        stream->item = item;
        streams_.Append(stream);
    } catch (const std::bad_alloc&) {
        delete stream;
        return nullptr;
    }
    // The stream is already listed here, so OwnsStream knows it during the document's call; a
    // non-zero result takes it out again.
    if (document_.CreateMediaStream(*stream) != 0) {
        if (ItemNode* node = streams_.FindNode(stream)) streams_.Remove(node);
        delete stream;
        return nullptr;
    }
    return stream;
}

int CEngineInstance::ProcessStreamBlock(CMediaStream* stream, const void* data, int length) {
    stream->buffer.Append(data, static_cast<unsigned>(length));
    if (stream->item.type == kMediaPanorama && !stream->buffer.IsTotalKnown()) {
        // The header is parsed from a copy of the first bytes once as many as it states are
        // held (this suite writes 464), never from the buffer the worker reads.
        uint8_t front[4];
        if (stream->buffer.CopyFront(front, 4) == 4) {
            // Bytes 2 and 3 hold the header length, low byte first: 0xD0 and 0x01 give 464. A
            // smaller stated value is raised to kContentHeaderSize. With too few bytes held, or a
            // failed parse, the total stays unknown and the next block tries again.
            const unsigned stated =
                std::max<unsigned>(kContentHeaderSize, front[2] | unsigned(front[3]) << 8);
            if (stream->buffer.GetLength() >= stated) {
                std::vector<uint8_t> head(stated);
                stream->buffer.CopyFront(head.data(), stated);
                CMemFile copy(1024);
                copy.Write(head.data(), stated);
                copy.SeekToBegin();
                ContentHeader header;
                if (header.Parse(copy) == kOk) stream->buffer.SetLength(header.GetExpectedSize());
            }
        }
    }
    return document_.StreamBlock(*stream);
}

int CEngineInstance::DestroyMediaStream(CMediaStream* stream) {
    if (ItemNode* node = streams_.FindNode(stream)) streams_.Remove(node);
    // The stream is unlisted but still alive for this call; the caller's pointer is dead once the
    // method returns.
    document_.StreamFinished(*stream);
    delete stream;
    return 1;
}

}  // namespace kuvo::viewer
