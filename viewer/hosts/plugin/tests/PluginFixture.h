#pragma once
// What the plug-in's tests share: the staged plug-in driven by the test browser, the engine it
// bound (looked up in the process, functions by ordinal) and native content to stream.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Plugin.h"
#include "TestSupport.h"
#include "npapi/TestBrowser.h"

namespace kuvo::plugin::testing {

inline std::string ViewerDir() { return kuvo::testing::StageDir() + "\\Viewer"; }
inline std::string PluginPath() { return ViewerDir() + "\\np_kvo32.dll"; }

// The engine functions the tests look at, bound by ordinal in the engine the plug-in loaded.
struct EngineProbe {
    HMODULE dll = GetModuleHandleA("kvoview32.dll");
    template <typename F>
    F Bind(int ordinal) const {
        return reinterpret_cast<F>(
            reinterpret_cast<void (*)()>(GetProcAddress(dll, MAKEINTRESOURCEA(ordinal))));
    }
    decltype(&kvoAttachKUVO) attach = Bind<decltype(&kvoAttachKUVO)>(1);
    decltype(&kvoDetachKUVO) detach = Bind<decltype(&kvoDetachKUVO)>(2);
    decltype(&kvoSetPTRZ) setPtrz = Bind<decltype(&kvoSetPTRZ)>(5);
    decltype(&kvoGetPTRZ) getPtrz = Bind<decltype(&kvoGetPTRZ)>(6);
    decltype(&kvoIsKUVOLoaded) isLoaded = Bind<decltype(&kvoIsKUVOLoaded)>(11);
    decltype(&kvoKUVOSDKCount) count = Bind<decltype(&kvoKUVOSDKCount)>(16);
    decltype(&kvoGetLanguagePath) language = Bind<decltype(&kvoGetLanguagePath)>(24);
    decltype(&kvoGetNavigationSpeed) speed = Bind<decltype(&kvoGetNavigationSpeed)>(28);
    decltype(&kvoSetInteractState) setInteract = Bind<decltype(&kvoSetInteractState)>(51);
    decltype(&kvoLoad) load = Bind<decltype(&kvoLoad)>(3);
    decltype(&kvoGetScriptState) scriptState = Bind<decltype(&kvoGetScriptState)>(19);
    decltype(&kvoGetScriptPos) scriptPos = Bind<decltype(&kvoGetScriptPos)>(68);
    decltype(&kvoGetScriptCmd) scriptLine = Bind<decltype(&kvoGetScriptCmd)>(69);
    decltype(&kvoRewindScript) rewind = Bind<decltype(&kvoRewindScript)>(49);
    decltype(&kvoGetBackgndPalette) backgroundPalette = Bind<decltype(&kvoGetBackgndPalette)>(62);
};

// Native content as the suite's writer makes it.
// Two hemispheres, the back one below the front one: twice as high as wide.
std::vector<uint8_t> RoomContent(int width = 256, int height = 512, int seed = 0);

inline PluginInstanceData* Data(npapi::TestBrowser::Instance* i) {
    return static_cast<PluginInstanceData*>(i->npp.pdata);
}

// Sends the stream timer's ticks until the engine has reported the end of a load to the plug-in
// (which then shows "Document: Done") or time is up.
bool TickUntilLoaded(npapi::TestBrowser& browser, npapi::TestBrowser::Instance* i);

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(browser.Load(PluginPath()), NPERR_NO_ERROR);
        engine = EngineProbe();
        ASSERT_TRUE(engine.getPtrz && engine.attach);
    }
    npapi::TestBrowser browser;
    EngineProbe engine;
};

}  // namespace kuvo::plugin::testing
