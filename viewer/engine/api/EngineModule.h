#pragma once
// The module the engine's code was linked into (its resources: the logo and the idle icons).
#include <windows.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace kuvo::viewer {

inline HMODULE EngineModule() { return reinterpret_cast<HMODULE>(&__ImageBase); }

}  // namespace kuvo::viewer
