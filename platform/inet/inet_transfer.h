// Turns a request handle's settings into a curl transfer whose callbacks fill the request's reply
// and raise its notices through the engine.
#pragma once

#include "platform/inet/inet_objects.h"

namespace nvr::inet {

// Builds request.easy and its header list (mutex held, before Engine::start). False with the
// last error set when the request cannot be expressed.
bool prepareTransfer(Request& request, DWORD connectTimeout);

// Header-line editing of HttpAddRequestHeaders: text split on LF, a CR before it dropped, empty
// lines skipped. False with the last error set when ADD_IF_NEW meets an existing header.
bool addHeaderLines(std::vector<std::string>& lines, const char* text, size_t length,
                    DWORD modifiers);

// The final reply headers are in (mutex held): the status becomes readable and the pending
// send completes.
void headersArrived(Request& request, std::vector<std::string> lines);

// Copies up to `size` buffered body bytes out (mutex held); returns the count.
size_t takeBody(Request& request, void* out, size_t size);

}  // namespace nvr::inet
