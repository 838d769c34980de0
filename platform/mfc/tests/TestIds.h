#pragma once
// Identifiers of the window tests' resources (resources.rc and the tests).
#define IDR_TEST_FRAME 128
#define IDD_TEST_BAR 200
#define IDD_TEST_NUMBER 201
#define IDD_TEST_FILE_CHILD 202

#define ID_TEST_ROUTE 40001
#define ID_TEST_GREY 40002
#define ID_TEST_TEXT 40003
#define ID_TEST_UNHANDLED 40004
#define ID_TEST_BAR_HANDLED 40010
#define ID_TEST_BAR_UNHANDLED 40011
#define ID_TEST_BAR_CHECK 40012

#define IDC_TEST_NUMBER 1000
#define IDC_TEST_PREVIEWS 1016
#define IDC_TEST_ADD 1019
#define IDC_TEST_PLACE 1085
