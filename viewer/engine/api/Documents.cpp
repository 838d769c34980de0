#include "api/Documents.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "api/Instance.h"
#include "engine/ContentHeader.h"
#include "engine/Dib.h"
#include "engine/MediaNames.h"
#include "engine/Script.h"
#include "engine/ScriptDocument.h"
#include "mfc/App.h"

namespace kuvo::viewer {

namespace {

constexpr UINT_PTR kStreamTimer = 200;
constexpr UINT kStreamTimerPeriod = 2000;

bool Streamed(const CMediaItem& item) { return item.type == kMediaPanorama || item.type == kMediaImage; }

}  // namespace

IMPLEMENT_DYNAMIC(COurDoc, CDocument)
IMPLEMENT_DYNAMIC(CHLSdkDoc, COurDoc)

// ---- the base document ----

void COurDoc::ReportError(const char* text) {
    MessageBoxA(nullptr, text, nullptr, MB_TASKMODAL | MB_ICONWARNING | MB_OK);
}

int COurDoc::GetColourDepth() const { return colourDepth_ != 2 ? colourDepth_ : DisplayDepth(); }

void COurDoc::SetBaseFolder(const std::string& path) { baseFolder_ = FolderOf(path); }

COurView* COurDoc::View() const {
    const std::vector<CView*>& views = GetViews();
    return views.empty() ? nullptr : static_cast<COurView*>(views.front());
}

int COurDoc::RecordShownPath(const std::string& path) {
    // A failed load's empty entry goes at the next record.
    if (!shownPaths_.empty() && shownPaths_.back().empty()) shownPaths_.pop_back();
    const auto at = std::find(shownPaths_.begin(), shownPaths_.end(), path);
    const int shownBefore = at != shownPaths_.end() ? 1 : 0;
    if (shownBefore) shownPaths_.erase(at);
    shownPaths_.push_back(path);
    return shownBefore;
}

kvResult COurDoc::OpenContent(CMediaItem& item) {
    CContentReader* content = GetContent();
    COurView* view = View();
    if (!content || !view) return kWinFail;
    const kvResult detected = IsContentFile(item.name.c_str());
    if (detected < 0) return detected;
    CFile file;
    if (!file.Open(item.name.c_str(), CFile::modeRead | CFile::shareDenyWrite)) {
        // Reported, and a failure (not the success the text alone would leave behind).
        ReportError("Cannot open file.");
        return kIOError;
    }
    view->StopMedia();
    content->Free();
    SetPathName(item.name.c_str(), FALSE);
    return LoadContent(item, file);
}

kvResult COurDoc::LoadContent(CMediaItem& item, CFile& file) {
    CContentReader& content = *GetContent();
    COurView& view = *View();
    const kvResult result = content.Load(file, GetColourDepth(), 0);
    if (result == kMoreData) return result;  // a file that ends early
    if (result < 0) {
        if (result == kIOError) {
            ReportError("Error reading KUVO.");
        } else if (result == kWinOutOfMemory) {
            ReportError("Out of memory.");
        } else if (result != kLayoutRefused) {
            ReportError("Incompatible KUVO format.");
        }
        content.Free();
        RecordShownPath("");
        view.SetSrcImage(0);
        return result;
    }
    RecordShownPath(GetPathName().GetString());
    SetBaseFolder(item.name);
    const int shown = view.SetSrcImage(static_cast<int>(item.flags));
    if (shown == kLayoutRefused) {
        // Content the renderer cannot draw ends as content the reader refuses: no text, the
        // content emptied, kvoLoad's -22.
        content.Free();
        RecordShownPath("");
        view.SetSrcImage(0);
    }
    return shown < 0 ? shown : kOk;
}

kvResult COurDoc::RunPermitted(CMediaItem& item) {
    COurView* view = View();
    HWND window = view ? view->m_hWnd : nullptr;
    if (item.type == kMediaExit) {
        HWND top = window ? GetAncestor(window, GA_ROOT) : nullptr;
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

// ---- the top document ----

CHLSdkDoc::CHLSdkDoc(CEngineInstance& instance, int paletteMode, int usePalette)
    : instance_(instance), content_(paletteMode, usePalette), secondContent_(1, usePalette) {
    // Embedded in its instance: never deleted with its last view.
    m_bAutoDelete = FALSE;
}

CHLSdkDoc::~CHLSdkDoc() { StopStreamTimer(); }

void CHLSdkDoc::FreeContents() {
    content_.Free();
    secondContent_.Free();
}

kvResult CHLSdkDoc::OpenMediaItem(CMediaItem& item) {
    kvoMediaInfo record;
    ToMediaInfo(item, record);
    const LRESULT taken = instance_.Notify(VN_PREOPENMEDIA, reinterpret_cast<LPARAM>(&record));
    item = FromMediaInfo(record);
    if (taken == 1) return kOk;
    // Content never starts a program or closes the host unless the host permits it, which it
    // can only do with 29971 switched on.
    if (item.type == kMediaProgram || item.type == kMediaExit) {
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
        const LRESULT handled = instance_.Notify(VN_MEDIANOTFOUND, reinterpret_cast<LPARAM>(&record));
        item = FromMediaInfo(record);
        if (handled != 0) return kOk;
        if (item.name != before) result = OpenByType(item);
    }
    ToMediaInfo(item, record);
    instance_.Notify(VN_POSTOPENMEDIA, reinterpret_cast<LPARAM>(&record));
    item = FromMediaInfo(record);
    return result;
}

kvResult CHLSdkDoc::OpenByType(CMediaItem& item) {
    if (item.type == 0 || item.type == 24) return kOk;
    CHLSdkView& view = instance_.View();
    // A sound or a script names a file, which must exist: a missing one is the host's to find
    // (29972).
    if (item.type == kMediaWave || item.type == kMediaMidi || item.type == kMediaVox ||
        item.type == kMediaScript) {
        OFSTRUCT of{};
        if (OpenFile(instance_.ResolveItem(item).c_str(), &of, OF_EXIST) == HFILE_ERROR)
            return kMediaNotFound;
    }
    bool sound = false;
    view.ReadyChannels();
    const kvResult played = view.Channels().PlayMediaItem(item, sound);
    if (sound) return played;
    if (item.type == kMediaScript) {
        const std::string path = instance_.ResolveItem(item);
        const kvResult opened = view.OpenScript(path);
        if (opened < 0) {
            // Not a script after all: offered to the panorama path, which reports its own error.
            ReportError(("Unsupported KVScript format: " + path).substr(0, 255).c_str());
            CMediaItem panorama = item;
            panorama.type = kMediaPanorama;
            return OpenByType(panorama);
        }
        return kOk;
    }
    if (item.type != kMediaPanorama) return kWinNotImplemented;
    // A panorama opened by anything but the script stops the script.
    if (CScriptDocument::StopsScript(item) && view.Controller()) view.Controller()->StopScript();
    item.name = instance_.ResolveItem(item);
    OFSTRUCT of{};
    if (OpenFile(item.name.c_str(), &of, OF_EXIST) == HFILE_ERROR) return kMediaNotFound;
    const kvResult result = OpenContent(item);
    if (result == kOk && !(item.flags & 0x8u)) History().Add(item);
    return result;
}

kvResult CHLSdkDoc::LoadContent(CMediaItem& item, CFile& file) {
    const kvResult result = COurDoc::LoadContent(item, file);
    if (result == kMoreData) return result;  // no notification
    instance_.Notify(result < 0 ? VN_MEDIAFAILED : VN_MEDIALOADED, item.type);
    return result;
}

int CHLSdkDoc::RecordShownPath(const std::string& path) {
    const int shownBefore = COurDoc::RecordShownPath(path);
    // The media layer: sounds marked O play when the panorama is shown for the first time; the
    // script layer keeps the first visits of the paths shown under a script.
    CHLSdkView& view = instance_.View();
    int& firstVisit = view.Channels().firstVisit;
    const int previous = firstVisit;
    firstVisit = shownBefore ? 0 : 1;
    return view.ScriptDoc().RecordShownPath(path, shownBefore, previous, firstVisit);
}

kvResult CHLSdkDoc::LoadSecondContent(const CMediaItem& item) {
    const kvResult detected = IsContentFile(item.name.c_str());
    if (detected < 0) return detected;
    CFile file;
    if (!file.Open(item.name.c_str(), CFile::modeRead | CFile::shareDenyWrite)) return kIOError;
    CHLSdkView& view = instance_.View();
    view.GetRenderer()->SetSecondContent(nullptr);
    secondContent_.Free();
    const kvResult result = secondContent_.Load(file, GetColourDepth(), (item.flags & 1u) ? 0 : 1);
    if (result < 0 || secondContent_.IsEmpty()) {
        secondContent_.Free();
        return result < 0 ? result : kWinFail;
    }
    secondSource_.Refresh();
    view.GetRenderer()->SetSecondContent(&secondSource_);
    if (HWND window = instance_.Window()) SendMessageA(window, WM_VIEWREDRAWNOW, 0, 0);
    return result;
}

void CHLSdkDoc::ReportError(const char* text) {
    char buffer[256] = {};
    std::strncpy(buffer, text, sizeof(buffer) - 1);
    if (instance_.Notify(VN_ERRORMESSAGE, reinterpret_cast<LPARAM>(buffer)) != 0) return;
    buffer[sizeof(buffer) - 1] = 0;
    MessageBoxA(nullptr, buffer, nullptr, MB_TASKMODAL | MB_ICONWARNING | MB_OK);
}

void CHLSdkDoc::SetPathName(const char* path, BOOL addToRecent) {
    // The class library's path name without its full-path step, which would make a URL a file.
    m_strPathName = NormalisePathName(path ? path : "").c_str();
    m_bEmbedded = FALSE;
    const CString name = m_strPathName;
    SetTitle(name.Mid(std::max(name.ReverseFind('\\'), name.ReverseFind('/')) + 1));
    if (addToRecent)
        if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(m_strPathName);
}

void CHLSdkDoc::StopStreamTimer() {
    HWND window = instance_.Window();
    if (streamTimer_ && window) KillTimer(window, kStreamTimer);
    streamTimer_ = 0;
}

int CHLSdkDoc::CreateMediaStream(CMediaStream& stream) {
    const CMediaItem& item = stream.item;
    if (!Streamed(item)) return 0;
    CHLSdkView& view = instance_.View();
    CContentLoader& content = content_;
    if (!(item.flags & 0x4u) && view.Controller()) view.Controller()->StopScript();
    SetPathName(item.name.c_str(), FALSE);
    stream.depth = GetColourDepth();
    // A streamed load still under way is settled first (the image is replaced below); one that
    // has ended meanwhile needs its timer no more.
    if (content.WorkerExitCode() == kWorkerRunning) StreamFinished(stream);
    StopStreamTimer();
    view.StopMedia();
    content.Free();
    view.StopChannels(0);
    view.StopChannels(0x20000);
    if (item.type == kMediaImage) content.PresetPicture(0xFFFFFFFFu);
    content.StartWorker(&stream.buffer, stream.depth, (item.flags & 1u) ? 0 : 1);
    streamActive_ = 1;
    streamItem_ = item;
    HWND window = instance_.Window();
    if (window && SetTimer(window, kStreamTimer, kStreamTimerPeriod, nullptr)) streamTimer_ = 1;
    return 0;
}

int CHLSdkDoc::StreamBlock(CMediaStream& stream) { return Streamed(stream.item) ? 1 : 0; }

void CHLSdkDoc::StreamFailed(int refused) {
    streamActive_ = 0;
    StopStreamTimer();
    SetPathName("File", FALSE);
    instance_.Notify(refused ? VN_LOADABORTED : VN_MEDIAFAILED, streamItem_.type);
}

bool CHLSdkDoc::ShowStreamedImage() {
    CContentLoader& content = content_;
    if (streamItem_.type == kMediaImage) {
        // A picture's focal value and origin come from its size.
        CDib::Guard hold(&content);
        const int m = std::min(content.GetWidth(), content.GetHeight());
        const double focal = std::trunc(m * 0.5 - 1.0);
        content.GetContentHeader().radius = static_cast<uint32_t>(std::max(focal, 0.0));
        content.SetFocal(focal);
        CPointD centre;
        content.GetCentre(centre);
        content.SetOriginPoint(centre);
    }
    const int shown = instance_.View().SetSrcImage(static_cast<int>(streamItem_.flags));
    if (shown < 0) {
        content.StopWorker();
        StopStreamTimer();
        // Content the renderer cannot draw ends as content the reader refuses (29993, no text,
        // the image emptied); any other failure is the back buffer's.
        if (shown == kLayoutRefused)
            content.Free();
        else
            ReportError("Out of memory.");
    }
    if (HWND window = instance_.Window()) SendMessageA(window, WM_PAINT, 0, 0);
    if (shown < 0) {
        SetPathName("File", FALSE);
        instance_.Notify(shown == kLayoutRefused ? VN_LOADABORTED : VN_MEDIAFAILED, streamItem_.type);
        return false;
    }
    return true;
}

void CHLSdkDoc::OnStreamTimer() {
    CContentLoader& content = content_;
    const LoaderProgress progress = content.GetProgress();
    if (!progress.hasWorker) {
        // No streamed load is pending (it was settled, or the content was closed or replaced
        // meanwhile): the timer has nothing to settle.
        streamActive_ = 0;
        StopStreamTimer();
        return;
    }
    const bool ended = progress.exitCode != kWorkerRunning;
    if (ended && progress.imagePending) {
        StreamFailed(progress.refused);
        return;
    }
    if (progress.imagePending) return;
    if (streamActive_ == 1) {
        streamActive_ = 0;
        if (streamItem_.flags & 0x400u) instance_.targetState = 1;
        SetBaseFolder(streamItem_.name);
        if (!ShowStreamedImage()) return;
    } else if (instance_.View().CanRefine() && instance_.Window()) {
        SendMessageA(instance_.Window(), WM_VIEWREDRAWNOW, 0, 0);
    }
    if (ended) {
        content.DeleteWorker();
        StopStreamTimer();
        if (!(streamItem_.flags & 0x8u)) History().Add(streamItem_);
        instance_.Notify(VN_MEDIALOADED, streamItem_.type);
    }
}

int CHLSdkDoc::StreamFinished(CMediaStream& stream) {
    const CMediaItem& item = stream.item;
    if (!Streamed(item)) return 0;
    CContentLoader& content = content_;
    if (content.WorkerExitCode() == kWorkerRunning) {
        StopStreamTimer();
        if (streamActive_ == 1) {
            SetPathName("File", FALSE);
            instance_.Notify(VN_MEDIAFAILED, item.type);
            instance_.View().SetSrcImage(0);
        } else {
            instance_.Notify(VN_MEDIALOADED, item.type);
            if (!(item.flags & 0x8u)) History().Add(item);
        }
        streamActive_ = 0;
    } else if (streamTimer_) {
        // The worker ended after the last tick: the load is settled now (its image shown, the
        // host told) rather than left to a timer that would run on with nothing pending.
        OnStreamTimer();
        StopStreamTimer();
    }
    // The end of the stream: the worker stops and the image keeps what arrived.
    content.EndDecode();
    return 1;
}

}  // namespace kuvo::viewer
