#include "platform/inet/inet_transfer.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "platform/inet/inet_engine.h"
#include "platform/inet/percent_encoding.h"

namespace nvr::inet {

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<Object> selfOf(Request& request) {
    return Engine::instance().find(reinterpret_cast<HINTERNET>(request.id));
}

int statusOf(const std::string& statusLine) {
    auto space = statusLine.find(' ');
    if (space == std::string::npos) return 0;
    return std::atoi(statusLine.c_str() + space + 1);
}

bool hasHeader(const std::vector<std::string>& lines, const char* name) {
    size_t n = std::strlen(name);
    for (size_t i = 1; i < lines.size(); ++i)
        if (lines[i].size() > n && lines[i][n] == ':' &&
            strncasecmp(lines[i].c_str(), name, n) == 0)
            return true;
    return false;
}

// Whether curl goes on after this header block (an interim reply or a redirect it follows).
bool interimBlock(const Request& request, const std::vector<std::string>& lines) {
    int status = statusOf(lines.front());
    if (status >= 100 && status < 200) return true;
    bool follow = (request.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
    bool redirect =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    return follow && redirect && hasHeader(lines, "Location");
}

// The final reply headers are in (mutex held).
}  // namespace

void headersArrived(Request& request, std::vector<std::string> lines) {
    request.status = statusOf(lines.front());
    request.replyLines = std::move(lines);
    request.headersDone = true;
    request.readerWakeOwed = true;
    if (auto self = selfOf(request))
        Engine::instance().notify(self, INTERNET_STATUS_REQUEST_COMPLETE, 1);
}

namespace {

// curl's receive buffer: the largest piece of body one write callback hands over.
constexpr size_t kCurlBufferSize = 256 * 1024;

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& request = *static_cast<Request*>(user);
    size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::lock_guard lock(Engine::instance().mutex());
    if (request.closed) return 0;
    request.lastActivity = Clock::now();
    if (line.rfind("HTTP/", 0) == 0) {
        request.pendingLines.clear();
        request.pendingLines.push_back(std::move(line));
    } else if (line.empty()) {
        // An interim block stays in pendingLines until the next status line replaces it, so
        // that a redirect curl does not follow after all still becomes the reply.
        if (!request.pendingLines.empty() && !request.headersDone &&
            !interimBlock(request, request.pendingLines))
            headersArrived(request, std::move(request.pendingLines));
    } else if (!request.pendingLines.empty()) {
        request.pendingLines.push_back(std::move(line));
    }
    return n;
}

// curl opens and closes the sockets of its connections through these (their user data is the
// engine, which outlives every connection curl keeps), so that the engine knows which are open.
int onSocket(void* engine, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN) static_cast<Engine*>(engine)->socketOpened(socket);
    return CURL_SOCKOPT_OK;
}

int onCloseSocket(void* engine, curl_socket_t socket) {
    static_cast<Engine*>(engine)->socketClosing(socket);
    return close(socket);
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& request = *static_cast<Request*>(user);
    size_t n = size * count;
    auto& engine = Engine::instance();
    std::string chunk;
    {
        std::lock_guard lock(engine.mutex());
        if (request.closed) return 0;
        if (!request.headersDone && !request.pendingLines.empty())
            headersArrived(request, std::move(request.pendingLines));
        if (request.buffered >= Engine::kBodyBufferLimit) {
            request.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (!request.spareChunks.empty()) {
            chunk = std::move(request.spareChunks.back());
            request.spareChunks.pop_back();
        }
    }
    // curl hands over pieces of varying size up to its buffer. A large piece gets a string able to
    // hold any piece, so that a spare fits whatever comes next: otherwise each misfit frees one
    // string and allocates another, and the allocator hands back and refetches fresh pages.
    // Only pieces of a quarter buffer or more are rounded up, so the body held in memory stays
    // within four times the bytes it counts against the pause limit.
    if (n >= kCurlBufferSize / 4 && chunk.capacity() < kCurlBufferSize)
        chunk.reserve(kCurlBufferSize);
    // The copy is made outside the lock, so that the reader is not held up meanwhile.
    chunk.assign(data, n);
    bool completed = false;
    {
        std::lock_guard lock(engine.mutex());
        if (request.closed) return 0;
        request.lastActivity = Clock::now();
        request.body.push_back(std::move(chunk));
        request.buffered += n;
        if (request.readPending) {
            request.readPending = false;
            if (auto self = selfOf(request)) {
                engine.notify(self, INTERNET_STATUS_REQUEST_COMPLETE, 1);
                completed = true;
            }
        }
        request.readerWakeOwed = false;
    }
    // Woken with the mutex released, so that the reader does not wake only to wait for it.
    request.changed.notify_all();
    // curl may read on for many buffers before it returns to the worker's loop; the waiting
    // reader hears of this data now, so that reading and receiving overlap.
    if (completed) engine.deliverNotices();
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto& request = *static_cast<Request*>(user);
    std::lock_guard lock(Engine::instance().mutex());
    if (request.closed) return 1;
    request.uploading = request.connected && ultotal > 0 && ulnow < ultotal;
    if (ulnow != request.uploaded) {
        request.uploaded = ulnow;
        request.lastActivity = Clock::now();
    }
    (void)dlnow;
    return 0;
}

int onConnected(void* user, char*, char*, int remotePort, int localPort) {
    auto& request = *static_cast<Request*>(user);
    std::lock_guard lock(Engine::instance().mutex());
    request.connected = true;
    request.socket = Engine::instance().socketOnPorts(localPort, remotePort);
    request.lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// The request target as curl is given it: absolute, spaces, controls and non-ASCII bytes escaped.
std::string escapeObject(const std::string& object) {
    std::string out;
    if (object.empty() || object[0] != '/') out += '/';
    appendPercentEncoded(out, object, [](unsigned char c) { return c <= 0x20 || c >= 0x7F; });
    return out;
}

std::string headerName(const std::string& line) { return line.substr(0, line.find(':')); }

}  // namespace

bool addHeaderLines(std::vector<std::string>& lines, const char* text, size_t length,
                    DWORD modifiers) {
    std::string all(text, length);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string name = headerName(line);
        auto same = lines.end();
        for (auto it = lines.begin(); it != lines.end(); ++it)
            if (strcasecmp(headerName(*it).c_str(), name.c_str()) == 0) same = it;
        if (same != lines.end()) {
            if (modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) {
                SetLastError(ERROR_HTTP_HEADER_ALREADY_EXISTS);
                return false;
            }
            if (modifiers & HTTP_ADDREQ_FLAG_REPLACE) {
                *same = line;
                continue;
            }
        }
        lines.push_back(line);
    }
    return true;
}

size_t takeBody(Request& request, void* out, size_t size) {
    auto* dst = static_cast<char*>(out);
    size_t done = 0;
    while (done < size && !request.body.empty()) {
        std::string& front = request.body.front();
        size_t n = std::min(size - done, front.size() - request.bodyOffset);
        std::memcpy(dst + done, front.data() + request.bodyOffset, n);
        done += n;
        request.bodyOffset += n;
        if (request.bodyOffset == front.size()) {
            if (request.spareChunks.size() < 64) request.spareChunks.push_back(std::move(front));
            request.body.pop_front();
            request.bodyOffset = 0;
        }
    }
    request.buffered -= done;
    return done;
}

bool prepareTransfer(Request& request, DWORD connectTimeout) {
    CURL* easy = curl_easy_init();
    if (!easy) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    request.easy.reset(easy);
    const Connection& connection = *request.owner;
    std::string host = connection.host.find(':') != std::string::npos ? "[" + connection.host + "]"
                                                                      : connection.host;
    request.url =
        "http://" + host + ":" + std::to_string(connection.port) + escapeObject(request.object);

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION,
                     (request.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, long(kCurlBufferSize));
    bool noConnectLimit = connectTimeout == 0 || connectTimeout == 0xFFFFFFFF;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     noConnectLimit ? 24L * 3600 * 1000 : long(connectTimeout));
    if (!connection.owner->agent.empty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, connection.owner->agent.c_str());
    if (!connection.user.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, connection.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, connection.password.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    }

    bool hasBody = !request.postData.empty();
    if (request.verb == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.verb == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(request.postData.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.postData.data());
    } else {
        if (request.verb != "GET")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
        if (hasBody) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(request.postData.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.postData.data());
            if (request.verb == "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
        }
    }

    // curl's own default headers are removed or replaced so that only what the caller asked for
    // goes out.
    std::vector<std::string> out;
    out.push_back(request.accept.empty() ? "Accept:" : "Accept: " + request.accept);
    out.push_back("Expect:");
    bool callerType = false;
    for (auto& line : request.headerLines)
        if (strcasecmp(headerName(line).c_str(), "Content-Type") == 0) callerType = true;
    if (!callerType) out.push_back("Content-Type:");
    if (request.flags & INTERNET_FLAG_PRAGMA_NOCACHE) out.push_back("Pragma: no-cache");
    if (!request.referrer.empty()) out.push_back("Referer: " + request.referrer);
    for (auto& line : request.headerLines) {
        // A request that asks for its connection to be closed leaves no connection in the pool,
        // whatever the server answers.
        if (strcasecmp(headerName(line).c_str(), "Connection") == 0 &&
            strcasestr(line.c_str() + line.find(':') + 1, "close"))
            curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        // curl drops "Name:" with nothing after it; "Name;" is its way to send an empty value.
        auto colon = line.find(':');
        bool empty = colon != std::string::npos &&
                     line.find_first_not_of(" \t", colon + 1) == std::string::npos;
        out.push_back(empty ? line.substr(0, colon) + ";" : line);
    }
    curl_slist* list = nullptr;
    for (auto& line : out) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) {
            curl_slist_free_all(list);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        list = grown;
    }
    request.curlHeaders.reset(list);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &request);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, onSocket);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &Engine::instance());
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &Engine::instance());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &request);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &request);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &request);
    return true;
}

}  // namespace nvr::inet
