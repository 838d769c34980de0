#pragma once
// Loading the kernel library kvoKernel.dll, which draws panoramas into the image view: found by
// a bounded search below the program's folder, loaded on the first host asked for, and freed
// when the last host is given back. Without it the program works on without a preview.
#include "basic/simple/String.h"
#include "runtime/KernelInterface.h"

namespace kuvo {

// "<folder>\kvoKernel.dll" when that file exists, else the first found in the folders below
// (listing order, at most a few levels, no reparse points), else "".
String FindKernelLibrary(const String& folder);

// A new kernel host in *out (null first); the result of kvoGetHost, or 0 with no host when the
// library or its export is missing. Callers test *out.
kvResult AcquireKernelHost(kvIKernelHost** out);
// Gives a host back; the library is freed with the last one. A host not obtained here is left
// alone.
void ReleaseKernelHost(kvIKernelHost* host);

}  // namespace kuvo
