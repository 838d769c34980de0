#pragma once
// The Kuvo ActiveX control: one viewer engine instance on the control's window, the content named
// by its file property or the page's parameters fetched through URL monikers and streamed into the
// engine, the engine's notifications answered for a browser page (link cursors and icons, new hot
// spots, the centred output area with grey margins, palettes, view limits, auto-spin, shared
// navigation speed, the status bar).
#include <exdisp.h>
#include <windows.h>

#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ControlBase.h"
#include "DataPath.h"
#include "Engine.h"
#include "HostRules.h"

namespace kuvo::activex {

extern const CLSID CLSID_KuvoX;
extern const CLSID CLSID_KuvoXPropPage;
extern const GUID LIBID_KUVOXLib;
extern const IID DIID__DKuvoX;
extern const IID DIID__DKuvoXEvents;
extern const CLSID CLSID_OlderControl;

// The status text of every control of the process.
extern std::string g_statusText;

// The control's clock (calendar seconds); tests may move it.
int64_t Now();
void SetClockOffsetForTesting(int64_t seconds);

struct DownloadRecord {
    std::string url;
    std::string localFile;
    KVOHANDLE owner = nullptr;
    int type = 0;
    int flags = 0;
    KVOSTREAM stream = nullptr;
    int started = 0;
    DataPath* download = nullptr;
    std::vector<std::string> aliases;
    int preload = 0;
    size_t bytesPassed = 0;
};

class KuvoXCtrl;

class ViewerHost {
public:
    explicit ViewerHost(KuvoXCtrl* owner);
    ~ViewerHost();

    KuvoXCtrl* control = nullptr;  // null while not attached
    KVOHANDLE engine = nullptr;
    std::vector<ComPtr<DataPath>> downloadObjects;
    std::vector<std::unique_ptr<DownloadRecord>> loadedFiles;
    std::vector<std::unique_ptr<DownloadRecord>> downloads;
    int loadAll = 0;
    std::string language;
    long newPeriod = 0;
    long refreshInterval = 0;
    int64_t refreshClock = 0;
    ComPtr<IWebBrowserApp> browser;
    int browserGeneration = 0;
    DWORD browserCookie = 0;
    std::string baseFolder, pendingBase;
    KVOSTREAM currentStream = nullptr;
    HCURSOR waitSaved = nullptr;
    short waitCount = 0;
    HICON icons[2] = {};
    HCURSOR cursors[10] = {};
    int paintState = 0;
    struct {
        WORD version, count;
        PALETTEENTRY entries[256];
    } palette{};
    kvoMediaInfo current{};
    struct {
        char name[256];
        int type, flags;
    } previous{};
    std::vector<std::pair<std::string, std::string>> nameMap;
    // Every temporary file written for a download: the ones whose records are gone (played items)
    // are deleted with the rest when the downloads end.
    std::vector<std::string> tempFiles;
    int statusMode = 0;
    ViewLimits limits;

    // Names.
    bool GetBaseFolder(std::string& folder) const;
    void SetBaseFolder(std::string name);
    bool Resolve(std::string& name, const std::string& base) const;
    std::string PageUrl() const;
    // Downloads.
    int LoadByExtension(const std::string& name, int type);
    int StartDownload(std::string name, int type, int flags, int preload);
    int StartMoniker(const std::string& name, int preload);
    void RemoveRecord(DownloadRecord* record);
    void DeleteDownloads();
    void EndDownloads();
    DownloadRecord* RecordFor(const std::string& url) const;
    DownloadRecord* RecordOfType(int type) const;
    DownloadRecord* RecordOfObject(DataPath* object) const;
    void SetWaitCursor();
    void RestoreCursor();
    void SetStatusMode(int mode);
    void ReportLoadResult(const std::string& url, int result);
    int PlayFinished(DownloadRecord* record, int flags);
    void RewriteScript(const std::string& url, const std::string& local, bool fromCurrent);
    void Navigate(const std::string& address, const std::string& frame);
    bool Allowed(const std::string& resolved, Use use) const;
    // Window messages of the download objects.
    LRESULT OnDownloadData(DataPath* object);
    LRESULT OnDownloadDone(DataPath* object);
    LRESULT OnDownloadFailed(int type);
    LRESULT OnDownloadAborted(DataPath* object);
    LRESULT OnDownloadRelease(DataPath* object);
    LRESULT OnDownloadProgress(int percent, DataPath* object);
    LRESULT OnMediaFailed(int type);
    // Engine notifications of the downloads.
    LRESULT OnPreOpenMedia(kvoMediaInfo* media);
    LRESULT OnMediaNotFound(kvoMediaInfo* media);
    LRESULT OnMediaLoaded(int type);
    LRESULT OnContentShown();
    LRESULT OnScriptCommand(kvoScriptCmd* command);
    LRESULT OnPreRewind();
    void OnDownloadTimer(UINT_PTR id);

private:
    void PostRelease(DataPath* object);
    std::string LocalToUrl(const std::string& name) const;
    const std::string* UrlOfLocal(const std::string& name) const;
};

class KuvoXCtrl : public ControlBase {
public:
    KuvoXCtrl();
    ~KuvoXCtrl() override;

    // Dispatch members.
    void OnFileLoadChanged();
    short NavigationSpeed() const { return navigationSpeed_; }
    void PutNavigationSpeed(short speed);
    BOOL InteractState();
    void PutInteractState(BOOL state);
    float GetViewValue(int which);
    void PutViewValue(int which, float value);
    BOOL SetPTZLimits(float panMin, float tiltMin, float zoomMin, float panMax, float tiltMax, float zoomMax);
    BOOL SetPTZ(BOOL relative, float pan, float tilt, float zoom);
    void StatusTextChange(const std::string& text);
    int ApplyNavigationSpeed();

    std::string file;
    short autoSpin = 0;
    ViewerHost host;
    short navigationSpeed_ = 50;

    static std::vector<KuvoXCtrl*>& LiveControls();

protected:
    void DoPropExchange(PropExchange& px) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnGetColorSet(LOGPALETTE** set) override;
    void OnAmbientChange(DISPID id) override;
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) override;
    void OnAboutBox() override;

private:
    LRESULT OnCreate();
    void OnDestroy();
    LRESULT OnNotification(UINT message, LPARAM lParam, bool& handled);
    LRESULT OnPrePaint(HDC hdc);
    LRESULT OnDrawTargetIcon(VN_HOTSPOTDRAW* draw);
    void HoverStatus(int x, int y);
    void AutoSpinStop();
    bool WaitCursorActive() const { return host.waitSaved != nullptr; }
    bool HasTypeOneOrTwo() const;
    void Spin();
    void ConnectBrowser();
};

// Creates a control object (one reference) for the class factory.
HRESULT CreateKuvoX(REFIID iid, void** out);
HRESULT CreateKuvoXPropPage(REFIID iid, void** out);

}  // namespace kuvo::activex
