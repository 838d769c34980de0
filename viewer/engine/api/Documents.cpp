#include "api/Documents.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "api/Instance.h"
#include "engine/Dib.h"
#include "engine/MediaNames.h"
#include "mfc/App.h"

namespace kuvo::viewer {

namespace {

constexpr UINT_PTR kStreamTimer = 200;
constexpr UINT kStreamTimerPeriod = 2000;

// Media types the document streams.
constexpr int kPanorama = 1;
constexpr int kPicture = 2;

bool Streamed(const CMediaItem& item) { return item.type == kPanorama || item.type == kPicture; }

}  // namespace

IMPLEMENT_DYNAMIC(COurDoc, CDocument)
IMPLEMENT_DYNAMIC(CHLSdkDoc, COurDoc)

// ---- the base document ----

void COurDoc::ReportError(const char* text) {
    MessageBoxA(nullptr, text, nullptr, MB_TASKMODAL | MB_ICONWARNING | MB_OK);
}

int COurDoc::GetColourDepth() const { return colourDepth_ != 2 ? colourDepth_ : DisplayDepth(); }

void COurDoc::SetBaseFolder(const std::string& path) { baseFolder_ = FolderOf(path); }

// ---- the top document ----

CHLSdkDoc::~CHLSdkDoc() { StopStreamTimer(); }

CContentReader* CHLSdkDoc::GetContent() { return &instance_.Content(); }

kvResult CHLSdkDoc::OpenMediaItem(CMediaItem& item) { return instance_.OpenMediaItem(item); }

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
    CContentLoader& content = instance_.Content();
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
    if (item.type == kPicture) content.PresetPicture(0xFFFFFFFFu);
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
    CContentLoader& content = instance_.Content();
    if (streamItem_.type == kPicture) {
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
        ReportError("Out of memory.");
    }
    if (HWND window = instance_.Window()) SendMessageA(window, WM_PAINT, 0, 0);
    if (shown < 0) {
        SetPathName("File", FALSE);
        instance_.Notify(VN_MEDIAFAILED, streamItem_.type);
        return false;
    }
    return true;
}

void CHLSdkDoc::OnStreamTimer() {
    CContentLoader& content = instance_.Content();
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
    CContentLoader& content = instance_.Content();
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
