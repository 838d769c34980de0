#pragma once
// The engine's documents over the class library's document: the base document, which the view
// layers reach for the content, the error box, the view history and opening media items, and the
// top document of an instance. The layers for hot spots, media and scripts go between the two
// (each overriding slots of the one below); the top document hands its slots to the instance,
// which keeps the content, the streams and the notifications.
#include "engine/ContentReader.h"
#include "engine/MediaItems.h"
#include "mfc/DocView.h"
#include "object/Result.h"

namespace kuvo::viewer {

class CEngineInstance;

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

private:
    CViewHistory history_;
};

class CHLSdkDoc : public COurDoc {
    DECLARE_DYNAMIC(CHLSdkDoc)
public:
    // Embedded in its instance: never deleted with its last view.
    explicit CHLSdkDoc(CEngineInstance& instance) : instance_(instance) { m_bAutoDelete = FALSE; }
    CContentReader* GetContent() override;
    kvResult OpenMediaItem(CMediaItem& item) override;
    void ReportError(const char* text) override;
    CViewHistory& History() override;

private:
    CEngineInstance& instance_;
};

}  // namespace kuvo::viewer
