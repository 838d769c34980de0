#pragma once
// The engine instance of one host window and the process-wide list of instances.
//
// The instance record that is the host's handle, the subclass procedure on the host window (it
// notices WM_DESTROY and detaches the instance, and hands timer 200 to the document), the host
// notifications with their table and the media streams (the document carries their loads). The
// top document and view (Documents.h, SdkView.h) live in the instance: the document holds the
// content and opens media items, the view takes the host window over and draws the content there.
#include <windows.h>

#include <list>
#include <memory>
#include <string>

#include "api/ContentSource.h"
#include "api/Documents.h"
#include "api/KvoView.h"
#include "api/SdkView.h"
#include "engine/ContentLoader.h"
#include "engine/HostLayer.h"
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

class CEngineInstance : public HostNotifier, public ViewServices {
public:
    CEngineInstance(HWND window, int paletteMode, int usePalette, int backgroundPalette);
    ~CEngineInstance();
    CEngineInstance(const CEngineInstance&) = delete;
    CEngineInstance& operator=(const CEngineInstance&) = delete;

    HWND Window() const { return window_; }

    // --- instance operations
    int Load(const char* path, int vital);
    // The second content (odd rows of the sphere renderer) read from a file at once: 0 or above
    // success.
    kvResult Load2(const char* path, int vital);
    // The hot spot under a window point (the interaction layers find it): 1 and the record filled,
    // or 0.
    int HitTest(int x, int y, kvoHotSpotInfo& info);
    void Close();
    int IsLoaded() const;
    CMediaStream* CreateMediaStream(const CMediaItem& item);
    int DestroyMediaStream(CMediaStream* stream);
    int ProcessStreamBlock(CMediaStream* stream, const void* data, int length);
    int OwnsStream(const void* stream) const;

    // --- the document
    // Every media item's open (the document's): 29971, the open, 29972 and one retry, 29973.
    kvResult OpenMediaItem(CMediaItem& item) { return document_.OpenMediaItem(item); }
    // Timer 200 while a streamed load runs (the document settles it).
    void OnStreamTimer() { document_.OnStreamTimer(); }
    CContentLoader& Content() { return document_.Content(); }
    const CContentLoader& Content() const { return document_.Content(); }
    CHLSdkDoc& Document() { return document_; }
    CViewHistory& History() { return document_.History(); }
    const std::string& BaseFolder() const { return document_.BaseFolder(); }
    std::string PathName() const { return document_.GetPathName().GetString(); }
    void SetPathName(const std::string& path) { document_.SetPathName(path.c_str(), FALSE); }
    // Records a panorama shown (an empty path for a failed load), the document's list; the view's
    // first-visit flag follows, as the script document keeps it under a script.
    int RecordShownPath(const std::string& path) { return document_.RecordShownPath(path); }
    // The document's report: the host first (29987), else a message box.
    void ReportError(const char* text) const { document_.ReportError(text); }
    int ColourDepth() const { return document_.ColourDepth(); }
    void SetColourDepth(int depth) { document_.SetColourDepth(depth); }
    // The depth the content is read at: the setting, or the display probe's when it is 2.
    int OutputDepth() const { return document_.GetColourDepth(); }

    // --- notifications
    // The sending rule: off in the table, nothing (0); else the host's answer within 25 ms (a
    // time-out or a failed send counts as 0).
    LRESULT Notify(UINT message, LPARAM lParam) const override;
    void SetNotification(UINT message, int enable);
    int NotificationEntry(UINT message) const;

    // --- what the view layers ask of the instance
    LRESULT NotifyHost(UINT message, LPARAM lParam) const override { return Notify(message, lParam); }
    kvResult OpenItem(CMediaItem& item) override { return OpenMediaItem(item); }
    void ReportText(const char* text) const override { ReportError(text); }
    CItemList* ContentHotSpots() override { return &Content().GetHotSpots(); }
    CViewHistory& ViewHistory() override { return History(); }
    std::string ResolveItem(const CMediaItem& item) override;

    // --- the view and the settings the interface keeps
    CHLSdkView& View() { return view_; }
    int IsAttached() const { return attached_; }
    int navigationSpeed = 5;
    int hotSpotsDisabled = 0;
    int targetState = 0;
    int uiMethod = 0;
    int interactState = 1;
    int popupLabelEnable = 1;
    int muted = 0;
    int filter = 0;
    CMediaItem idleItem;
    int idleTime = -1;

private:
    HWND window_;
    // Reporting an error is the document's, and the instance reports from const operations too.
    mutable CHLSdkDoc document_;
    CHLSdkView view_{*this};
    int attached_ = 0;
    CItemList streams_;  // of owned CMediaStream
    int notifications_[VN_LAST - VN_FIRST + 1] = {};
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

// Interface records (the media item's converters are the host layer's).
// A hot spot as the interface carries it; cutAtSemicolon drops the name from its first ";".
void ToHotSpotInfo(const CHotSpot& hot, kvoHotSpotInfo& info, bool cutAtSemicolon);
void ToContentInfo(const ContentHeader& header, kvoContentInfo& info);
void ToFormatInfo(const ContentHeader& header, kvoFormatInfo& info);

}  // namespace kuvo::viewer
