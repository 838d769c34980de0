#pragma once
// The engine's documents over the class library's document: the base document, which the view
// layers reach for the content, opens panorama files into it (the error texts, the panoramas
// shown, the folder relative media names are resolved against), starts the programs and exits
// the host permits, and keeps the error box, the view history and the colour depth the content
// is read at; and the top document of an instance, which holds the content (the threaded loader)
// and the second content of kvoLoad2, opens every media item (the host asked first, 29971 to
// 29973; sounds and scripts through the view's media and script layers), reports opened and
// failed panoramas (29957, 29958), normalises its path name, offers errors to the host first and
// carries streamed loads (started by a stream, settled on timer 200 from the loader's published
// progress, ended when the host destroys the stream). The layers for hot spots, media and
// scripts go between the two (each overriding slots of the one below); the instance keeps the
// notifications, the streams and the window.
#include <list>
#include <string>

#include "api/ContentSource.h"
#include "engine/ContentLoader.h"
#include "engine/ContentReader.h"
#include "engine/MediaItems.h"
#include "mfc/DocView.h"
#include "object/Result.h"

namespace kuvo::viewer {

class CEngineInstance;
class COurView;
struct CMediaStream;

class COurDoc : public CDocument {
    DECLARE_DYNAMIC(COurDoc)
public:
    // The loaded panorama; null for none.
    virtual CContentReader* GetContent() { return nullptr; }
    // Opens a media item by its type (the engine's result codes).
    virtual kvResult OpenMediaItem(CMediaItem& item) { return kWinFail; }
    // A task-modal warning box without owner.
    virtual void ReportError(const char* text);
    virtual CViewHistory& History() { return history_; }
    // The setting of kvoSetColorDepth: 2 (the display's), 8, 16 or 32.
    int ColourDepth() const { return colourDepth_; }
    void SetColourDepth(int depth) { colourDepth_ = depth; }
    // The depth the content is read at: the setting, or the display probe's when it is 2.
    virtual int GetColourDepth() const;
    const std::string& BaseFolder() const { return baseFolder_; }
    // The base folder becomes the folder of the path (empty without a separator).
    void SetBaseFolder(const std::string& path);
    // Records a panorama shown (an empty path for a failed load): 1 when it had been shown before.
    virtual int RecordShownPath(const std::string& path);
    // A panorama file (its resolved name) opened and loaded (LoadContent); a file that is not
    // content or cannot be opened is answered before anything changes.
    kvResult OpenContent(CMediaItem& item);
    // The panorama load from the opened file: the content read, the error texts, the panoramas
    // shown, the base folder, the view taking the content. kMoreData for a file that ends early.
    virtual kvResult LoadContent(CMediaItem& item, CFile& file);
    // A program item (started by its resolved full path) or an exit item (the host's top-level
    // window asked to close), once the host has permitted it.
    kvResult RunPermitted(CMediaItem& item);

protected:
    // The view the content is shown in (the first of the document's views); null for none.
    COurView* View() const;

private:
    std::list<std::string> shownPaths_;  // panoramas shown, the latest at the tail
    CViewHistory history_;
    int colourDepth_ = 2;
    std::string baseFolder_;
};

class CHLSdkDoc : public COurDoc {
    DECLARE_DYNAMIC(CHLSdkDoc)
public:
    // Embedded in its instance: never deleted with its last view.
    CHLSdkDoc(CEngineInstance& instance, int paletteMode, int usePalette);
    ~CHLSdkDoc() override;
    CContentReader* GetContent() override { return &content_; }
    CContentLoader& Content() { return content_; }
    const CContentLoader& Content() const { return content_; }
    // Every media item's open: 29971, the open by type, 29972 and one retry, 29973.
    kvResult OpenMediaItem(CMediaItem& item) override;
    // The panorama load and its notification: 29957, or 29958 for a failure (none for a file
    // that ends early).
    kvResult LoadContent(CMediaItem& item, CFile& file) override;
    // The media layer's first visit and the script layer's record follow the list.
    int RecordShownPath(const std::string& path) override;
    // The second content (odd rows of the sphere renderer) read from a file at once: 0 or above
    // success.
    kvResult LoadSecondContent(const CMediaItem& item);
    // Lets go of both contents (the instance ends).
    void FreeContents();
    // 29987 with the text (at most 255 characters); unless the host answers non-zero, a
    // task-modal warning box shows the buffer's text as the host left it.
    void ReportError(const char* text) override;
    // The path normalised (URL and drive forms) as the class library's path name.
    void SetPathName(const char* path, BOOL addToRecent = TRUE) override;

    // --- streamed loads of panoramas (type 1) and pictures (type 2)
    // The stream's start: 0 (accepted).
    int CreateMediaStream(CMediaStream& stream);
    // After each block: 1 while the data are accepted.
    int StreamBlock(CMediaStream& stream);
    // The host destroys the stream: a load still read is cut short, one that ended after the
    // last tick is settled; 1 for panoramas and pictures, else 0.
    int StreamFinished(CMediaStream& stream);
    // Timer 200: settles the load from the worker's published progress (never suspending it).
    void OnStreamTimer();

private:
    // The open by the item's type: sounds, scripts, panoramas.
    kvResult OpenByType(CMediaItem& item);
    void StopStreamTimer();
    void StreamFailed(int refused);
    // The first tick with the streamed image: the view takes it (29956); false when it cannot.
    bool ShowStreamedImage();

    CEngineInstance& instance_;
    CContentLoader content_;
    CContentLoader secondContent_;
    CContentSource secondSource_{secondContent_};
    int streamActive_ = 0;
    CMediaItem streamItem_;
    int streamTimer_ = 0;  // timer 200 set on the window
};

}  // namespace kuvo::viewer
