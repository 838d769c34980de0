#pragma once
// The document and the image view of Scenewright's single-document template. Neither holds scene
// data: the document routes Save to the application, and the image view gives its window to the
// Workspace, whose scene preview paints it (the view never paints).
#include "mfc/DocView.h"

namespace kuvo {

class CSpherecraftDoc : public CDocument {
    DECLARE_DYNCREATE(CSpherecraftDoc)
public:
    BOOL OnNewDocument() override { return CDocument::OnNewDocument(); }
    // Nothing sets the flag, so the class library never offers to save the document.
    BOOL IsModified() override { return m_bModified; }
    void SetModifiedFlag(BOOL modified = TRUE) override { m_bModified = modified; }

    void OnFileSave();
    void OnUpdateFileSave(CCmdUI* ui);
    DECLARE_MESSAGE_MAP()
};

class CImageView : public CView {
    DECLARE_DYNCREATE(CImageView)
public:
    void OnDraw(CDC*) override {}
    void OnInitialUpdate() override;

    void OnPaint() { Default(); }
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnSize(UINT type, int cx, int cy);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
