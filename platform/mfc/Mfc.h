#pragma once
// The whole class library at once: windows and message maps, GDI, the application, documents and
// views, frames and control bars, dialogs, the file dialog and the control wrappers.
#include "mfc/App.h"
#include "mfc/Controls.h"
#include "mfc/Dialog.h"
#include "mfc/DocView.h"
#include "mfc/File.h"
#include "mfc/FileDialog.h"
#include "mfc/Frame.h"
#include "mfc/Gdi.h"
#include "mfc/Ids.h"
#include "mfc/Strings.h"
#include "mfc/Sync.h"
#include "mfc/Types.h"
#include "mfc/Wnd.h"
