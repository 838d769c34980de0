#pragma once
// The application object of Scenewright: starts the program (display check, splash, temp folder,
// settings, Workspace, idle picture, document template, main frame, notification sink, preferred
// plug-ins), holds what every command needs (Workspace, settings, resource data file, current
// paint tool) and ends the program. The splash window and the About window are here too.
#include <windows.h>

#include <memory>

#include "basic/graphic/BufferPixmap.h"
#include "basic/simple/String.h"
#include "data/ResourceFile.h"
#include "data/Settings.h"
#include "mfc/App.h"
#include "ui/FrameSink.h"

namespace kuvo {

class Workspace;
class CMainFrame;

// A small topmost window showing one pixmap; it closes on its first timer tick or click and can
// run modally. The object stays and may be shown again.
class CSplashWnd : public CWnd {
public:
    static constexpr UINT_PTR kTimer = 1;

    explicit CSplashWnd(const String& caption);
    ~CSplashWnd() override;

    // Shows the pixmap (borrowed) centred on the owner or, without one, on the screen; with the
    // modal flag it returns only after the window has closed. The window creation's result.
    BOOL Show(const Pixmap* pixmap, UINT timeout, bool modal, CWnd* owner);

    virtual int OnCreate(LPCREATESTRUCT cs);
    virtual void OnPaint();
    virtual void OnTimer(UINT_PTR id);
    virtual void OnLButtonDown(UINT flags, CPoint point);
    // Subclasses draw over the pixmap here.
    virtual void DrawOverlay(CDC* dc) {}
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }

protected:
    void Close();

    String caption_;
    const Pixmap* pixmap_ = nullptr;
    UINT timeout_ = 0;
    bool modal_ = false;
    DECLARE_MESSAGE_MAP()
};

// The About window: the splash window with the version and the legal notice over bitmap 163.
class CAboutWnd : public CSplashWnd {
public:
    CAboutWnd() : CSplashWnd("About Scenewright") {}
    void DrawOverlay(CDC* dc) override;
};

// A 32-bit 'ARGB' pixmap of a bitmap resource of the program; null when it is missing.
std::unique_ptr<BufferPixmap> ProgramBitmapPixmap(UINT id);

// The program's settings object (a static global beside the application object).
AppSettings& ProgramSettings();

class CAuthoringApp : public CWinApp {
public:
    static constexpr const char* kProductName = "Kuvo Scenewright";
    static constexpr UINT kDocumentResource = 128;
    static constexpr UINT kSplashBitmap = 155;
    static constexpr UINT kAboutBitmap = 163;
    static constexpr UINT kSplashTimeout = 3000;

    CAuthoringApp();
    ~CAuthoringApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // The running application (null when the running module has another one).
    static CAuthoringApp* Get();

    Workspace* GetWorkspace() const { return workspace_; }
    AppSettings& Settings() { return ProgramSettings(); }
    ResourceFile& Resources();
    CMainFrame* GetMainFrame() const { return mainFrame_; }
    const String& GetSettingsPath() const { return settingsPath_; }
    // The sink the main frame is reached through; it lives until the Workspace has shut down.
    FrameSink& Sink() { return sink_; }
    CSplashWnd& Splash() { return splash_; }
    int currentPaintTool = -1;

    // The first line of "version.txt" in the program folder, read at every call.
    String GetVersionText();

    // Paint mode around commands and resizes.
    void DeactivatePaintTool();
    void EndPaintSession();
    int ReactivatePaintTool(int argument);

    // What the program asks of its surroundings; tests replace them.
    virtual int DisplayBitsPerPixel();
    // The address of the update description.
    virtual String UpdateDescriptionUrl();
    // Opens an http or https address with the handler of its scheme (the default browser).
    virtual bool OpenWebAddress(const String& address);
    // The folder the program keeps its files in (without a trailing backslash).
    virtual String ProgramFolder();
    // The class of the main frame the document template makes.
    virtual const CRuntimeClass* FrameClass();

    // Commands of the application (the menu's; filled in with the command work).
    void OnFileOpen();
    virtual void OnFileSave();
    void OnEditUndo();
    void OnUpdateEditUndo(CCmdUI* ui);
    void OnEditRedo();
    void OnUpdateEditRedo(CCmdUI* ui);
    void OnPreferences();
    void OnCombineSelected();
    void OnUpdateCombineSelected(CCmdUI* ui);
    virtual void OnAutoStitch();
    void OnUpdateAutoStitch(CCmdUI* ui);
    void OnManualStitch();
    void OnUpdateManualStitch(CCmdUI* ui);
    void OnConfigureAutoStitch();
    void OnUpdateConfigureAutoStitch(CCmdUI* ui);
    void OnConfigureManualStitch();
    void OnUpdateConfigureManualStitch(CCmdUI* ui);
    void OnFilterCommand(UINT id);
    void OnUpdateFilterCommand(CCmdUI* ui);
    void OnPropertyCommand(UINT id);
    void OnUpdatePropertyCommand(CCmdUI* ui);
    void OnNavigate();
    void OnPaintTool(UINT id);
    void OnUpdatePaintTool(CCmdUI* ui);
    void OnPaintToolOptions();
    void OnUpdatePaintToolOptions(CCmdUI* ui);
    void OnUserManual();
    void OnAboutPlugins();
    void OnAppAbout();

protected:
    // Start-up steps that tests look at one by one.
    void CleanTempFolder(const String& folder);
    void PushPreferredPlugins();
    void WritePreferredPluginsBack();

    CSplashWnd splash_;
    std::unique_ptr<BufferPixmap> splashPixmap_;
    String settingsPath_;
    CMainFrame* mainFrame_ = nullptr;
    Workspace* workspace_ = nullptr;
    std::unique_ptr<ResourceFile> resources_;
    FrameSink sink_;
    HANDLE instanceMutex_ = nullptr;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
