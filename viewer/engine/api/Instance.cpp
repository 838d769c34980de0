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

// Media types the document loads.
constexpr int kPanorama = 1;
constexpr int kProgram = 9;
constexpr int kExit = 20;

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
        return SendMessageA(window, WM_DESTROY, wParam, lParam);
    }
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
    if (cutAtSemicolon) name = name.substr(0, name.find(';'));
    CopyText(info.target.name, sizeof(info.target.name), name);
    info.target.type = hot.type;
    info.target.flags = static_cast<int>(hot.flags);
    info.value = hot.recordVersion;
    CopyText(info.label, sizeof(info.label), hot.label);
}

void ToContentInfo(const ContentHeader& h, kvoContentInfo& info) {
    std::memset(&info, 0, sizeof(info));
    info.kind = h.projection == 1 ? 1 : h.stacked != 0 ? 0 : h.mirrored != 0 ? 3 : 2;
    info.protection = h.reserved42 == 0 ? 1 : 0;
    std::memcpy(info.name, h.name, sizeof(info.name));
    std::memcpy(info.photographer, h.photographer, sizeof(info.photographer));
    std::memcpy(info.keywords, h.keywords, sizeof(info.keywords));
    std::memcpy(info.extra, &h.autoPanType, sizeof(info.extra));
    info.infoByte = h.transition;
    info.infoValues[0] = h.zoomMax;
    info.infoValues[1] = h.zoomMin;
    info.infoValues[2] = h.longitude;
    info.infoValues[3] = h.latitude;
    info.fullWidth = h.imageWidth;
    info.fullHeight = h.imageHeight;
}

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
    record->previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProcedure)));
    try {
        Instances().Append(record.get());
    } catch (const std::bad_alloc&) {
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record->previous));
        return KVO_E_MEMORY;
    }
    *handle = record.release();
    return KVO_OK;
}

void DetachInstance(InstanceRecord* record) {
    if (ItemNode* node = Instances().FindNode(record)) Instances().Remove(node);
    if (record->window && IsWindow(record->window) && record->previous) {
        SetWindowLongPtrA(record->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record->previous));
    }
    record->instance.reset();
    delete record;
}

// ---- the instance ----

CEngineInstance::CEngineInstance(HWND window, int paletteMode, int usePalette, int backgroundPalette)
    : window_(window), content_(paletteMode, usePalette), secondContent_(1, usePalette) {
    content_.SetBackgroundPalette(backgroundPalette);
    view_.usePalette = usePalette;
    view_.backgroundPalette = backgroundPalette;
    view_.paletteMode = paletteMode;
    // The view takes the window over (the host's procedure behind the class library's) and runs
    // its creation without a creation record; then it shows the document for good.
    view_.SetServices(this);
    view_.m_pDocument = &document_;
    if (window && view_.SubclassWindow(window)) attached_ = view_.OnCreate(nullptr) == 0 ? 1 : 0;
    view_.m_pDocument = nullptr;
    document_.AddView(&view_);
}

CEngineInstance::~CEngineInstance() {
    if (attached_) {
        view_.KillTimers();
        attached_ = 0;
    }
    if (view_.m_hWnd) view_.UnsubclassWindow();
    view_.StopMedia();
    view_.GetRenderer()->SetSecondContent(nullptr);
    content_.Free();
    secondContent_.Free();
    // Streams still here are deleted without telling the document.
    ItemNode* cursor = streams_.GetHead();
    while (cursor) delete static_cast<CMediaStream*>(streams_.GetNext(cursor));
    streams_.RemoveAll();
}

LRESULT CEngineInstance::Notify(UINT message, LPARAM lParam) const {
    if (NotificationEntry(message) == 0 || !window_) return 0;
    DWORD_PTR answer = 0;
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

int CEngineInstance::RecordShownPath(const std::string& path) {
    // The document's list: a failed load's empty entry goes at the next record.
    if (!shownPaths_.empty() && shownPaths_.back().empty()) shownPaths_.pop_back();
    const auto at = std::find(shownPaths_.begin(), shownPaths_.end(), path);
    const int shownBefore = at != shownPaths_.end() ? 1 : 0;
    if (shownBefore) shownPaths_.erase(at);
    shownPaths_.push_back(path);
    // The media layer: sounds marked O play when the panorama is shown for the first time; the
    // script layer keeps the first visits of the paths shown under a script.
    int& firstVisit = view_.Channels().firstVisit;
    const int previous = firstVisit;
    firstVisit = shownBefore ? 0 : 1;
    return view_.ScriptDoc().RecordShownPath(path, shownBefore, previous, firstVisit);
}

int CEngineInstance::IsLoaded() const { return content_.IsEmpty() ? 0 : 1; }

void CEngineInstance::Close() {
    view_.StopMedia();
    content_.Free();
    view_.SetSrcImage(0);
}

kvResult CEngineInstance::Load2(const char* path, int vital) {
    CWaitCursor wait;
    CMediaItem item;
    item.name = path ? path : "";
    item.type = kPanorama;
    item.flags = vital ? 1u : 0u;
    const kvResult detected = IsContentFile(item.name.c_str());
    if (detected < 0) return detected;
    CFile file;
    if (!file.Open(item.name.c_str(), CFile::modeRead | CFile::shareDenyWrite)) return kIOError;
    view_.GetRenderer()->SetSecondContent(nullptr);
    secondContent_.Free();
    const kvResult result = secondContent_.Load(file, OutputDepth(), (item.flags & 1u) ? 0 : 1);
    if (result < 0 || secondContent_.IsEmpty()) {
        secondContent_.Free();
        return result < 0 ? result : kWinFail;
    }
    secondSource_.Refresh();
    view_.GetRenderer()->SetSecondContent(&secondSource_);
    if (window_) SendMessageA(window_, WM_VIEWREDRAWNOW, 0, 0);
    return result;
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
                    : kPanorama;
    item.flags = vital ? 1u : 0u;
    return OpenMediaItem(item);
}

std::string CEngineInstance::ResolveItem(const CMediaItem& item) {
    return ResolveMediaName(item.name, view_.ScriptDoc().ResolveFolder(item, BaseFolder()));
}

kvResult CEngineInstance::OpenMediaItem(CMediaItem& item) {
    kvoMediaInfo record;
    ToMediaInfo(item, record);
    const LRESULT taken = Notify(VN_PREOPENMEDIA, reinterpret_cast<LPARAM>(&record));
    item = FromMediaInfo(record);
    if (taken == 1) return kOk;
    // Content never starts a program or closes the host unless the host permits it, which it
    // can only do with 29971 switched on.
    if (item.type == kProgram || item.type == kExit) {
        return taken == VN_ANSWER_PERMITTED ? RunPermitted(item) : kWinFail;
    }
    // The open resolves the item's name; the host learns of a missing item by the name it saw
    // before the open (a script's relative name, which it may resolve against its own base).
    const CMediaItem asked = item;
    kvResult result = OpenByType(item);
    if (result == 1) return 1;
    if (result == kMediaNotFound) {
        item = asked;
        ToMediaInfo(item, record);
        const std::string before = item.name;
        const LRESULT handled = Notify(VN_MEDIANOTFOUND, reinterpret_cast<LPARAM>(&record));
        item = FromMediaInfo(record);
        if (handled != 0) return kOk;
        if (item.name != before) result = OpenByType(item);
    }
    ToMediaInfo(item, record);
    Notify(VN_POSTOPENMEDIA, reinterpret_cast<LPARAM>(&record));
    item = FromMediaInfo(record);
    return result;
}

kvResult CEngineInstance::RunPermitted(CMediaItem& item) {
    if (item.type == kExit) {
        HWND top = window_ ? GetAncestor(window_, GA_ROOT) : nullptr;
        return top && PostMessageA(top, WM_CLOSE, 0, 0) ? kOk : kWinFail;
    }
    // The program is resolved like every media name and started by that full path alone: no
    // command-line parsing, no search.
    item.name = ResolveMediaName(item.name, BaseFolder());
    if (!IsAbsoluteMediaName(item.name) || item.name.find("://") != std::string::npos) return kWinFail;
    const DWORD attributes = GetFileAttributesA(item.name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return kMediaNotFound;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const std::string folder = FolderOf(item.name);
    if (!CreateProcessA(item.name.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        return kWinFail;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return kOk;
}

kvResult CEngineInstance::OpenByType(CMediaItem& item) {
    if (item.type == 0 || item.type == 24) return kOk;
    // A sound or a script names a file, which must exist: a missing one is the host's to find
    // (29972).
    if (item.type == kMediaWave || item.type == kMediaMidi || item.type == kMediaVox ||
        item.type == kMediaScript) {
        OFSTRUCT of{};
        if (OpenFile(ResolveItem(item).c_str(), &of, OF_EXIST) == HFILE_ERROR) return kMediaNotFound;
    }
    bool sound = false;
    view_.ReadyChannels();
    const kvResult played = view_.Channels().PlayMediaItem(item, sound);
    if (sound) return played;
    if (item.type == kMediaScript) {
        const std::string path = ResolveItem(item);
        const kvResult opened = view_.OpenScript(path);
        if (opened < 0) {
            // Not a script after all: offered to the panorama path, which reports its own error.
            ReportError(("Unsupported KVScript format: " + path).substr(0, 255).c_str());
            CMediaItem panorama = item;
            panorama.type = kPanorama;
            return OpenByType(panorama);
        }
        return kOk;
    }
    if (item.type != kPanorama) return kWinNotImplemented;
    // A panorama opened by anything but the script stops the script.
    if (CScriptDocument::StopsScript(item) && view_.Controller()) view_.Controller()->StopScript();
    item.name = ResolveItem(item);
    OFSTRUCT of{};
    if (OpenFile(item.name.c_str(), &of, OF_EXIST) == HFILE_ERROR) return kMediaNotFound;
    const kvResult result = OpenContent(item);
    if (result == kOk && !(item.flags & 0x8u)) History().Add(item);
    return result;
}

kvResult CEngineInstance::OpenContent(CMediaItem& item) {
    const kvResult detected = IsContentFile(item.name.c_str());
    if (detected < 0) return detected;
    CFile file;
    if (!file.Open(item.name.c_str(), CFile::modeRead | CFile::shareDenyWrite)) {
        // Reported, and a failure (not the success the text alone would leave behind).
        ReportError("Cannot open file.");
        return kIOError;
    }
    view_.StopMedia();
    content_.Free();
    SetPathName(item.name);
    const kvResult result = content_.Load(file, OutputDepth(), 0);
    if (result == kMoreData) return result;  // a file that ends early: no notification
    if (result < 0) {
        if (result == kIOError) {
            ReportError("Error reading KUVO.");
        } else if (result == kWinOutOfMemory) {
            ReportError("Out of memory.");
        } else if (result != kLayoutRefused) {
            ReportError("Incompatible KUVO format.");
        }
        content_.Free();
        RecordShownPath("");
        view_.SetSrcImage(0);
        Notify(VN_MEDIAFAILED, item.type);
        return result;
    }
    RecordShownPath(PathName());
    document_.SetBaseFolder(item.name);
    const int shown = view_.SetSrcImage(static_cast<int>(item.flags));
    if (shown < 0) {
        Notify(VN_MEDIAFAILED, item.type);
        return shown;
    }
    Notify(VN_MEDIALOADED, item.type);
    return kOk;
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
    if (document_.CreateMediaStream(*stream) != 0) {
        if (ItemNode* node = streams_.FindNode(stream)) streams_.Remove(node);
        delete stream;
        return nullptr;
    }
    return stream;
}

int CEngineInstance::ProcessStreamBlock(CMediaStream* stream, const void* data, int length) {
    stream->buffer.Append(data, static_cast<unsigned>(length));
    if (stream->item.type == kPanorama && !stream->buffer.IsTotalKnown()) {
        // The header is parsed from a copy of the first bytes once as many as it states are
        // held (this suite writes 464), never from the buffer the worker reads.
        uint8_t front[4];
        if (stream->buffer.CopyFront(front, 4) == 4) {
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
    document_.StreamFinished(*stream);
    delete stream;
    return 1;
}

}  // namespace kuvo::viewer
