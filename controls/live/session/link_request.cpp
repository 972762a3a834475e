#include "controls/live/session/link_request.h"

#include "controls/live/session/control_link.h"

namespace nvr::live {

bool openLinkRequest(HINTERNET connect, const char* verb, const char* path, DWORD_PTR context,
                     HINTERNET& request) {
    const char* accept[] = {"*/*", nullptr};
    HINTERNET opened =
        HttpOpenRequest(connect, verb, path, nullptr, nullptr, accept, kLiveRequestFlags, context);
    if (opened) {
        request = opened;
        return true;
    }
    return GetLastError() == ERROR_IO_PENDING;
}

bool sendLinkRequest(HINTERNET request, const char* headers, DWORD length) {
    return HttpSendRequest(request, headers, length, nullptr, 0) ||
           GetLastError() == ERROR_IO_PENDING;
}

}  // namespace nvr::live
