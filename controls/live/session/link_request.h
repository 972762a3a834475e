// The request stages both live connections go through on the asynchronous HTTP layer, once each
// has its connection handle: open the request on it, send the request, read the reply's body.
// Each stage is started where a notice says the one before has finished; what a failure means
// (a failed control request, a failed dataflow open) is the connection's own.
//
// Contract: plain functions, called on the connection's thread (the session thread) with the
// handles it holds.
#pragma once

#include <algorithm>

#include "platform/inet/internet.h"

namespace nvr::live {

// Opens a request (verb, path, accepting any type, the links' request flags, `context` for its
// notices) on the connection. False when that failed at once; otherwise `request` is set when
// the handle came back at once, and else the handle-created notice brings it.
bool openLinkRequest(HINTERNET connect, const char* verb, const char* path, DWORD_PTR context,
                     HINTERNET& request);

// Sends the request with its headers (null for none). False when that failed at once, true when
// it was sent or its completion notice will say how it went.
bool sendLinkRequest(HINTERNET request, const char* headers, DWORD length);

// How a pass over a reply's body ended.
enum class BodyPass {
    Waiting,  // the layer has nothing ready: queryError is ERROR_IO_PENDING when a completion
              // notice resumes, else the query failed
    Ended,    // the body is over: nothing more is available, or a read gave no bytes
    Stopped,  // more() or take() said to stop; no operation is pending, and the bytes not read
              // yet stay with the layer for the next pass
};

// Reads the reply's body as far as the layer has it, a chunk of up to chunkSize bytes at a time
// into `chunk`: while more() holds, asks what is available and reads it, handing each chunk to
// take(data, bytes), which returns false to stop. A failed read asks again.
template <class More, class Take>
BodyPass readLinkBody(HINTERNET request, char* chunk, DWORD chunkSize, DWORD& queryError,
                      More&& more, Take&& take) {
    for (;;) {
        if (!more()) return BodyPass::Stopped;
        DWORD available = 0;
        if (!InternetQueryDataAvailable(request, &available, 0, 0)) {
            queryError = GetLastError();
            return BodyPass::Waiting;
        }
        if (available == 0) return BodyPass::Ended;
        while (available > 0) {
            DWORD read = 0;
            if (!InternetReadFile(request, chunk, std::min(available, chunkSize), &read)) break;
            if (read == 0) return BodyPass::Ended;
            if (!take(chunk, read)) return BodyPass::Stopped;
            available -= std::min(read, available);
        }
    }
}

}  // namespace nvr::live
