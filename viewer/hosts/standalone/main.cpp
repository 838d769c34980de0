// kvoviewer.exe: the stand-alone viewer program.
#include <windows.h>

#include "ViewerApp.h"

namespace {
// Must exist before WinMain runs, because AfxWinMain is not handed an application object.
kuvo::standalone::CViewerApp theApp;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    return kuvo::AfxWinMain(instance, previous, commandLine, show);
}
