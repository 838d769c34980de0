/*
 * Keeps one initialised workspace in a function-local static and lends it out as a plain pointer,
 * so callers must not release it. Beside it stand helpers that write scratch files, find a
 * dialog's inner window and turn a category code into an index. CategoryIndex asks the same
 * workspace, so calling it first also initialises it.
 */
#include "OpenRoadTesting.h"

#include <fstream>
#include <memory>

#include "TestSupport.h"

namespace kuvo::testing {

namespace {

struct WorkspaceHold {
    ComPtr<Workspace> workspace;
    // Members are released after the destructor's body, so the workspace is still held while it
    // shuts down.
    ~WorkspaceHold() {
        if (workspace) workspace->Shutdown();
    }
};

}  // namespace

Workspace* TestWorkspace() {
    static WorkspaceHold hold;
    if (!hold.workspace) {
        hold.workspace = ComPtr<Workspace>(new Workspace());
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        hold.workspace->Initialize(Path(temp), "Kuvo Scenewright", 1, "1.1.0.0");
    }
    return hold.workspace.Get();
}

void WriteFiles(const std::string& folder, const std::vector<std::string>& names, const std::string& bytes) {
    for (const std::string& name : names) {
        std::ofstream out(folder + "\\" + name, std::ios::binary);
        out << bytes;
    }
}

namespace {

struct Search {
    int id;
    HWND found;
};

BOOL CALLBACK Visit(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    // GetDlgItem looks at direct children only, so the hit is the control's immediate parent;
    // FALSE ends the walk there.
    if (GetDlgItem(window, search->id)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindChildWithControl(HWND parent, int id) {
    Search search{id, nullptr};
    EnumChildWindows(parent, &Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

int CategoryIndex(uint32_t code) {
    Workspace* workspace = TestWorkspace();
    for (uint32_t i = 0; i < workspace->GetSceneTypeCount(); ++i) {
        SceneTypeInfo info{};
        info.size = sizeof info;
        workspace->GetSceneTypeInfo(&info, i);
        info.name.Clear();
        if (info.category == code) return int(i);
    }
    return -1;
}

}  // namespace kuvo::testing
