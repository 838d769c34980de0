#pragma once
// Paint tools draw on the image the host's image view displays, while active. The host lists
// them with GetToolInfo, makes one tool at a time active and deactivates it when painting ends.
#include <windows.h>

#include <cstdint>

#include "base/interfaces/PluginInterface.h"
#include "base/interfaces/PluginKinds.h"

namespace kuvo {

// Filled by GetToolInfo. The caller sets size (at least sizeof(ToolInfo)) and owns the name's
// arrays; the button image is lent (no reference added) while the tool lives.
struct ToolInfo {
    uint32_t size;
    SafeArrayString name;
    kvIImage* buttonImage;
    uint8_t hasOptions;  // the host enables "Paint Tool Options..." only then
};

}  // namespace kuvo

// Exactly these operations: the host calls nothing past Deactivate.
struct kvIPaintTool : kvIPlugin {
    // 14: kInvalidArg when the record's size is too small.
    virtual kvResult STDMETHODCALLTYPE GetToolInfo(kuvo::ToolInfo* info) = 0;
    // 15: the options dialog; kSeekUnsupported for a tool without options.
    virtual kvResult STDMETHODCALLTYPE EditOptions(HWND parent) = 0;
    // 16, 17: kFail when already active, respectively not active.
    virtual kvResult STDMETHODCALLTYPE Activate() = 0;
    virtual kvResult STDMETHODCALLTYPE Deactivate() = 0;
};
