// The handle calls of internet.h on the engine.
#include "platform/inet/internet.h"

#include <strings.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>

#include "platform/inet/inet_engine.h"
#include "platform/inet/inet_transfer.h"

using namespace nvr::inet;

namespace {

// Each thread keeps its own last error, so a failure on one thread never overwrites what another
// thread is about to read through GetLastError.
thread_local DWORD lastError = 0;

// Sets the last error and returns FALSE, so a call can fail in one statement such as return
// fail(ERROR_INVALID_PARAMETER).
BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Every caller holds the engine mutex. An unknown handle and a handle of the wrong kind get
// different errors. The static_pointer_cast is reached only after the kind has matched. On failure
// the result is null with the last error already set, so callers just return.
template <class T>
std::shared_ptr<T> lookup(HINTERNET handle, Kind kind) {
    auto object = Engine::instance().find(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (object->kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

// A null pointer becomes an empty string, so optional arguments such as the agent, user or
// referrer can be stored as they are.
std::string text(const char* s) { return s ? s : ""; }

// A length of DWORD(-1) reads up to the terminating zero. Any other length takes exactly that many
// bytes, including any zeros inside them.
std::string text(const char* s, DWORD length) {
    if (!s) return {};
    return length == DWORD(-1) ? std::string(s) : std::string(s, length);
}

// Copies text with its terminating zero into a caller's buffer of *length bytes.
BOOL copyOut(const std::string& value, void* buffer, DWORD* length) {
    // The size asked for includes the zero, but the size reported back excludes it. For "abc" with
    // *length 3, the call fails and sets *length to 4. With *length 4, it copies four bytes and
    // sets *length to 3.
    if (!length) return fail(ERROR_INVALID_PARAMETER);
    if (!buffer || *length < value.size() + 1) {
        *length = DWORD(value.size() + 1);
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    *length = DWORD(value.size());
    return TRUE;
}

// The value is parsed as decimal by strtoul, so text that is not a number yields 0. For example,
// "1234" is stored as 1234 and *length becomes 4.
BOOL copyNumber(const std::string& value, void* buffer, DWORD* length) {
    if (!length) return fail(ERROR_INVALID_PARAMETER);
    if (!buffer || *length < sizeof(DWORD)) {
        *length = sizeof(DWORD);
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    DWORD number = DWORD(std::strtoul(value.c_str(), nullptr, 10));
    std::memcpy(buffer, &number, sizeof number);
    *length = sizeof number;
    return TRUE;
}

// Maps the fixed query levels to header names. Any other level returns null, which HttpQueryInfo
// answers with ERROR_HTTP_HEADER_NOT_FOUND.
const char* standardHeader(DWORD level) {
    switch (level) {
        case HTTP_QUERY_CONTENT_TYPE:
            return "Content-Type";
        case HTTP_QUERY_CONTENT_LENGTH:
            return "Content-Length";
        case HTTP_QUERY_DATE:
            return "Date";
        case HTTP_QUERY_CONTENT_ENCODING:
            return "Content-Encoding";
        case HTTP_QUERY_LOCATION:
            return "Location";
        case HTTP_QUERY_SERVER:
            return "Server";
        default:
            return nullptr;
    }
}

// The index-th value of a reply header, spaces around it removed.
bool headerValue(const Request& request, const std::string& name, DWORD index, std::string& out) {
    // The scan starts at 1 because replyLines[0] is the status line. A line matches only if its
    // colon sits exactly at the name's length and the prefix is equal ignoring case. So the name
    // "Server" does not match "Server-Timing: 5".
    DWORD seen = 0;
    for (size_t i = 1; i < request.replyLines.size(); ++i) {
        const std::string& line = request.replyLines[i];
        auto colon = line.find(':');
        if (colon == std::string::npos || colon != name.size() ||
            strncasecmp(line.c_str(), name.c_str(), colon) != 0)
            continue;
        // index counts matches. With index 1 and two "Set-Cookie" lines, the first is skipped and
        // the second is returned.
        if (seen++ < index) continue;
        auto first = line.find_first_not_of(" \t", colon + 1);
        auto last = line.find_last_not_of(" \t");
        // Spaces and tabs are trimmed on both ends, so "Server:  x " yields "x". A value made only
        // of blanks yields "".
        out = first == std::string::npos ? "" : line.substr(first, last - first + 1);
        return true;
    }
    return false;
}

// The read calls' common part (mutex held by `lock`): what may be read now, or why not.
enum class ReadState { Data, End, Failed, Pending, NotReady };

// A synchronous caller off the worker thread sleeps on request.changed until the request is
// closed, has bytes buffered, or has finished. The worker thread never sleeps here, since it is
// the thread that fills the buffer. The checks then run in order: closing wins over buffered data,
// and buffered data is handed out before a finished state is reported. Before the headers are in,
// the answer is NotReady. An async request with headers in but nothing buffered gets Pending.
ReadState readState(std::unique_lock<std::mutex>& lock, Request& request) {
    Engine& engine = Engine::instance();
    bool async = request.session().isAsync;
    if (!async && !engine.onWorkerThread()) {
        request.changed.wait(
            lock, [&] { return request.closed || request.buffered > 0 || request.finished; });
    }
    if (request.closed) return ReadState::Failed;
    if (request.buffered > 0) return ReadState::Data;
    if (request.finished) return request.failed ? ReadState::Failed : ReadState::End;
    if (!request.headersDone) return ReadState::NotReady;
    return async ? ReadState::Pending : ReadState::NotReady;
}

// What a read or an availability query answers when there is no data to hand out: success at
// the true end of the body, the failure, or "I/O pending" with one completion promised later.
BOOL answerWithoutData(ReadState state, Request& request) {
    switch (state) {
        case ReadState::End:
            return TRUE;
        case ReadState::Failed:
            // A closed request reports cancellation. Any other failure reports the error the
            // transfer recorded.
            return fail(request.closed ? ERROR_INTERNET_OPERATION_CANCELLED : request.error);
        case ReadState::Pending:
            // Setting readPending records that one completion is owed to the reader before
            // ERROR_IO_PENDING is returned.
            request.readPending = true;
            return fail(ERROR_IO_PENDING);
        case ReadState::Data:
        // Data should have been served by the caller, and NotReady has nothing to wait on. Both
        // answer ERROR_INTERNET_INCORRECT_HANDLE_STATE.
        case ReadState::NotReady:
            break;
    }
    return fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
}

// The common body of both read calls. The mutex is held from the lookup through the wait and the
// copy. *bytesRead is zeroed first, so every failing path reports 0 bytes. A request that was
// never sent is rejected before any waiting.
BOOL readInto(HINTERNET handle, void* buffer, DWORD size, DWORD* bytesRead) {
    Engine& engine = Engine::instance();
    std::unique_lock lock(engine.mutex());
    auto request = lookup<Request>(handle, Kind::Request);
    if (!request) return FALSE;
    if (bytesRead) *bytesRead = 0;
    if (!request->started) return fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    ReadState state = readState(lock, *request);
    if (state != ReadState::Data) return answerWithoutData(state, *request);
    // takeBody copies at most size bytes. A reader asking for 100 bytes while 30 are buffered gets
    // 30 and does not wait for more.
    DWORD n = DWORD(takeBody(*request, buffer, size));
    if (bytesRead) *bytesRead = n;
    engine.readerMadeRoom(*request);
    return TRUE;
}

// Only the three time-out options have a slot. Every other option yields nullopt, which the option
// calls answer with ERROR_INTERNET_INVALID_OPTION.
std::optional<TimeoutSlot> timeoutSlot(DWORD option) {
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT:
            return kConnectTimeout;
        case INTERNET_OPTION_SEND_TIMEOUT:
            return kSendTimeout;
        case INTERNET_OPTION_RECEIVE_TIMEOUT:
            return kReceiveTimeout;
        default:
            return std::nullopt;
    }
}

}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

// Only INTERNET_FLAG_ASYNC is taken from the flags; the access type and proxy arguments are not
// used. No HANDLE_CREATED notice is sent for a session.
HINTERNET InternetOpen(const char* agent, DWORD, const char*, const char*, DWORD flags) {
    Engine& engine = Engine::instance();
    std::lock_guard lock(engine.mutex());
    auto session = std::make_shared<Session>(text(agent), (flags & INTERNET_FLAG_ASYNC) != 0);
    SetLastError(ERROR_SUCCESS);
    return engine.add(session);
}

BOOL InternetSetOption(HINTERNET handle, DWORD option, void* buffer, DWORD length) {
    // The argument is checked before the mutex is taken, so a short buffer fails the same way
    // whatever the option is.
    if (!buffer || length < sizeof(DWORD)) return fail(ERROR_INVALID_PARAMETER);
    DWORD value;
    std::memcpy(&value, buffer, sizeof value);
    Engine& engine = Engine::instance();
    std::lock_guard lock(engine.mutex());
    auto slot = timeoutSlot(option);
    // With a handle, only the three time-outs can be set, as an override stored on that object.
    // Any other option is invalid for a handle.
    if (handle) {
        auto object = engine.find(handle);
        if (!object) return fail(ERROR_INVALID_HANDLE);
        if (!slot) return fail(ERROR_INTERNET_INVALID_OPTION);
        object->timeouts[*slot] = value;
        return TRUE;
    }
    Options& options = engine.options();
    if (option == INTERNET_OPTION_MAX_CONNS_PER_SERVER) {
        // Zero connections per server is refused. A new limit is passed on through optionsChanged,
        // while time-outs are simply stored.
        if (value == 0) return fail(ERROR_INVALID_PARAMETER);
        options.maxConnsPerServer = value;
        engine.optionsChanged();
        return TRUE;
    }
    if (!slot) return fail(ERROR_INTERNET_INVALID_OPTION);
    (*slot == kConnectTimeout ? options.connectTimeout
     : *slot == kSendTimeout  ? options.sendTimeout
                              : options.receiveTimeout) = value;
    return TRUE;
}

BOOL InternetQueryOption(HINTERNET handle, DWORD option, void* buffer, DWORD* length) {
    // The size check comes before the option is looked at, so even an unknown option with a short
    // buffer gets ERROR_INSUFFICIENT_BUFFER and a needed size of 4.
    if (!length) return fail(ERROR_INVALID_PARAMETER);
    if (!buffer || *length < sizeof(DWORD)) {
        *length = sizeof(DWORD);
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    Engine& engine = Engine::instance();
    std::lock_guard lock(engine.mutex());
    DWORD value;
    auto slot = timeoutSlot(option);
    // MAX_CONNS_PER_SERVER is answered only for the null handle. With a handle, it falls through
    // to ERROR_INTERNET_INVALID_OPTION.
    if (option == INTERNET_OPTION_MAX_CONNS_PER_SERVER && !handle) {
        value = engine.options().maxConnsPerServer;
    } else if (slot) {
        if (handle) {
            auto object = engine.find(handle);
            if (!object) return fail(ERROR_INVALID_HANDLE);
            // engine.timeout resolves the value for that object, the same resolution
            // HttpSendRequest uses for the connect time-out.
            value = engine.timeout(*object, *slot);
        } else {
            value = *slot == kConnectTimeout ? engine.options().connectTimeout
                    : *slot == kSendTimeout  ? engine.options().sendTimeout
                                             : engine.options().receiveTimeout;
        }
    } else {
        return fail(ERROR_INTERNET_INVALID_OPTION);
    }
    std::memcpy(buffer, &value, sizeof value);
    *length = sizeof value;
    return TRUE;
}

// Any handle kind is accepted, and the callback is set on that handle's session. waitForCallbacks
// runs after the swap, so once it returns, the previous callback is not running.
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET handle,
                                                   INTERNET_STATUS_CALLBACK callback) {
    Engine& engine = Engine::instance();
    std::unique_lock lock(engine.mutex());
    auto object = engine.find(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Session& session = object->session();
    auto previous = session.callback;
    session.callback = callback;
    engine.waitForCallbacks(lock, session, false);
    return previous;
}

// Only INTERNET_SERVICE_HTTP is served. Port 0 becomes 80. The connection is put in the handle
// table and linked under its session before the HANDLE_CREATED notice goes out.
HINTERNET InternetConnect(HINTERNET sessionHandle, const char* server, INTERNET_PORT port,
                          const char* user, const char* password, DWORD service, DWORD,
                          DWORD_PTR context) {
    Engine& engine = Engine::instance();
    std::lock_guard lock(engine.mutex());
    auto session = lookup<Session>(sessionHandle, Kind::Session);
    if (!session) return nullptr;
    if (service != INTERNET_SERVICE_HTTP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!server || !*server) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    auto connection = std::make_shared<Connection>(session, context);
    connection->host = server;
    connection->port = port == INTERNET_INVALID_PORT_NUMBER ? INTERNET_DEFAULT_HTTP_PORT : port;
    connection->user = text(user);
    connection->password = text(password);
    HINTERNET handle = engine.add(connection);
    session->children.push_back(connection);
    engine.notify(connection, INTERNET_STATUS_HANDLE_CREATED);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

HINTERNET HttpOpenRequest(HINTERNET connectionHandle, const char* verb, const char* objectName,
                          const char*, const char* referrer, const char** acceptTypes, DWORD flags,
                          DWORD_PTR context) {
    Engine& engine = Engine::instance();
    std::lock_guard lock(engine.mutex());
    auto connection = lookup<Connection>(connectionHandle, Kind::Connection);
    if (!connection) return nullptr;
    auto request = std::make_shared<Request>(connection, context);
    request->verb = verb && *verb ? verb : "GET";
    request->object = objectName && *objectName ? objectName : "/";
    request->referrer = text(referrer);
    request->flags = flags;
    for (const char** type = acceptTypes; type && *type; ++type)
        request->accept += (request->accept.empty() ? "" : ", ") + std::string(*type);
    HINTERNET handle = engine.add(request);
    connection->children.push_back(request);
    engine.notify(request, INTERNET_STATUS_HANDLE_CREATED);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL HttpAddRequestHeaders(HINTERNET handle, const char* headers, DWORD length, DWORD modifiers) {
    Engine& engine = Engine::instance();
    std::lock_guard lock(engine.mutex());
    auto request = lookup<Request>(handle, Kind::Request);
    if (!request) return FALSE;
    if (!headers) return fail(ERROR_INVALID_PARAMETER);
    std::string all = text(headers, length);
    return addHeaderLines(request->headerLines, all.data(), all.size(), modifiers) ? TRUE : FALSE;
}

// A second send is refused, and so is a synchronous send on the worker thread, which would wait on
// itself. Headers passed here are added with ADD|REPLACE. If any of them fails, nothing is
// started.
BOOL HttpSendRequest(HINTERNET handle, const char* headers, DWORD headersLength,
                     const void* optional, DWORD optionalLength) {
    Engine& engine = Engine::instance();
    std::unique_lock lock(engine.mutex());
    auto request = lookup<Request>(handle, Kind::Request);
    if (!request) return FALSE;
    bool async = request->session().isAsync;
    if (request->started || (!async && engine.onWorkerThread()))
        return fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (headers && headersLength != 0) {
        std::string all = text(headers, headersLength);
        if (!addHeaderLines(request->headerLines, all.data(), all.size(),
                            HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE))
            return FALSE;
    }
    if (optional && optionalLength)
        request->postData.assign(static_cast<const char*>(optional), optionalLength);
    if (!prepareTransfer(*request, engine.timeout(*request, kConnectTimeout))) return FALSE;
    engine.start(request);
    if (async) return fail(ERROR_IO_PENDING);
    // Closing is checked first. If the request finished without headers, the transfer's error is
    // returned. Once headersDone is set, the send succeeds.
    request->changed.wait(
        lock, [&] { return request->closed || request->headersDone || request->finished; });
    if (request->closed) return fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (!request->headersDone) return fail(request->error);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL HttpQueryInfo(HINTERNET handle, DWORD infoLevel, void* buffer, DWORD* length, DWORD* index) {
    Engine& engine = Engine::instance();
    std::lock_guard lock(engine.mutex());
    auto request = lookup<Request>(handle, Kind::Request);
    if (!request) return FALSE;
    // Until the final headers are in, replyLines is not read, and every level fails with
    // header-not-found.
    if (!request->headersDone) return fail(ERROR_HTTP_HEADER_NOT_FOUND);
    DWORD level = infoLevel & HTTP_QUERY_HEADER_MASK;
    bool number = (infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
    const std::string& statusLine = request->replyLines.front();
    std::string value;
    switch (level) {
        case HTTP_QUERY_STATUS_CODE:
            value = std::to_string(request->status);
            break;
        // For "HTTP/1.1 200 OK", the version is "HTTP/1.1" and the status text is "OK". For
        // "HTTP/1.1 200", the status text is empty.
        case HTTP_QUERY_VERSION:
            value = statusLine.substr(0, statusLine.find(' '));
            break;
        case HTTP_QUERY_STATUS_TEXT: {
            auto first = statusLine.find(' ');
            auto second = first == std::string::npos ? first : statusLine.find(' ', first + 1);
            value = second == std::string::npos ? "" : statusLine.substr(second + 1);
            break;
        }
        case HTTP_QUERY_RAW_HEADERS_CRLF:
            for (auto& line : request->replyLines) value += line + "\r\n";
            value += "\r\n";
            break;
        // Each line is followed by a zero, and one more zero ends the block. For the lines "A" and
        // "B", the text "A\0B\0" needs 5 bytes, and *length is set to 4 on success.
        case HTTP_QUERY_RAW_HEADERS: {
            for (auto& line : request->replyLines) value += line + '\0';
            if (!length) return fail(ERROR_INVALID_PARAMETER);
            if (!buffer || *length < value.size() + 1) {
                *length = DWORD(value.size() + 1);
                return fail(ERROR_INSUFFICIENT_BUFFER);
            }
            std::memcpy(buffer, value.data(), value.size());
            static_cast<char*>(buffer)[value.size()] = '\0';
            *length = DWORD(value.size());
            return TRUE;
        }
        default: {
            std::string name;
            // For HTTP_QUERY_CUSTOM, the buffer holds the header name on input and receives the
            // value on output. *index advances only on success, so repeated calls walk through
            // repeated headers.
            if (level == HTTP_QUERY_CUSTOM) {
                if (!buffer || !length) return fail(ERROR_INVALID_PARAMETER);
                const char* in = static_cast<const char*>(buffer);
                name.assign(in, strnlen(in, *length));
            } else if (const char* known = standardHeader(level)) {
                name = known;
            } else {
                return fail(ERROR_HTTP_HEADER_NOT_FOUND);
            }
            DWORD wanted = index ? *index : 0;
            if (!headerValue(*request, name, wanted, value))
                return fail(ERROR_HTTP_HEADER_NOT_FOUND);
            BOOL ok = number ? copyNumber(value, buffer, length) : copyOut(value, buffer, length);
            if (ok && index) ++*index;
            return ok;
        }
    }
    return number ? copyNumber(value, buffer, length) : copyOut(value, buffer, length);
}

BOOL InternetQueryDataAvailable(HINTERNET handle, DWORD* available, DWORD, DWORD_PTR) {
    Engine& engine = Engine::instance();
    std::unique_lock lock(engine.mutex());
    auto request = lookup<Request>(handle, Kind::Request);
    if (!request) return FALSE;
    if (available) *available = 0;
    if (!request->started) return fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    ReadState state = readState(lock, *request);
    if (state != ReadState::Data) return answerWithoutData(state, *request);
    // The count is capped at 0x7FFFFFFF.
    if (available) *available = DWORD(std::min<size_t>(request->buffered, 0x7FFFFFFF));
    return TRUE;
}

BOOL InternetQueryUnreadSocketBytes(HINTERNET handle, DWORD* bytes) {
    if (!bytes) return fail(ERROR_INVALID_PARAMETER);
    *bytes = 0;
    Engine& engine = Engine::instance();
    std::lock_guard lock(engine.mutex());
    auto request = lookup<Request>(handle, Kind::Request);
    if (!request) return FALSE;
    int unread = 0;
    // FIONREAD reports the bytes waiting in the socket. The answer stays 0 when there is no open
    // socket, when the request has finished, or when ioctl fails, and a negative count is clamped
    // to 0.
    if (request->socket && request->socket->open && !request->finished &&
        ioctl(request->socket->fd, FIONREAD, &unread) == 0)
        *bytes = DWORD(std::max(unread, 0));
    return TRUE;
}

BOOL InternetReadFile(HINTERNET handle, void* buffer, DWORD size, DWORD* bytesRead) {
    // A null buffer is allowed only for a zero-byte read.
    if (!buffer && size) return fail(ERROR_INVALID_PARAMETER);
    return readInto(handle, buffer, size, bytesRead);
}

BOOL InternetReadFileEx(HINTERNET handle, INTERNET_BUFFERS* buffers, DWORD, DWORD_PTR) {
    if (!buffers || (!buffers->lpvBuffer && buffers->dwBufferLength))
        return fail(ERROR_INVALID_PARAMETER);
    DWORD got = 0;
    BOOL ok = readInto(handle, buffers->lpvBuffer, buffers->dwBufferLength, &got);
    // dwBufferLength is overwritten with the bytes read, which is 0 on every failure. The flags
    // argument is not used.
    buffers->dwBufferLength = got;
    return ok;
}

BOOL InternetCloseHandle(HINTERNET handle) {
    Engine& engine = Engine::instance();
    std::unique_lock lock(engine.mutex());
    auto object = engine.find(handle);
    if (!object) return fail(ERROR_INVALID_HANDLE);
    // engine.close runs before the wait. Only closing a session waits for that session's notices
    // to be delivered.
    engine.close(*object);
    if (object->kind == Kind::Session) engine.waitForCallbacks(lock, object->session(), true);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
