#include "tools/recorder/standin_recorder.h"

#include <sys/socket.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace standin {

namespace {

// Returns the value 0 to 15 of a hex digit of either case, and -1 for anything else, which
// percentDecode takes as no escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' decodes only when two hex digits follow; otherwise it is kept. E.g. "a%2Fb" becomes "a/b"
// and "50%" stays "50%". '+' is not turned into a space here.
std::string percentDecode(std::string_view in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        int hi, lo;
        if (in[i] == '%' && i + 2 < in.size() && (hi = hexValue(in[i + 1])) >= 0 &&
            (lo = hexValue(in[i + 2])) >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Only the whole text may parse: from_chars allows a leading '-', but no '+', spaces or trailing
// characters, and out-of-range values fail. When digits are followed by other characters, out is
// written although false is returned.
bool parseInt(std::string_view text, int& out) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// A file streamed from disk in pieces; the stream is shared by the provider's calls.
void streamFile(httplib::Response& response, const std::filesystem::path& file) {
    // The size is read once. Each provider call seeks to its offset, so calls need not come in
    // order, and reads at most 256 KiB. A read that yields nothing ends the transfer by returning
    // false.
    auto size = std::filesystem::file_size(file);
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    response.set_content_provider(size, "application/octet-stream",
                                  [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                      std::vector<char> piece(std::min<size_t>(length, 256 * 1024));
                                      in->seekg(std::streamoff(offset));
                                      in->read(piece.data(), std::streamsize(piece.size()));
                                      auto got = size_t(in->gcount());
                                      return got > 0 && sink.write(piece.data(), got);
                                  });
}

// Header name under which a multipart request's Content-Type is kept after the pre-routing handler
// removes the original.
constexpr const char* kKeptContentType = "X-Standin-Content-Type";

// The headers the client sent (the library adds the peer's and its own address as headers).
std::size_t clientHeaderCount(const httplib::Request& request) {
    // E.g. 20 headers, including the four address entries, count as 16 sent by the client.
    std::size_t added = 0;
    for (const char* name : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
        added += request.headers.count(name);
    return request.headers.size() - added;
}

}  // namespace

// Prefers the kept multipart type, so routes see the client's Content-Type whether or not the
// pre-routing handler moved it.
std::string requestContentType(const httplib::Request& request) {
    return request.has_header(kKeptContentType) ? request.get_header_value(kKeptContentType)
                                                : request.get_header_value("Content-Type");
}

std::vector<std::pair<std::string, std::string>> parseFormData(std::string_view contentType,
                                                               std::string_view body) {
    std::vector<std::pair<std::string, std::string>> fields;
    // The boundary is the text after "boundary=" up to ';', space or tab, with one pair of
    // surrounding quotes removed. Without a boundary, no fields are returned.
    auto at = contentType.find("boundary=");
    if (at == std::string_view::npos) return fields;
    std::string_view boundary = contentType.substr(at + 9);
    boundary = boundary.substr(0, boundary.find_first_of("; \t"));
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    const std::string delimiter = "--" + std::string(boundary);
    // For each part: skip the delimiter, and stop at "--", the closing one. Then find the blank
    // line ending its headers (CRLF CRLF, else LF LF), take content up to the next delimiter, and
    // drop one trailing CRLF or LF. A part lacking a blank line or a following delimiter ends the
    // parse. Only parts with a name="..." header give a field, and repeated names are all kept in
    // order.
    size_t pos = body.find(delimiter);
    while (pos != std::string_view::npos) {
        pos += delimiter.size();
        if (body.substr(pos, 2) == "--") break;  // the closing delimiter
        size_t headersEnd = body.find("\r\n\r\n", pos);
        size_t skip = 4;
        if (headersEnd == std::string_view::npos) {
            headersEnd = body.find("\n\n", pos);
            skip = 2;
        }
        if (headersEnd == std::string_view::npos) break;
        std::string_view headers = body.substr(pos, headersEnd - pos);
        size_t contentStart = headersEnd + skip;
        size_t next = body.find(delimiter, contentStart);
        if (next == std::string_view::npos) break;
        std::string_view content = body.substr(contentStart, next - contentStart);
        if (content.size() >= 2 && content.substr(content.size() - 2) == "\r\n")
            content.remove_suffix(2);
        else if (!content.empty() && content.back() == '\n')
            content.remove_suffix(1);
        auto nameAt = headers.find("name=\"");
        if (nameAt != std::string_view::npos) {
            auto nameEnd = headers.find('"', nameAt + 6);
            if (nameEnd != std::string_view::npos)
                fields.emplace_back(std::string(headers.substr(nameAt + 6, nameEnd - nameAt - 6)),
                                    std::string(content));
        }
        pos = next;
    }
    return fields;
}

// Fields are separated by '+', not '&', and each name and value is percent-decoded. A field
// without '=' gets an empty value; e.g. "channel=3+name=a%20b" gives channel 3 and name "a b".
// Empty fields between separators are skipped.
QueryForm::QueryForm(std::string_view raw) {
    while (!raw.empty()) {
        auto plus = raw.find('+');
        std::string_view field = raw.substr(0, plus);
        raw = plus == std::string_view::npos ? std::string_view{} : raw.substr(plus + 1);
        if (field.empty()) continue;
        auto equals = field.find('=');
        std::string name = percentDecode(field.substr(0, equals));
        std::string value =
            equals == std::string_view::npos ? "" : percentDecode(field.substr(equals + 1));
        ordered_.emplace_back(name, value);
        fields_.emplace(std::move(name), std::move(value));
    }
}

// Everything after the first '?', or empty when there is none.
std::string_view QueryForm::rawQueryOf(std::string_view target) {
    auto mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

std::string QueryForm::get(const std::string& name, const std::string& fallback) const {
    auto it = fields_.find(name);
    return it == fields_.end() ? fallback : it->second;
}

// Falls back both when the name is missing and when its value is not a whole integer, such as
// "3x".
int QueryForm::getInt(const std::string& name, int fallback) const {
    int value;
    auto it = fields_.find(name);
    return it != fields_.end() && parseInt(it->second, value) ? value : fallback;
}

// Suffixes come off in order: "#COUNT" at the last '#', then "@PREFIX" at the first '@'. Kind and
// argument then split at the first ':'. E.g. "status:503@/rmapi#2" is Status 503 on paths starting
// with /rmapi, twice. drop, noresult and empty ignore any argument, and result takes its argument
// verbatim, even empty. out is written only on success.
bool Fault::parse(std::string_view text, Fault& out) {
    Fault fault;
    if (auto hash = text.rfind('#'); hash != std::string_view::npos) {
        if (!parseInt(text.substr(hash + 1), fault.times)) return false;
        text = text.substr(0, hash);
    }
    if (auto at = text.find('@'); at != std::string_view::npos) {
        fault.pathPrefix = std::string(text.substr(at + 1));
        text = text.substr(0, at);
    }
    auto colon = text.find(':');
    std::string_view kind = text.substr(0, colon);
    std::string_view arg = colon == std::string_view::npos ? "" : text.substr(colon + 1);
    if (kind == "stall") {
        fault.kind = Kind::Stall;
        if (!parseInt(arg, fault.stallMs) || fault.stallMs < 0) return false;
    } else if (kind == "drop") {
        fault.kind = Kind::DropMidBody;
    } else if (kind == "status") {
        fault.kind = Kind::Status;
        if (!parseInt(arg, fault.status) || fault.status < 100 || fault.status > 999) return false;
    } else if (kind == "noresult") {
        fault.kind = Kind::MissingResult;
    } else if (kind == "result") {
        fault.kind = Kind::WrongResult;
        fault.resultValue = std::string(arg);
    } else if (kind == "empty") {
        fault.kind = Kind::EmptyBody;
    } else {
        return false;
    }
    out = fault;
    return true;
}

StandinRecorder::StandinRecorder() {
    // Tests run many parallel transfers, stalls and kept-alive connections at once.
    server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server_.set_keep_alive_max_count(1000);
    // Headers and body go out in separate writes: with Nagle's algorithm on, the body waits for
    // the client's delayed acknowledgement (about 40 ms per reply).
    server_.set_tcp_nodelay(true);
    // Short, so that stop() does not wait long for idle kept-alive connections.
    server_.set_keep_alive_timeout(1);
    // A client that goes quiet for a second in the middle of a request loses its connection, so
    // clients trickling their requests a byte at a time cannot hold the workers (or stop()).
    server_.set_read_timeout(1, 0);
    // Applies the default limit. setPayloadLimit changes both this and the value the body reader
    // below checks.
    server_.set_payload_max_length(payloadLimit_);
    // The listening socket, to widen its accept queue after the bind (the library listens with a
    // queue of 5, which a burst of connections overflows: their SYNs wait for retransmission).
    server_.set_socket_options([this](socket_t sock) {
        httplib::default_socket_options(sock);
        listenFd_ = sock;
    });
    server_.set_pre_routing_handler([](const httplib::Request& request,
                                       httplib::Response& response) {
        // Only headers the client sent count against kMaxHeaders, and the 431 reply asks for the
        // connection to close.
        if (clientHeaderCount(request) > kMaxHeaders) {
            response.status = 431;  // Request Header Fields Too Large
            response.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        // cpp-httplib insists on its own multipart parser, which refuses the bodies the
        // recorder's clients send (closed by "--" and a bare LF). Renaming the header before the
        // body is read makes the server hand the body to the route raw; parseFormData reads it.
        if (request.is_multipart_form_data()) {
            auto& editable = const_cast<httplib::Request&>(request);  // httplib's own, not const
            std::string type = request.get_header_value("Content-Type");
            editable.headers.erase("Content-Type");
            editable.headers.emplace(kKeptContentType, type);
        }
        // Unhandled lets routing go on to the matching route.
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

// The body reader reads payloadLimit_ on every request, so a new limit applies to bodies read
// after the call.
void StandinRecorder::setPayloadLimit(std::size_t bytes) {
    payloadLimit_ = bytes;
    server_.set_payload_max_length(bytes);
}

StandinRecorder::~StandinRecorder() { stop(); }

void StandinRecorder::addRoute(const std::string& method, const std::string& pattern,
                               Handler handler) {
    // Every route, whatever its method, goes through wrap, so it is logged and subject to faults.
    Handler wrapped = wrap(std::move(handler));
    if (method == "GET") {
        server_.Get(pattern, wrapped);
    } else if (method == "POST" || method == "PUT") {
        // Bodies are read here, piece by piece, so that every body (chunked ones too, which the
        // library would take whole) is held to the payload limit while it is read.
        auto reading = [this, wrapped](const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& reader) {
            std::string body;
            // A declared Content-Length over the limit is refused before reading. strtoull gives 0
            // for a missing header, so chunked bodies are checked only piece by piece below.
            bool tooLarge = std::strtoull(request.get_header_value("Content-Length").c_str(),
                                          nullptr, 10) > payloadLimit_;
            bool complete = !tooLarge && reader([&](const char* data, std::size_t length) {
                // Written as a subtraction so that body.size() + length cannot overflow;
                // body.size() never exceeds the limit here. E.g. with limit 100 and 90 bytes read,
                // a 20-byte piece fails because 20 > 10.
                if (length > payloadLimit_ - body.size()) {
                    tooLarge = true;
                    return false;
                }
                body.append(data, length);
                return true;
            });
            if (tooLarge || !complete) {
                // 413 for too large, 400 for a body that ended early or could not be read; both
                // replies close the connection.
                response.status = tooLarge ? 413 : 400;
                response.set_header("Connection", "close");
                return;
            }
            const_cast<httplib::Request&>(request).body = std::move(body);  // httplib's own
            wrapped(request, response);
        };
        if (method == "POST")
            server_.Post(pattern, reading);
        else
            server_.Put(pattern, reading);
    } else if (method == "DELETE") {
        server_.Delete(pattern, wrapped);
    } else {
        // Any other method is rejected with an exception when the route is added.
        throw std::invalid_argument("unsupported method " + method);
    }
}

void StandinRecorder::serveFolder(const std::string& urlPrefix, const std::string& folder) {
    // weakly_canonical resolves the root once, so it can be compared component by component with
    // each resolved file path.
    std::filesystem::path root = std::filesystem::weakly_canonical(folder);
    addRoute(
        "GET", urlPrefix + "(.*)",
        [root](const httplib::Request& request, httplib::Response& response) {
            std::filesystem::path relative(request.matches[1].str());
            // Any '..' component or embedded NUL answers 404 before the path is resolved.
            for (auto& part : relative)
                if (part == ".." || part.string().find('\0') != std::string::npos) {
                    response.status = 404;
                    return;
                }
            std::error_code error;
            auto file = std::filesystem::weakly_canonical(root / relative, error);
            // Every component of root must lead the resolved file path. A symlink resolving
            // outside the folder fails this and gets 404, as do missing files and directories.
            auto [rootEnd, unused] =
                std::mismatch(root.begin(), root.end(), file.begin(), file.end());
            (void)unused;
            if (error || rootEnd != root.end() || !std::filesystem::is_regular_file(file, error)) {
                response.status = 404;
                return;
            }
            streamFile(response, file);
        });
}

int StandinRecorder::start(int port) {
    // Port 0 asks the library for any free port on 127.0.0.1. An explicit port gives -1 when it
    // cannot be bound.
    if (port == 0)
        port_ = server_.bind_to_any_port("127.0.0.1");
    else
        port_ = server_.bind_to_port("127.0.0.1", port) ? port : -1;
    if (port_ < 0) return -1;
    // Calling listen again on the bound socket enlarges its backlog. This is skipped when the
    // socket options callback never recorded a descriptor.
    if (listenFd_ >= 0) ::listen(listenFd_, SOMAXCONN);  // the kernel caps it at its own limit
    // Serving runs on its own thread. start returns once the socket is bound and listening, so
    // clients may connect at once.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return port_;
}

// Sets the stop flag under the lock and wakes every stall, so stalled handlers return 503 at once
// rather than holding up the server's stop; then joins the serving thread. A second call, as from
// the destructor, finds the thread already joined.
void StandinRecorder::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void StandinRecorder::setFault(const Fault& fault) {
    std::lock_guard lock(mutex_);
    // Faults accumulate. takeFault uses the first one, in insertion order, whose prefix matches
    // the path.
    faults_.push_back(fault);
}

void StandinRecorder::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::vector<std::string> StandinRecorder::requestLog() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// The prefix test is rfind at position 0, so an empty prefix matches every path. A fault with
// times > 0 is erased when its count reaches zero. The returned copy carries the count from before
// the decrement: times 2 returns 2, then 1, then nothing. A count of zero or below stays.
std::optional<Fault> StandinRecorder::takeFault(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (path.rfind(it->pathPrefix, 0) != 0) continue;
        Fault fault = *it;
        if (it->times > 0 && --it->times == 0) faults_.erase(it);
        return fault;
    }
    return std::nullopt;
}

// Waits up to ms. Returns true when the time ran out and false once stop has begun; the predicate
// is checked first, so a stall after stop returns false at once.
bool StandinRecorder::stall(int ms) {
    std::unique_lock lock(mutex_);
    return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

StandinRecorder::Handler StandinRecorder::wrap(Handler handler) {
    return [this, handler = std::move(handler)](const httplib::Request& request,
                                                httplib::Response& response) {
        {
            std::lock_guard lock(mutex_);
            log_.push_back(request.method + " " + request.target);
        }
        std::optional<Fault> fault = takeFault(request.path);
        // A stall cut short by stop answers 503 without running the handler; a completed stall
        // goes on to the handler as usual.
        if (fault && fault->kind == Fault::Kind::Stall && !stall(fault->stallMs)) {
            response.status = 503;
            return;
        }
        handler(request, response);
        // The remaining fault kinds alter the handler's finished response; Stall needs nothing
        // more.
        if (!fault) return;
        switch (fault->kind) {
            case Fault::Kind::Status:
                response.status = fault->status;
                break;
            case Fault::Kind::MissingResult:
                response.headers.erase("QMDVR-Result");
                break;
            case Fault::Kind::WrongResult:
                response.headers.erase("QMDVR-Result");
                response.set_header("QMDVR-Result", fault->resultValue);
                break;
            // Both the plain body and any content provider are cleared, so the reply carries no
            // body.
            case Fault::Kind::EmptyBody:
                response.body.clear();
                response.content_provider_ = nullptr;
                response.content_length_ = 0;
                break;
            case Fault::Kind::DropMidBody: {
                // A plain body is moved into a shared string and wrapped in a provider, so both
                // kinds of response are cut the same way. The new provider advertises the full
                // length but delivers only the first half, then returns false. E.g. a 1000-byte
                // body sends 500 bytes before the connection closes.
                httplib::ContentProvider inner = response.content_provider_;
                size_t total = inner ? response.content_length_ : response.body.size();
                if (!inner) {
                    auto body = std::make_shared<std::string>(std::move(response.body));
                    response.body.clear();
                    inner = [body](size_t offset, size_t length, httplib::DataSink& sink) {
                        return sink.write(body->data() + offset, length);
                    };
                }
                // Content-Type is erased before set_content_provider sets it again, keeping a
                // single header, with octet-stream when the handler set none.
                std::string type = response.get_header_value("Content-Type");
                size_t half = total / 2;
                response.headers.erase("Content-Type");
                response.set_content_provider(
                    total, type.empty() ? "application/octet-stream" : type,
                    [inner, half](size_t offset, size_t length, httplib::DataSink& sink) {
                        if (offset >= half) return false;  // the connection closes here
                        // Each call is capped so the inner provider never writes past the half-way
                        // offset.
                        return inner(offset, std::min(length, half - offset), sink);
                    });
                break;
            }
            default:
                break;
        }
    };
}

}  // namespace standin
