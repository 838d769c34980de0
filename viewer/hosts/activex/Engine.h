#pragma once
// The viewer engine kvoview32d as the control uses it: the library beside the control, its
// functions bound by ordinal (the ordinals are the interface; the names may differ in a build).
#include "api/KvoView.h"

namespace kuvo::activex {

struct Engine {
// clang-format off
#define KUVOX_ENGINE_FUNCTIONS(X) \
    X(kvoAttachKUVO, 1) \
    X(kvoDetachKUVO, 2) \
    X(kvoClose, 4) \
    X(kvoSetPTRZ, 5) \
    X(kvoGetPTRZ, 6) \
    X(kvoPlayMedia, 13) \
    X(kvoRealizePal, 14) \
    X(kvoSetScriptState, 18) \
    X(kvoGetScriptState, 19) \
    X(kvoCreateMediaStream, 20) \
    X(kvoDestroyMediaStream, 21) \
    X(kvoProcessStreamBlock, 22) \
    X(kvoSetLanguagePath, 23) \
    X(kvoGetLanguagePath, 24) \
    X(kvoHitTest, 25) \
    X(kvoSetNavigationSpeed, 27) \
    X(kvoSetWindowRect, 40) \
    X(kvoGetPalette, 41) \
    X(kvoGetInteractState, 50) \
    X(kvoSetInteractState, 51) \
    X(kvoSetNotification, 66) \
    X(kvoGetScriptCount, 67) \
    X(kvoGetScriptPos, 68) \
    X(kvoGetScriptCmd, 69) \
    X(kvoSetScriptCmd, 70) \
    X(kvoSetDDEnable, 76)
// clang-format on
#define KUVOX_ENGINE_SLOT(name, ordinal) decltype(&::name) name = nullptr;
    KUVOX_ENGINE_FUNCTIONS(KUVOX_ENGINE_SLOT)
#undef KUVOX_ENGINE_SLOT
    HMODULE library = nullptr;
    bool ok = false;
};

// The engine of this process, loaded on first use from the folder of the module that holds this
// code; ok is false when the library or one of its functions is missing.
const Engine& TheEngine();

}  // namespace kuvo::activex
