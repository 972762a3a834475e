// The stand-in recorder's HTTP server: binds 127.0.0.1 on a free (or given) port, serves the
// endpoints that API modules register, a static folder for downloads, and fault modes for tests.
//
// Contract
// - Register routes and folders before start(); the server answers on its own thread pool from
//   start() until stop() (or destruction). Handlers run on pool threads, many at once.
// - Faults (setFault) may be changed at any time from any thread; each applies to the requests
//   whose path starts with its prefix, `times` requests long (all when negative), and wraps every
//   registered route and the static folder alike:
//   * Stall: wait stallMs before answering (stop() ends a stall at once);
//   * DropMidBody: announce the whole body, send half of it, close the connection;
//   * Status: answer with the given status and the handler's body;
//   * MissingResult / WrongResult: remove the "QMDVR-Result" header / set it to resultValue;
//   * EmptyBody: the handler's status and headers with an empty body.
// - The request log (method, target) is kept for tests.
// - Hostile clients: bodies (also chunked) are held to the payload limit while they are read
//   (413); requests with more than 100 headers are refused (431); a client silent for a second in
//   the middle of a request is dropped, so trickling clients hold no worker for long and stop()
//   stays quick; the accept queue is the system's maximum, so a burst of connections is
//   answered at once instead of waiting for SYN retransmissions.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace standin {

// The recorder's own query form: "name=value" fields joined by '+' (not '&'); values are
// percent-decoded, '+' never stands for a blank.
class QueryForm {
public:
    explicit QueryForm(std::string_view rawQuery);
    // The query of a request target ("/path?query"), or "" when there is none.
    static std::string_view rawQueryOf(std::string_view target);
    static QueryForm of(const httplib::Request& request) {
        return QueryForm(rawQueryOf(request.target));
    }

    bool has(const std::string& name) const { return fields_.count(name) != 0; }
    std::string get(const std::string& name, const std::string& fallback = "") const;
    int getInt(const std::string& name, int fallback) const;
    const std::vector<std::pair<std::string, std::string>>& fields() const { return ordered_; }

private:
    std::map<std::string, std::string> fields_;
    std::vector<std::pair<std::string, std::string>> ordered_;
};

// The fields of a multipart/form-data body, parsed leniently: the recorder's clients end the
// body with "--" and a bare LF. Returns (name, value) pairs in order; empty when the boundary is
// missing from the content type.
std::vector<std::pair<std::string, std::string>> parseFormData(std::string_view contentType,
                                                               std::string_view body);

// The Content-Type a request arrived with. Multipart bodies are handed to routes raw (see the
// server's constructor), so their type is kept under another name.
std::string requestContentType(const httplib::Request& request);

struct Fault {
    enum class Kind { None, Stall, DropMidBody, Status, MissingResult, WrongResult, EmptyBody };
    Kind kind = Kind::None;
    std::string pathPrefix;  // "" matches every path
    int stallMs = 0;
    int status = 500;
    std::string resultValue = "-1";
    int times = -1;

    // "stall:MS", "drop", "status:CODE", "noresult", "result:VALUE", "empty", each optionally
    // followed by "@/path/prefix" and "#COUNT". False for text that does not parse.
    static bool parse(std::string_view text, Fault& out);
};

class StandinRecorder {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    StandinRecorder();
    ~StandinRecorder();
    StandinRecorder(const StandinRecorder&) = delete;
    StandinRecorder& operator=(const StandinRecorder&) = delete;

    // method: "GET", "POST", "HEAD" or "PUT"; pattern: a regular expression for the path, as
    // cpp-httplib takes it. HEAD requests are also answered by GET routes.
    void addRoute(const std::string& method, const std::string& pattern, Handler handler);
    // Serves files under `folder` at `urlPrefix` ("/files/"): GET and HEAD, streamed from disk;
    // paths with ".." segments or that leave the folder are 404.
    void serveFolder(const std::string& urlPrefix, const std::string& folder);
    // Request bodies larger than this are refused with 413 while they are read (also chunked
    // ones); 64 MiB by default. Call before start().
    void setPayloadLimit(std::size_t bytes);
    // The underlying server, for modules that mount themselves (their routes get no faults).
    httplib::Server& server() { return server_; }

    // Binds 127.0.0.1 (port 0: a free one) and starts answering; returns the port or -1.
    int start(int port = 0);
    void stop();
    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void setFault(const Fault& fault);
    void clearFaults();
    std::vector<std::string> requestLog() const;

    // Handlers: waits `ms` (a slow server); false when the server stops meanwhile.
    bool stall(int ms);

private:
    Handler wrap(Handler handler);
    std::optional<Fault> takeFault(const std::string& path);

    static constexpr std::size_t kMaxHeaders = 100;  // more: 431
    static constexpr std::size_t kWorkers = 128;

    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
    int listenFd_ = -1;
    std::size_t payloadLimit_ = 64 * 1024 * 1024;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<Fault> faults_;
    std::vector<std::string> log_;
};

}  // namespace standin
