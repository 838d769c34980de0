#pragma once
// The JPEG library's headers and the one error manager every codec of the suite puts over it.
// Only code that links the JPEG library (target kuvo_libjpeg) includes this header.
//
// The library reports an error by calling its error exit, which must not return: ours jumps back
// to the jump point the caller set with setjmp(errors.jump), leaving in `code` the result code
// the caller's table gives for the library's message. Nothing is ever printed or shown, so no
// error ends the process. A warning (damaged data the library could read past) is counted in
// pub.num_warnings and shown to the caller's warning check, which may end the call through
// FailJpeg (a caller that refuses damaged pictures).
#include <csetjmp>
#include <cstdio>

#include "object/Result.h"

// The JPEG library's boolean is an int; the Windows headers name another type boolean.
#define boolean jpeg_boolean
extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}
#undef boolean

namespace kuvo {

struct JpegErrors {
    jpeg_error_mgr pub;  // first: the library hands back a pointer to it
    jmp_buf jump;
    kvResult code;
    kvResult (*codeOfError)(int message);
    void (*checkWarning)(j_common_ptr cinfo, int message);
};

// Ends the library call in progress with `code` (through the caller's jump point).
[[noreturn]] inline void FailJpeg(j_common_ptr cinfo, kvResult code) {
    auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
    e->code = code;
    longjmp(e->jump, 1);
}

namespace jpeg_detail {

inline void ErrorExit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
    FailJpeg(cinfo, e->codeOfError ? e->codeOfError(cinfo->err->msg_code) : kFail);
}

inline void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    cinfo->err->num_warnings++;
    auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (e->checkWarning) e->checkWarning(cinfo, cinfo->err->msg_code);
}

inline void OutputMessage(j_common_ptr) {}

}  // namespace jpeg_detail

// The standard error manager with the exits above. `codeOfError` maps the library's error message
// to a result code (null: kFail for every error); `checkWarning` may be null.
inline void InitJpegErrors(JpegErrors& e, kvResult (*codeOfError)(int message),
                           void (*checkWarning)(j_common_ptr cinfo, int message) = nullptr) {
    jpeg_std_error(&e.pub);
    e.pub.error_exit = jpeg_detail::ErrorExit;
    e.pub.emit_message = jpeg_detail::EmitMessage;
    e.pub.output_message = jpeg_detail::OutputMessage;
    e.code = kOk;
    e.codeOfError = codeOfError;
    e.checkWarning = checkWarning;
}

}  // namespace kuvo
