/*
 * Links documents, views, frames and templates so that opening, updating and closing run through
 * one chain. A template creates the document and then a frame; the creation context carries the
 * document to each new view, which adds itself to the document's view list. Once the document is
 * filled, the frame's initial update makes the views show it. Commands not handled by a view pass
 * to its document and then to the document's template. Lifetime hangs on the view list: when the
 * last view leaves, a document with m_bAutoDelete set closes and deletes itself, so code that
 * removes views must not count on the document afterwards.
 */
#include "mfc/DocView.h"

#include <algorithm>

#include "mfc/App.h"
#include "mfc/Frame.h"

namespace kuvo {

// --- Documents ---------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
END_MESSAGE_MAP()

CDocument::CDocument() = default;

CDocument::~CDocument() {
    // Views still showing the document lose it rather than keep a dangling pointer.
    for (CView* v : m_viewList) v->m_pDocument = nullptr;
    // Lets the template forget this document; for the single-document template this clears
    // m_pOnlyDoc, so the next open makes a new document.
    if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(const char* title) {
    m_strTitle = title ? title : "";
    for (CView* v : m_viewList)
        if (CFrameWnd* frame = v->GetParentFrame()) frame->OnUpdateFrameTitle(TRUE);
}

void CDocument::SetPathName(const char* path, BOOL addToRecent) {
    char full[MAX_PATH] = {};
    // A null path or a failed call takes the text as given, cut to MAX_PATH - 1 characters.
    if (!path || !GetFullPathNameA(path, MAX_PATH, full, nullptr))
        lstrcpynA(full, path ? path : "", MAX_PATH);
    m_strPathName = full;
    m_bEmbedded = FALSE;
    const CString name = m_strPathName;
    // For "C:\data\a.txt" the last separator is at index 7, so the title is Mid(8), "a.txt". With
    // no separator both searches give -1 and the title is the whole text.
    int cut = std::max(name.ReverseFind('\\'), name.ReverseFind('/'));
    SetTitle(name.Mid(cut + 1));
    if (addToRecent)
        if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(m_strPathName);
}

BOOL CDocument::IsModified() { return m_bModified; }

void CDocument::SetModifiedFlag(BOOL modified) { m_bModified = modified; }

// Also runs on a document being reused, so the old contents go first. The flag is cleared after
// DeleteContents, so an override that marks the document modified while emptying it still ends up
// unmodified.
BOOL CDocument::OnNewDocument() {
    DeleteContents();
    SetModifiedFlag(FALSE);
    return TRUE;
}

// The base reads nothing from the path; it only leaves an empty, unmodified document for an
// override to fill.
BOOL CDocument::OnOpenDocument(const char* path) {
    DeleteContents();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(const char* path) {
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::ReportSaveLoadException(const char* path, BOOL saving) {
    CString text;
    text.Format(saving ? "Failed to save document %s." : "Failed to open document %s.", path ? path : "");
    AfxMessageBox(text, MB_ICONEXCLAMATION);
}

void CDocument::OnCloseDocument() {
    // The frames of the views go first; the document is deleted last.
    const BOOL autoDelete = m_bAutoDelete;
    // With the flag off, removing the last view below does not enter this method again through
    // OnChangedViewList.
    m_bAutoDelete = FALSE;
    for (CView* view : std::vector<CView*>(m_viewList)) {
        // The loop runs over a copy because destroying a frame shortens the list. One frame can
        // hold several views, so a later pointer in the copy may already be dead; it is only
        // compared here, not dereferenced, until it is found in the live list.
        if (std::find(m_viewList.begin(), m_viewList.end(), view) == m_viewList.end()) continue;
        CFrameWnd* frame = view->GetParentFrame();
        if (frame && frame->m_hWnd) frame->DestroyWindow();
    }
    // Views not destroyed with a frame let go of the document here.
    for (CView* view : std::vector<CView*>(m_viewList)) RemoveView(view);
    m_bAutoDelete = autoDelete;
    // Called before the delete because a virtual call from the base destructor would no longer
    // reach an override. The delete must stay the last step.
    DeleteContents();
    if (m_bAutoDelete) delete this;
}

BOOL CDocument::SaveModified() { return TRUE; }

// Null and already listed views are ignored, so a view appears at most once and is notified once.
void CDocument::AddView(CView* view) {
    if (!view || std::find(m_viewList.begin(), m_viewList.end(), view) != m_viewList.end()) return;
    m_viewList.push_back(view);
    view->m_pDocument = this;
    OnChangedViewList();
}

// May delete this document through OnChangedViewList. The view is therefore erased and its pointer
// cleared before the notification, and callers must not use the document after the call. An
// unknown view changes nothing.
void CDocument::RemoveView(CView* view) {
    auto it = std::find(m_viewList.begin(), m_viewList.end(), view);
    if (it == m_viewList.end()) return;
    m_viewList.erase(it);
    view->m_pDocument = nullptr;
    OnChangedViewList();
}

void CDocument::OnChangedViewList() {
    // The last view gone: an automatic document goes with it (not while it closes itself).
    if (m_viewList.empty() && m_bAutoDelete) OnCloseDocument();
}

// A null sender updates every view. The copy lets OnUpdate add or remove views without breaking
// the loop, but it holds plain pointers, so OnUpdate must not delete a view still waiting its
// turn.
void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
    for (CView* v : std::vector<CView*>(m_viewList))
        if (v != sender) v->OnUpdate(sender, hint, hintObject);
}

BOOL CDocument::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CDocument::OnFileSave() {
    if (!m_strPathName.IsEmpty()) OnSaveDocument(m_strPathName);
}

void CDocument::OnFileSaveAs() { OnFileSave(); }

// The document may be deleted when this returns, so nothing may follow the close.
void CDocument::OnFileClose() {
    if (SaveModified()) OnCloseDocument();
}

// --- Views -------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_MOUSEACTIVATE()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
END_MESSAGE_MAP()

CView::CView() = default;

// Covers a view deleted while still attached, such as one whose window was never made; after
// OnFinalNcDestroy the pointer is already null.
CView::~CView() {
    if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCTA& cs) {
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW),
                                           reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    cs.style |= WS_CLIPSIBLINGS;
    return TRUE;
}

// WS_CHILD is added whatever the caller's style. A non-null context must point to a
// CCreateContext, since OnCreate casts it unchecked.
BOOL CView::Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                   UINT id, void* context) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

int CView::OnCreate(LPCREATESTRUCT cs) {
    // Returning -1 makes Windows abandon the window, so the document is joined only after the base
    // has succeeded.
    if (CWnd::OnCreate(cs) == -1) return -1;
    auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
    if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
    return 0;
}

// Clears the frame's active view while this one can still find its parent, so the frame keeps no
// pointer to a view about to be deleted.
void CView::OnDestroy() {
    if (CFrameWnd* frame = GetParentFrame())
        if (frame->GetActiveView() == this) frame->SetActiveView(nullptr, FALSE);
    CWnd::OnDestroy();
}

void CView::OnFinalNcDestroy() {
    if (m_pDocument) m_pDocument->RemoveView(this);
    CWnd::OnFinalNcDestroy();
}

// Views must be allocated with new, and nothing may touch the object after this call.
void CView::PostNcDestroy() { delete this; }

void CView::OnPaint() {
    CPaintDC dc(m_hWnd);
    OnDraw(&dc);
}

int CView::OnMouseActivate(CWnd* top, UINT hitTest, UINT message) {
    // The default handling decides first; if it refuses activation, the frame's active view stays
    // as it was.
    const int result = int(Default());
    if (result == MA_NOACTIVATE || result == MA_NOACTIVATEANDEAT) return result;
    if (CFrameWnd* frame = GetParentFrame()) frame->SetActiveView(this);
    return result;
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

// Goes through OnUpdate with no sender or hint, so a view that overrides only OnUpdate also gets
// its first fill there.
void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

// Focus already on the view or one of its children is left alone; otherwise activation would pull
// it away from the control in use.
void CView::OnActivateView(BOOL activate, CView* activeView, CView*) {
    if (activate && activeView == this && ::GetFocus() != m_hWnd && !IsChild(GetFocus())) SetFocus();
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return m_pDocument && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// --- Form views --------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CFormView, CView)

BEGIN_MESSAGE_MAP(CFormView, CView)
END_MESSAGE_MAP()

CFormView::CFormView(UINT templateId)
    : m_lpszTemplateName(MAKEINTRESOURCEA(templateId)), m_nIDHelp(templateId) {}

// Keeps the pointer, not a copy, so the name must stay valid until Create has loaded the template.
CFormView::CFormView(const char* templateName) : m_lpszTemplateName(templateName) {}

// TRUE for WM_INITDIALOG lets the dialog manager set the initial focus; FALSE for other messages
// leaves them to its default handling.
INT_PTR CALLBACK CFormView::FormProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The class and window names are ignored, as the template supplies both. WS_VISIBLE is stripped
// from it so that the form appears only once it has been placed.
BOOL CFormView::Create(const char*, const char*, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                       void* context) {
    // The template as a child without frame, the size and place of the pane.
    std::vector<BYTE> dialog = AfxLoadDialogTemplate(m_lpszTemplateName,
                                                     WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                                         DS_MODALFRAME | WS_VISIBLE | WS_BORDER | WS_DLGFRAME,
                                                     WS_CHILD | WS_CLIPSIBLINGS);
    if (dialog.empty()) return FALSE;
    auto* context_ = static_cast<CCreateContext*>(context);
    // The hook ties the window to this object while it is being created. It must enclose just this
    // one call, or another window could be taken for the form.
    AfxHookWindowCreate(this);
    HWND window =
        CreateDialogIndirectParamA(AfxGetResourceHandle(), reinterpret_cast<DLGTEMPLATE*>(dialog.data()),
                                   parent ? parent->m_hWnd : nullptr, &CFormView::FormProc, 0);
    AfxUnhookWindowCreate();
    if (!window) {
        // Creation can fail after the hook has attached the handle; the object must not keep it.
        if (m_hWnd) Detach();
        return FALSE;
    }
    // A dialog template has no control id for the dialog itself, so the pane's id is set
    // afterwards.
    SetDlgCtrlID(int(id));
    // The dialog call passes 0 instead of the context, so the document is joined here and not in
    // OnCreate.
    if (context_ && context_->m_pCurrentDoc) context_->m_pCurrentDoc->AddView(this);
    SetWindowPos(nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (style & WS_VISIBLE) ShowWindow(SW_SHOWNA);
    return TRUE;
}

// Members go into the controls first, so OnUpdate finds them filled.
void CFormView::OnInitialUpdate() {
    UpdateData(FALSE);
    CView::OnInitialUpdate();
}

BOOL CFormView::PreTranslateMessage(MSG* msg) {
    // The frame's accelerators first, then the dialog keys of the form.
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST)
        if (CFrameWnd* frame = GetParentFrame())
            if (frame->m_hAccelTable && ::TranslateAcceleratorA(frame->m_hWnd, frame->m_hAccelTable, msg))
                return TRUE;
    // TRUE means the message has already been processed and must not be dispatched again.
    return ::IsDialogMessageA(m_hWnd, msg);
}

// --- Templates ---------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                           const CRuntimeClass* viewClass)
    : m_nIDResource(resourceId), m_pDocClass(docClass), m_pFrameClass(frameClass), m_pViewClass(viewClass) {}

CDocTemplate::~CDocTemplate() = default;

// Loads once; a missing string stays empty and is tried again on the next call. Until it has
// loaded, GetDocString finds no fields.
void CDocTemplate::LoadTemplate() {
    if (m_strDocStrings.IsEmpty()) m_strDocStrings.LoadString(m_nIDResource);
}

// Skips one "\n" per index, then takes the text up to the next one or the end. In
// "App\nSheet\n\nText", docName (1) starts at 4 and ends at 9, giving "Sheet"; fileNewName (2)
// starts and ends at 10, so it is empty and returns FALSE, just like a missing field.
BOOL CDocTemplate::GetDocString(CString& text, DocStringIndex index) const {
    text.Empty();
    int start = 0;
    for (int i = 0; i < int(index); ++i) {
        const int at = m_strDocStrings.Find('\n', start);
        if (at < 0) return FALSE;
        start = at + 1;
    }
    const int end = m_strDocStrings.Find('\n', start);
    text = end < 0 ? m_strDocStrings.Mid(start) : m_strDocStrings.Mid(start, end - start);
    return !text.IsEmpty();
}

void CDocTemplate::AddDocument(CDocument* doc) { doc->m_pDocTemplate = this; }

void CDocTemplate::RemoveDocument(CDocument* doc) {
    if (doc->m_pDocTemplate == this) doc->m_pDocTemplate = nullptr;
}

// The run-time class must derive from CDocument; any other object is deleted and null returned.
// AddDocument is virtual, so a derived template records the document too.
CDocument* CDocTemplate::CreateNewDocument() {
    if (!m_pDocClass) return nullptr;
    CObject* object = m_pDocClass->CreateObject();
    auto* doc = dynamic_cast<CDocument*>(object);
    if (!doc) {
        delete object;
        return nullptr;
    }
    AddDocument(doc);
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd* other) {
    if (!m_pFrameClass) return nullptr;
    // Lives on the stack, so frames and views may use it only during LoadFrame and must not store
    // its address.
    CCreateContext context;
    context.m_pCurrentFrame = other;
    context.m_pCurrentDoc = doc;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    CObject* object = m_pFrameClass->CreateObject();
    auto* frame = dynamic_cast<CFrameWnd*>(object);
    if (!frame) {
        delete object;
        return nullptr;
    }
    // A failed creation has deleted the frame with its window already (PostNcDestroy).
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context))
        return nullptr;
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible) {
    frame->InitialUpdateFrame(doc, makeVisible);
}

void CDocTemplate::SetDefaultTitle(CDocument* doc) {
    CString title;
    if (!GetDocString(title, docName) || title.IsEmpty()) title = "Untitled";
    doc->SetTitle(title);
}

// Stops at the first document that refuses; later ones are not asked.
BOOL CDocTemplate::SaveAllModified() {
    for (CDocument* d : GetDocuments())
        if (!d->SaveModified()) return FALSE;
    return TRUE;
}

void CDocTemplate::CloseAllDocuments(BOOL) {
    // GetDocuments returns its own vector, so documents that delete themselves do not disturb the
    // loop.
    for (CDocument* d : GetDocuments()) d->OnCloseDocument();
}

CSingleDocTemplate::CSingleDocTemplate(UINT resourceId, const CRuntimeClass* docClass,
                                       const CRuntimeClass* frameClass, const CRuntimeClass* viewClass)
    : CDocTemplate(resourceId, docClass, frameClass, viewClass) {}

// A document may outlive its template; clearing its pointer keeps its destructor from calling into
// a destroyed one.
CSingleDocTemplate::~CSingleDocTemplate() {
    if (m_pOnlyDoc) m_pOnlyDoc->m_pDocTemplate = nullptr;
}

void CSingleDocTemplate::AddDocument(CDocument* doc) {
    CDocTemplate::AddDocument(doc);
    m_pOnlyDoc = doc;
}

void CSingleDocTemplate::RemoveDocument(CDocument* doc) {
    CDocTemplate::RemoveDocument(doc);
    if (m_pOnlyDoc == doc) m_pOnlyDoc = nullptr;
}

std::vector<CDocument*> CSingleDocTemplate::GetDocuments() const {
    if (m_pOnlyDoc) return {m_pOnlyDoc};
    return {};
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const char* path, BOOL makeVisible) {
    CDocument* doc = m_pOnlyDoc;
    CFrameWnd* frame = nullptr;
    bool created = false;
    if (doc) {
        // A refusal leaves the current document, frame and contents untouched.
        if (!doc->SaveModified()) return nullptr;
        if (!doc->GetViews().empty()) frame = doc->GetViews().front()->GetParentFrame();
    } else {
        doc = CreateNewDocument();
        if (!doc) return nullptr;
        created = true;
    }
    if (!frame) {
        // While the frame is made its views attach; the document must survive a failure.
        const BOOL autoDelete = doc->m_bAutoDelete;
        // If creation fails after a view has attached, that view's removal would otherwise delete
        // the document, and the code below still uses it.
        doc->m_bAutoDelete = FALSE;
        frame = CreateNewFrame(doc, nullptr);
        doc->m_bAutoDelete = autoDelete;
        if (!frame) {
            // Only a document made by this call is deleted; a reused one stays with the template.
            if (created) delete doc;
            return nullptr;
        }
        CWinApp* app = AfxGetApp();
        if (app && !app->m_pMainWnd) app->m_pMainWnd = frame;
    }
    if (!path) {
        SetDefaultTitle(doc);
        if (!doc->OnNewDocument()) {
            // Destroying the frame takes its views along, and the last one to leave deletes an
            // automatic document, so there is no delete here.
            if (created) frame->DestroyWindow();
            return nullptr;
        }
    } else {
        CWaitCursor wait;
        if (!doc->OnOpenDocument(path)) {
            if (created) frame->DestroyWindow();
            return nullptr;
        }
        // Set only after a successful open, so a failed one does not change the path or enter the
        // recent-file list.
        doc->SetPathName(path);
    }
    // Comes last so that the views' first update sees the filled document and its final title.
    InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}

}  // namespace kuvo
