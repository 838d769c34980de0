#pragma once
// The viewer's document and view. The view is the window the engine instance is attached to:
// it answers the engine's notices (keeping the title, the recent-file list and the hot-spot
// targets in step with what the engine shows), runs the menu commands on the engine and prints.
#include <string>

#include "ViewerRules.h"
#include "api/KvoView.h"
#include "mfc/DocView.h"

namespace kuvo::standalone {

class PrintTarget;

class CRunnerDoc : public CDocument {
    DECLARE_DYNCREATE(CRunnerDoc)
public:
    BOOL OnOpenDocument(const char* path) override;
    class CRunnerView* GetViewerView() const;
};

class CRunnerView : public CView {
    DECLARE_DYNCREATE(CRunnerView)
public:
    CRunnerView();
    ~CRunnerView() override;

    CRunnerDoc* GetDocument() const { return static_cast<CRunnerDoc*>(m_pDocument); }
    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
    void OnDraw(CDC*) override {}

    void SetLoadedFile(const char* path);
    // A load that failed: the trail, the title and the recent files as they were before it.
    void RevertAfterFailedLoad(const FileTrail& before, const char* failed);

    // Where prints go (the printer the user picks, unless a test put a target of its own here).
    static void SetPrintTarget(PrintTarget* target);

    int OnCreate(LPCREATESTRUCT cs);
    void OnDestroy();
    int OnMouseActivate(CWnd* top, UINT hitTest, UINT message);

    // The engine's notices (lParam as the engine sends it); each answers 0 unless noted.
    LRESULT OnContextMenuNotice(WPARAM, LPARAM record);
    // A program or the viewer's exit runs only once the user agreed (answered with the engine's
    // "permitted" value); panoramas and pictures keep their target state for OnInitView.
    LRESULT OnPreOpenMedia(WPARAM, LPARAM media);
    LRESULT OnMediaNotFound(WPARAM, LPARAM media);
    LRESULT OnPostOpenMedia(WPARAM, LPARAM media);
    LRESULT OnInitView(WPARAM, LPARAM view);
    LRESULT OnMediaFailed(WPARAM, LPARAM type);
    LRESULT OnNavSpeedChange(WPARAM, LPARAM speed);

    void OnKuvoInfo();
    void OnUpdateKuvoInfo(CCmdUI* ui);
    void OnShowTargets();
    void OnUpdateShowTargets(CCmdUI* ui);
    void OnDisableHotSpots();
    void OnUpdateDisableHotSpots(CCmdUI* ui);
    void OnResumeScript();
    void OnUpdateResumeScript(CCmdUI* ui);
    void OnRewindScript();
    void OnUpdateRewindScript(CCmdUI* ui);
    void OnBackgroundMusic();
    void OnUpdateBackgroundMusic(CCmdUI* ui);
    void OnUpdatePrint(CCmdUI* ui);
    void OnFullScreen();
    void OnContextOpen();
    void OnContextExit();
    void OnPrint3x4();
    void OnPrintFullSize();

    KVOHANDLE engine = nullptr;
    KVOHANDLE printEngine = nullptr;
    FileTrail files;  // the loaded, current and previous files
    int navigationSpeed = 50;
    int savedTargetState = 0;
    kvoMediaInfo missingMedia{};

protected:
    DECLARE_MESSAGE_MAP()
};

// The initialization file of the navigation speed (a bare name: the system's folder for
// initialization files holds it).
extern const char* const kSpeedFile;
extern const char* const kSpeedSection;
extern const char* const kSpeedKey;

}  // namespace kuvo::standalone
