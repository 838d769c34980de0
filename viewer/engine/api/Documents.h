#pragma once
// The engine's documents over the class library's document: the base document, which the view
// layers reach for the content, the error box, the view history, the colour depth the content is
// read at and the folder relative media names are resolved against, and the top document of an
// instance, which normalises its path name, offers errors to the host first and carries streamed
// loads (started by a stream, settled on timer 200 from the loader's published progress, ended
// when the host destroys the stream). The layers for hot spots, media and scripts go between the
// two (each overriding slots of the one below); the content and the opening of media items stay
// with the instance, which keeps the notifications.
#include <string>

#include "engine/ContentReader.h"
#include "engine/MediaItems.h"
#include "mfc/DocView.h"
#include "object/Result.h"

namespace kuvo::viewer {

class CEngineInstance;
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

private:
    CViewHistory history_;
    int colourDepth_ = 2;
    std::string baseFolder_;
};

class CHLSdkDoc : public COurDoc {
    DECLARE_DYNAMIC(CHLSdkDoc)
public:
    // Embedded in its instance: never deleted with its last view.
    explicit CHLSdkDoc(CEngineInstance& instance) : instance_(instance) { m_bAutoDelete = FALSE; }
    ~CHLSdkDoc() override;
    CContentReader* GetContent() override;
    kvResult OpenMediaItem(CMediaItem& item) override;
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
    void StopStreamTimer();
    void StreamFailed(int refused);
    // The first tick with the streamed image: the view takes it (29956); false when it cannot.
    bool ShowStreamedImage();

    CEngineInstance& instance_;
    int streamActive_ = 0;
    CMediaItem streamItem_;
    int streamTimer_ = 0;  // timer 200 set on the window
};

}  // namespace kuvo::viewer
