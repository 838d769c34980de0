#pragma once
// The engine instance of one host window and the process-wide list of instances.
//
// This is the window-free half of the instance: the instance record that is the host's handle,
// the subclass procedure on the host window (it notices WM_DESTROY and detaches the instance,
// and settles streamed loads on timer 200), the host notifications with their table, the
// content (the threaded content loader), the media streams, the document's opening of media
// items and the view's settings as the interface sets and reads them. Drawing, input, scripts,
// sounds and the view's own windows belong to the document and view layers.
#include <windows.h>

#include <memory>
#include <string>

#include "api/KvoView.h"
#include "engine/ContentLoader.h"
#include "engine/ItemList.h"
#include "engine/LockedMemFile.h"
#include "engine/MediaItems.h"

namespace kuvo::viewer {

// A media item pushed by the host block by block.
struct CMediaStream {
    CMediaItem item;
    int depth = 0;
    CLockedMemFile buffer;
};

class CEngineInstance {
public:
    CEngineInstance(HWND window, int paletteMode, int usePalette, int backgroundPalette);
    ~CEngineInstance();
    CEngineInstance(const CEngineInstance&) = delete;
    CEngineInstance& operator=(const CEngineInstance&) = delete;

    HWND Window() const { return window_; }

    // --- instance operations
    int Load(const char* path, int vital);
    void Close();
    int IsLoaded() const;
    CMediaStream* CreateMediaStream(const CMediaItem& item);
    int DestroyMediaStream(CMediaStream* stream);
    int ProcessStreamBlock(CMediaStream* stream, const void* data, int length);
    int OwnsStream(const void* stream) const;

    // --- the document
    // Every media item's open: 29971, the open, 29972 and one retry, 29973.
    kvResult OpenMediaItem(CMediaItem& item);
    // Timer 200 while a streamed load runs: settles the load from the worker's published
    // progress (never suspending it).
    void OnStreamTimer();
    CContentLoader& Content() { return content_; }
    CViewHistory& History() { return history_; }
    const std::string& BaseFolder() const { return baseFolder_; }
    const std::string& PathName() const { return pathName_; }
    void SetPathName(const std::string& path);
    // 29987 with the text (at most 255 characters); unless the host answers non-zero, a
    // task-modal warning box shows the buffer's text as the host left it.
    void ReportError(const char* text) const;
    int ColourDepth() const { return colourDepth_; }
    void SetColourDepth(int depth) { colourDepth_ = depth; }
    // The depth the content is read at: the setting, or the display's when it is 2.
    int OutputDepth() const;

    // --- notifications
    // The sending rule: off in the table, nothing (0); else the host's answer within 25 ms (a
    // time-out or a failed send counts as 0).
    LRESULT Notify(UINT message, LPARAM lParam) const;
    void SetNotification(UINT message, int enable);
    int NotificationEntry(UINT message) const;

    // --- the view's settings as the interface sees them
    void SetView(const kvoPTRZ& view);  // through 29959 and 29960
    kvoPTRZ view{0, 0, 0, 1.0};
    kvoPTRZ defaultView{0, 0, 0, 1.0};
    int navigationSpeed = 5;
    int limits[3] = {1, 1, 1};
    int hotSpotsDisabled = 0;
    int targetState = 0;
    int uiMethod = 0;
    int interactState = 1;
    int popupLabelEnable = 1;
    int muted = 0;
    int filter = 0;
    int directDraw = 1;
    HWND drawWindow = nullptr;
    RECT windowRect{};
    int hasWindowRect = 0;
    CMediaItem idleItem;
    int idleTime = -1;

private:
    kvResult OpenItem(CMediaItem& item);
    // A program item (started) or an exit item (the host's top-level window asked to close).
    kvResult RunPermitted(CMediaItem& item);
    kvResult OpenContent(CMediaItem& item);
    void StreamFailed(int refused);

    HWND window_;
    CContentLoader content_;
    CItemList streams_;  // of owned CMediaStream
    CViewHistory history_;
    int notifications_[VN_LAST - VN_FIRST + 1] = {};
    std::string baseFolder_;
    std::string pathName_;
    int colourDepth_ = 2;
    int streamActive_ = 0;
    CMediaItem streamItem_;
    int streamTimer_ = 0;
};

// The instance record: the handle a host holds.
struct InstanceRecord {
    std::unique_ptr<CEngineInstance> instance;
    HWND window = nullptr;
    WNDPROC previous = nullptr;
};

// The process-wide list of records, in attach order (used on the host thread only).
CItemList& Instances();
InstanceRecord* FindRecord(const void* handle);
InstanceRecord* FindRecordByWindow(HWND window);
// Creates the instance, subclasses the window and appends the record: the engine's result code.
int AttachInstance(HWND window, int paletteMode, int usePalette, int backgroundPalette, KVOHANDLE* handle);
// Takes the record out of the list, restores the window's procedure, destroys the instance.
void DetachInstance(InstanceRecord* record);

// Media item and interface record.
void ToMediaInfo(const CMediaItem& item, kvoMediaInfo& info);
CMediaItem FromMediaInfo(const kvoMediaInfo& info);
// A hot spot as the interface carries it; cutAtSemicolon drops the name from its first ";".
void ToHotSpotInfo(const CHotSpot& hot, kvoHotSpotInfo& info, bool cutAtSemicolon);
void ToContentInfo(const ContentHeader& header, kvoContentInfo& info);
void ToFormatInfo(const ContentHeader& header, kvoFormatInfo& info);

}  // namespace kuvo::viewer
