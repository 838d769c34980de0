// Scenewright, the authoring program: the application object and the program's entry.
#include <windows.h>

#include "mfc/App.h"
#include "ui/AuthoringApp.h"

// The one application object of the program, constructed before the class library's main loop
// starts and destroyed after it (the settings object beside it outlives it).
static kuvo::CAuthoringApp theApp;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    return kuvo::AfxWinMain(instance, previous, commandLine, show);
}
