#pragma once
// The stand-alone viewer's application: the display check, the single-document template, the
// command line, the file-type check before a file opens, and the commands of the application
// (open dialog, about box, navigation summary).
#include "mfc/App.h"
#include "mfc/DocView.h"

namespace kuvo::standalone {

class CViewerApp : public CWinApp {
public:
    CViewerApp();
    BOOL InitInstance() override;
    // Refuses a wrong or missing extension with its message before the library opens the file.
    CDocument* OpenDocumentFile(const char* path) override;

    void OnOpen();
    void OnAbout();
    void OnContents();

    // The colour depth class of the display: 8, 16, 24, or 0 when it shows fewer than 256
    // colours.
    static int DisplayDepthClass();

protected:
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo::standalone
