#include "core/KernelHost.h"

#include "base/LibrarySearch.h"
#include "base/ManagerLinks.h"

namespace kuvo {

String FindKernelLibrary(const String& folder) {
    return FindLibraryBelow(folder, "kvoKernel.dll", kLibrarySearchDepth, ProgramScratchFolders());
}

// The program's kernel link is the same one the plug-in base gives every module: one library
// handle and one list of hosts for the program.
kvResult AcquireKernelHost(kvIKernelHost** out) { return HostLink::Acquire(out); }

void ReleaseKernelHost(kvIKernelHost* host) { HostLink::Release(host); }

}  // namespace kuvo
