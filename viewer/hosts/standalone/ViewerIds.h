#pragma once
// The stand-alone viewer's resource and command identifiers, shared by the resource script and
// the code (plain definitions only, so that windres reads this header too).
#include "mfc/Ids.h"

// Menu, accelerators, document string and frame icon.
#define IDR_MAINFRAME 128

// Commands of the menu.
#define ID_PRINT_3X4 57732
#define ID_PRINT_FULLSIZE 57733
#define ID_BACKGROUND_MUSIC 32798
#define ID_SHOW_TARGETS 24029
#define ID_DISABLE_HOTSPOTS 32801
#define ID_RESUME_SCRIPT 24027
#define ID_REWIND_SCRIPT 24028
#define ID_KUVO_INFO 32788
#define ID_HELP_CONTENTS 32785
// Commands the view adds to the engine's context menu.
#define ID_FULL_SCREEN 55005
#define ID_CONTEXT_OPEN 55006
#define ID_CONTEXT_EXIT 55007

// Dialogs.
#define IDD_ABOUT 100
#define IDD_NAVIGATION_HELP 149
#define IDD_OPEN_PREVIEW 154
#define IDD_CONTENT_INFO 159

// Controls of the open dialog's added area (1119 is the system dialog's own area).
#define IDC_FILE_AREA 1119
#define IDC_PREVIEW_CHECK 1012
#define IDC_INFO_BUTTON 1014
#define IDC_PREVIEW_AREA 1016
// Fields of the information dialog.
#define IDC_INFO_NAME 1019
#define IDC_INFO_PHOTOGRAPHER 24026
#define IDC_INFO_KEYWORDS 24025
#define IDC_INFO_FORMAT 24022
#define IDC_INFO_PROTECTION 24023
#define IDC_INFO_SIZE 24021
// The about box and the navigation summary.
#define IDC_ABOUT_VERSION 1027
#define IDC_ABOUT_DATE 1028
#define IDC_ABOUT_LEGAL 1029
#define IDC_ABOUT_DESCRIPTION 1031
#define IDC_HELP_MOUSE 1032
#define IDC_HELP_KEYS 1033

// Pictures.
#define IDB_LOGO1 232
#define IDB_LOGO2 233
#define IDB_LOGO3 234
#define IDB_HELP1 236
#define IDB_HELP2 237
#define IDB_HELP3 238
#define IDB_HELP4 239
#define IDB_HELP5 240
#define IDI_VIEWER 276

// Strings joined into the about box's description and the navigation summary.
#define IDS_DESCRIPTION1 57671
#define IDS_DESCRIPTION2 57672
#define IDS_DESCRIPTION3 57673
#define IDS_HELP_MOUSE1 57681
#define IDS_HELP_MOUSE2 57682
#define IDS_HELP_KEYS1 57691
#define IDS_HELP_KEYS2 57692
