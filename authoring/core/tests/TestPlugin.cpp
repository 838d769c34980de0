// A plug-in library for the plug-in manager tests: one paint-tool class whose identifier, version
// and name come from the build. Its loading and unloading are written to "plugin_events.txt" in
// the test program's folder, so that the test can see the order.
#include <windows.h>

#include <cstring>

#include "base/PluginBase.h"
#include "base/interfaces/PaintToolInterface.h"

namespace {

class TestPlugin : public kuvo::PluginObject<kvIPaintTool> {
public:
    TestPlugin() {
        RegisterKind(kuvo::IID_kvIPaintTool);
        SetInfo(KUVO_TEST_NAME, 1, 0, 0, 2, false);
    }
    kvResult STDMETHODCALLTYPE GetToolInfo(kuvo::ToolInfo*) override { return kuvo::kOk; }
    kvResult STDMETHODCALLTYPE EditOptions(HWND) override { return kuvo::kSeekUnsupported; }
    kvResult STDMETHODCALLTYPE Activate() override { return kuvo::kOk; }
    kvResult STDMETHODCALLTYPE Deactivate() override { return kuvo::kOk; }
};

const kuvo::ComponentClass kClasses[] = {
    {GUID{KUVO_TEST_CLASS, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x14}}, KUVO_TEST_VERSION,
     &kuvo::CreateComponent<TestPlugin>}};

void Note(const char* what) {
    char path[MAX_PATH + 32] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = std::strrchr(path, '\\');
    if (!slash) return;
    std::strcpy(slash + 1, "plugin_events.txt");
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char line[128];
    int n = wsprintfA(line, "%s %s\r\n", what, KUVO_TEST_NAME);
    DWORD written = 0;
    WriteFile(file, line, DWORD(n), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        kuvo::SetLibraryModule(instance);
        Note("attach");
    } else if (reason == DLL_PROCESS_DETACH) {
        Note("detach");
    }
    return TRUE;
}

extern "C" __declspec(dllexport) kvResult kvoGetObjectFactory(kvIObjectFactory** out) {
#ifdef KUVO_TEST_ZERO_FACTORY
    if (out) *out = nullptr;
    return 0;
#else
    return kuvo::GetObjectFactory(kClasses, 1, out);
#endif
}
