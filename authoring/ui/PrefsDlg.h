/*
 * Declares the dialog, the base of its pages and the pages themselves. The dialog owns the pages
 * and creates them in its OnInitDialog; a page holds a plain pointer back, through which it
 * reports changes. Apply is the one step that carries a page's edits out, and a page with nothing
 * to store inherits the empty version. The three plug-in choice pages put their differences into a
 * few virtual functions, while their base does the work on the controls.
 */
#pragma once
// "Preferences": a tab control over five child pages (not the system's property sheet) that
// edit the program-wide choices of the settings and the workspace's preferred plug-ins. Nothing
// reaches the settings or the workspace before Apply or OK; what Apply wrote stays after Cancel.
#include <windows.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/interfaces/PluginInterfaces.h"
#include "basic/simple/String.h"
#include "data/Settings.h"
#include "mfc/Dialog.h"

namespace kuvo {

class Workspace;
class CPrefsDlg;

// Base of the pages: a child dialog that reports changes to its owner and stores them when told
// to.
class CPrefsPage : public CDialog {
public:
    CPrefsPage(UINT templateId, CPrefsDlg* owner) : CDialog(templateId, nullptr), owner_(owner) {}
    virtual void Apply() {}
    // Empty, so an OK or Cancel command that reaches a page does not close it; closing is left to
    // the dialog around it.
    void OnOK() override {}
    void OnCancel() override {}

protected:
    void SetModified();
    // Not owned. The dialog owns the page and so outlives it; null is allowed and means that
    // changes are not reported.
    CPrefsDlg* owner_;
};

class CAppPrefsPage : public CPrefsPage {
public:
    static constexpr UINT kTemplate = 156;
    static constexpr int kStaticNamesId = 1040, kNameTextId = 1032, kFileNamesId = 1041, kAutoStitchId = 1042,
                         kPreferAutoId = 1068, kPreferManualId = 1069;
    CAppPrefsPage(CPrefsDlg* owner, Settings* settings);
    BOOL OnInitDialog() override;
    void Apply() override;

    // Working copies of the settings, kept current by the handlers below. The constructor
    // overwrites the defaults given here.
    String nameText;
    bool useFileNames = false;
    bool autoStitchOnLoad = true;
    bool preferAutoStitcher = true;

    void OnStaticNames();
    void OnFileNames();
    void OnAutoStitch();
    void OnPreferAuto();
    void OnPreferManual();
    void OnNameChange();

private:
    Settings* settings_;
    bool filling_ = false;
    DECLARE_MESSAGE_MAP()
};

// The three pages of a preferred plug-in per type code: a list of the keys with their choices,
// a key list and a choice list.
class CPreferredChoicePage : public CPrefsPage {
public:
    static constexpr int kListId = 1061;
    struct Choice {
        String name;
        GUID classId;
    };
    // settingsMap must outlive the page: its entries are copied now and written back on Apply. The
    // two ids name the key list and the choice list in the page's template.
    CPreferredChoicePage(UINT templateId, CPrefsDlg* owner, Workspace* workspace,
                         Settings::ClassMap* settingsMap, int keyListId, int choiceListId);
    BOOL OnInitDialog() override;
    void Apply() override;

    // What differs between the pages.
    virtual std::vector<std::pair<uint32_t, String>> Keys() = 0;
    // The order counts: a key without an entry in the map shows the first choice. An empty result
    // is shown as N/A.
    virtual std::vector<Choice> Choices(uint32_t key) = 0;
    // Called by Apply for each entry of the working map, after the entry is stored in the
    // settings.
    virtual void SetPreferred(uint32_t key, const GUID& classId) = 0;
    virtual const char* FirstColumn() const = 0;
    virtual const char* SecondColumn() const = 0;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnKeyChosen();
    void OnChoiceMade();
    void OnRowChanged(NMHDR* header, LRESULT* result);
    const Settings::ClassMap& Map() const { return map_; }

protected:
    Workspace* workspace_;

private:
    void FillChoices(int keyIndex);
    Settings::ClassMap* settingsMap_;
    // The working copy. An entry appears when the user picks something other than the choice
    // shown, so a missing key means that its first choice still applies.
    Settings::ClassMap map_;
    int keyListId_;
    int choiceListId_;
    // Indexed by table row and by key list position alike.
    std::vector<std::pair<uint32_t, String>> keys_;
    std::vector<Choice> choices_;  // of the key shown
    // Set while the code itself changes the table, so that OnRowChanged ignores the notifications
    // this causes.
    bool filling_ = false;
    DECLARE_MESSAGE_MAP()
};

class CAutoStitchPrefsPage : public CPreferredChoicePage {
public:
    static constexpr UINT kTemplate = 152;
    CAutoStitchPrefsPage(CPrefsDlg* owner, Workspace* workspace, Settings* settings)
        : CPreferredChoicePage(kTemplate, owner, workspace, &settings->preferredAutoStitchers, 1064, 1065) {}
    std::vector<std::pair<uint32_t, String>> Keys() override;
    std::vector<Choice> Choices(uint32_t key) override;
    void SetPreferred(uint32_t key, const GUID& classId) override;
    const char* FirstColumn() const override { return "Scene Types"; }
    const char* SecondColumn() const override { return "Selected Auto Stitcher/Converter"; }
};

// Uses the same list ids as the Auto Stitch page, 1064 and 1065. They do not clash, because
// controls are looked up within each page's own window.
class CManualStitchPrefsPage : public CPreferredChoicePage {
public:
    static constexpr UINT kTemplate = 155;
    CManualStitchPrefsPage(CPrefsDlg* owner, Workspace* workspace, Settings* settings)
        : CPreferredChoicePage(kTemplate, owner, workspace, &settings->preferredManualStitchers, 1064, 1065) {
    }
    std::vector<std::pair<uint32_t, String>> Keys() override;
    std::vector<Choice> Choices(uint32_t key) override;
    void SetPreferred(uint32_t key, const GUID& classId) override;
    const char* FirstColumn() const override { return "Scene Types"; }
    const char* SecondColumn() const override { return "Selected Manual Stitcher"; }
};

class CFileTypesPrefsPage : public CPreferredChoicePage {
public:
    static constexpr UINT kTemplate = 154;
    CFileTypesPrefsPage(CPrefsDlg* owner, Workspace* workspace, Settings* settings)
        : CPreferredChoicePage(kTemplate, owner, workspace, &settings->preferredLoaders, 1062, 1063) {}
    std::vector<std::pair<uint32_t, String>> Keys() override;
    std::vector<Choice> Choices(uint32_t key) override;
    void SetPreferred(uint32_t key, const GUID& classId) override;
    const char* FirstColumn() const override { return "Source Image Types"; }
    const char* SecondColumn() const override { return "Selected Source Image Loader"; }
};

// Lists the plug-ins and opens their own preferences. It does not override Apply, as it keeps no
// choices.
class CPluginPrefsPage : public CPrefsPage {
public:
    static constexpr UINT kTemplate = 153;
    static constexpr int kListId = 1067;
    static constexpr int kShowPrefsId = 1058;
    CPluginPrefsPage(CPrefsDlg* owner, Workspace* workspace);
    BOOL OnInitDialog() override;
    void OnShowPrefs();
    void OnRowChanged(NMHDR*, LRESULT* result);
    void OnDoubleClick(NMHDR*, LRESULT* result);
    void OnDestroy();

private:
    kvIPlugin* SelectedPlugin();
    static bool HasPreferences(kvIPlugin* plugin);
    Workspace* workspace_;
    // True while a plug-in's preferences are open from here; further requests are ignored until
    // then.
    bool showing_ = false;
    DECLARE_MESSAGE_MAP()
};

class CPrefsDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 143;
    static constexpr int kTabId = 1066;
    static constexpr int kApplyId = 3;
    // In the order of pages_: a tab's index is its page's index.
    static constexpr const char* kTabNames[5] = {"Application", "Auto Stitch", "Manual Stitch", "File Types",
                                                 "Plug-ins"};

    CPrefsDlg(Workspace* workspace, Settings* settings, CWnd* parent);
    ~CPrefsDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnApply();
    void SetModified();
    void OnTabChanged(NMHDR*, LRESULT* result);
    // The pages while the dialog runs (tests).
    CPrefsPage* Page(int index) const {
        // Null for an index outside 0 to 4, and for each page before OnInitDialog has created
        // them.
        return index >= 0 && index < 5 ? pages_[size_t(index)].get() : nullptr;
    }
    int ShownPage() const { return shown_; }

private:
    void ShowPage(int index);
    Workspace* workspace_;
    Settings* settings_;
    std::unique_ptr<CPrefsPage> pages_[5];
    int shown_ = 0;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
