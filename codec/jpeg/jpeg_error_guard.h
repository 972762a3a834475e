// libjpeg's errors turned into a return to the caller, for code that must survive a bad picture
// or a failed write: libjpeg's own error handler would end the process. An error longjmps back
// to the caller's setjmp; warnings and traces print nothing.
//
//     JpegErrorGuard errors;
//     info.err = errors.install();
//     if (setjmp(errors.jump)) {
//         jpeg_destroy_...(&info);
//         return false;
//     }
//
// The setjmp stays in the caller's own frame, and only plain data (no object with a destructor)
// may live in that frame, as the longjmp skips it. Header-only: the user links libjpeg itself.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h uses size_t and FILE without declaring them: it comes after <cstdio>.
#include <jpeglib.h>

namespace nvr {

struct JpegErrorGuard {
    jpeg_error_mgr manager;  // first: libjpeg sees a jpeg_error_mgr*
    std::jmp_buf jump;

    // Sets the manager up; the result goes into the libjpeg object's err field.
    jpeg_error_mgr* install() {
        jpeg_std_error(&manager);
        manager.error_exit = onError;
        manager.output_message = onMessage;
        return &manager;
    }

private:
    [[noreturn]] static void onError(j_common_ptr info) {
        std::longjmp(reinterpret_cast<JpegErrorGuard*>(info->err)->jump, 1);
    }
    static void onMessage(j_common_ptr) {}
};

}  // namespace nvr
