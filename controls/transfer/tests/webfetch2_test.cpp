// The HTTP transfer control as its hosts meet it: registered from its library into a scratch
// registry, created by ProgID, activated in a page widget, fetching from an nginx and the
// stand-in recorder started on 127.0.0.1, seen through its events and the files it writes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <QApplication>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "controls/transfer/http_itf.h"
#include "platform/base/unique_fd.h"
#include "platform/com/ole_interfaces.h"
#include "platform/com/tests/control_registration.h"
#include "platform/inet/internet.h"
#include "platform/inet/tests/nginx_fixture.h"
#include "platform/window/event_pump.h"
#include "platform/window/gdi.h"
#include "platform/window/window.h"
#include "tools/recorder/standin_recorder.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Pumps the GUI thread's events until done returns true. Every event of the control reaches the
// Fetcher hooks through this pumping. A false result means the limit, 20 s unless given, ran out
// first.
bool pumpUntil(const std::function<bool()>& done, int limitMs = 20000) {
    return nvr::pumpEventsUntil(done, limitMs);
}

std::string sha256(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Each digest byte becomes two lowercase hex digits, high nibble first. A byte 0xa5 gives
    // "a5", so a 32-byte digest gives 64 characters.
    for (unsigned char c : digest) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// An HTTP peer on 127.0.0.1 that gives every connection the same bytes, whatever it asked: a
// reply cut short, garbage, or (stall) a reply that stops and holds the connection open until
// the server goes.
class RawServer {
public:
    // Binds loopback with port zero, so the kernel picks a free port, and starts serving at once.
    // If bind, listen or getsockname fails, the constructor returns with port_ still 0 and no
    // thread, and url then names port 0.
    RawServer(std::string reply, bool stall) : reply_(std::move(reply)), stall_(stall) {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), 16) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // Setting stop_ ends run within one 50 ms poll, and the join waits for that. Held connections
    // therefore close only when the server object goes.
    ~RawServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    // Serves one connection at a time on its own thread: it reads the request head and sends the
    // whole reply. Then it either drops the socket, which closes the connection and is how a cut
    // reply ends, or keeps it in held when stalling.
    void run() {
        std::vector<UniqueFd> held;
        while (!stop_) {
            pollfd wait{listener_.get(), POLLIN, 0};
            // The 50 ms time-out keeps the loop checking stop_ even while no client connects.
            if (::poll(&wait, 1, 50) <= 0) continue;
            UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!peer.valid()) continue;
            readRequest(peer.get());
            // Loops because send may take fewer bytes than asked. MSG_NOSIGNAL turns a peer that
            // went away into an error return instead of a signal, and any failure just abandons
            // the rest of the reply.
            for (size_t sent = 0; sent < reply_.size();) {
                const ssize_t n =
                    ::send(peer.get(), reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += size_t(n);
            }
            // held is local to run, so a stalled reply keeps its connection open until run returns
            // in the destructor.
            if (stall_) held.push_back(std::move(peer));
        }
    }
    // Up to the blank line that ends the request's headers (a request here has no body).
    void readRequest(int fd) {
        std::string text;
        char buffer[4096];
        // Stops at the blank line after the headers. A poll time-out only loops, so that stop_ is
        // seen. A closed or failed read gives up, and the reply is sent anyway.
        while (!stop_ && text.find("\r\n\r\n") == std::string::npos) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            text.append(buffer, size_t(n));
        }
    }

    // Every connection receives exactly these bytes, whatever its request line said.
    const std::string reply_;
    const bool stall_;
    UniqueFd listener_;
    int port_ = 0;
    // Written by the destructor's thread and read by the serving thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Each field line must end with its own CRLF. The final CRLF here closes the header block, so the
// body follows directly, as in replyHead("Content-Length: 100000\r\n") + body.
std::string replyHead(const std::string& fields) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" + fields + "\r\n";
}

// One control on the page with its events recorded.
class Fetcher {
public:
    // One OnGetPercent call as received: the fraction, the bytes so far and the announced total.
    struct Percent {
        double value;
        int32_t downloaded;
        int32_t total;
    };

    // Creates and hosts one control, 40 by 30, at x on the page. Fetchers placed 45 or 50 apart do
    // not overlap. A failed EXPECT does not stop the constructor, so later steps still run on
    // whatever was created.
    explicit Fetcher(QWidget* page, int x = 0) {
        EXPECT_EQ(nvr::ClientSite::create(site_, "http://127.0.0.1:1/page.html",
                                          nvr::ComPtr<IWebBrowser2>()),
                  S_OK);
        EXPECT_EQ(control_.create("webfetch2.http", site_.get()), S_OK);
        http_ = control_.as<Ihttp>();
        EXPECT_TRUE(http_);
        EXPECT_EQ(nvr::EventSink::create(sink_, DIID__IhttpEvents), S_OK);
        // The hooks run outside the lock: a hook that stops the control hears its events.
        sink_->on(DISPID_OnData, [this](uint8_t* ptr, int32_t size) {
            {
                std::lock_guard lock(mutex_);
                // Each OnData chunk must carry at most 30000 bytes. The chunk counts in the
                // text-mode tests rest on this bound.
                EXPECT_LE(size, 30000);
                // Reads one byte past the reported size: the buffer handed over must end with a
                // zero byte, as a C string would.
                EXPECT_EQ(ptr[size], 0) << "no zero byte after the chunk";
                data_.append(reinterpret_cast<char*>(ptr), size_t(size));
                ++chunks_;
            }
            if (onData) onData();
        });
        sink_->on(DISPID_OnSpindleInternetStatus, [this](int32_t status) {
            {
                std::lock_guard lock(mutex_);
                // Status events may come from the HTTP layer's thread (see onStatus), so the mutex
                // also guards this vector against the test's reads.
                statuses_.push_back(status);
            }
            if (onStatus) onStatus(status);
        });
        // Errors have no hook; tests only compare the collected codes.
        sink_->on(DISPID_OnError, [this](int32_t code) {
            std::lock_guard lock(mutex_);
            errors_.push_back(code);
        });
        sink_->on(DISPID_OnReceivedHeader, [this](BSTR header) {
            {
                std::lock_guard lock(mutex_);
                header_ = nvr::bstrToUtf8Len(header);
                BSTR type = nullptr;
                // Asks the control for one response header from inside its own header event.
                // contentType_ therefore records what the control answers at that moment. The
                // returned string is freed here.
                http_->get_hUserResponse(nvr::Bstr("Content-Type"), &type);
                contentType_ = nvr::bstrToUtf8Len(type);
                SysFreeString(type);
            }
            if (onHeader) onHeader();
        });
        sink_->on(DISPID_OnDisconnected, [this](int32_t code) {
            {
                std::lock_guard lock(mutex_);
                disconnects_.push_back(code);
            }
            // A disconnect hook may start the next transfer. Calling it after the lock is released
            // keeps that transfer's own events from waiting on this non-recursive mutex.
            if (onDisconnected) onDisconnected(code);
        });
        sink_->on(DISPID_OnGetPercent, [this](double value, int32_t downloaded, int32_t total) {
            {
                std::lock_guard lock(mutex_);
                percents_.push_back({value, downloaded, total});
            }
            if (onPercent) onPercent();
        });
        // The sink is connected before activation and before any transfer, so no event of the
        // first transfer can be missed.
        EXPECT_EQ(control_.advise(sink_->identity()), S_OK);
        EXPECT_EQ(control_.activate(page, RECT{x, 0, x + 40, 30}), S_OK);
    }
    // Closing the control is what the destroy tests rely on to end a download still running.
    ~Fetcher() { control_.close(); }

    // Verb defaults to 0, the plain fetch most tests use; the tests reach the recorder's POST
    // routes with 1. Headers are empty unless given.
    HRESULT open(const std::string& url, LONG verb = 0, const std::string& headers = "") {
        return http_->OpenURL(nvr::Bstr(url), nvr::Bstr(""), nvr::Bstr(""), nvr::Bstr(headers),
                              verb);
    }
    // File mode: the body is checked in file, and progress is watched through OnGetPercent.
    HRESULT download(const std::string& url, const std::string& file) {
        return http_->DownloadURLtoFile(nvr::Bstr(url), nvr::Bstr(""), nvr::Bstr(""), nvr::Bstr(""),
                                        nvr::Bstr(file), 0);
    }
    // Counts every disconnect since the last forget. Waiting for the second one therefore needs n
    // = 2 while the first is still recorded.
    bool waitDisconnected(size_t n = 1, int limitMs = 20000) {
        return pumpUntil([&] { return disconnects().size() >= n; }, limitMs);
    }
    // -1 remains when get_StatusCode writes nothing, which sets it apart from the 0 a test expects
    // after a refused start.
    LONG status() {
        LONG s = -1;
        http_->get_StatusCode(&s);
        return s;
    }

    // Each accessor returns a copy taken under the mutex, never a reference into state the hooks
    // may change.
    std::string data() { return locked(data_); }
    std::vector<int32_t> disconnects() { return locked(disconnects_); }
    std::vector<int32_t> errors() { return locked(errors_); }
    std::vector<Percent> percents() { return locked(percents_); }
    std::vector<int32_t> statuses() { return locked(statuses_); }
    std::string header() { return locked(header_); }
    std::string contentType() { return locked(contentType_); }
    int chunks() { return locked(chunks_); }
    // Clears what tests compare per transfer, except statuses_ and contentType_. So statuses()
    // after a forget still holds the earlier transfers' codes.
    void forget() {
        std::lock_guard lock(mutex_);
        data_.clear();
        disconnects_.clear();
        errors_.clear();
        percents_.clear();
        header_.clear();
        chunks_ = 0;
    }

    // Public so tests can call the interface directly and set the hooks below between transfers.
    nvr::ComPtr<Ihttp> http_;
    nvr::HostedControl control_;
    std::function<void(int32_t)> onDisconnected;
    std::function<void()> onPercent;
    std::function<void()> onData;
    std::function<void()> onHeader;
    std::function<void(int32_t)> onStatus;  // on the HTTP layer's thread

private:
    template <class T>
    T locked(const T& value) {
        std::lock_guard lock(mutex_);
        return value;
    }
    nvr::ComPtr<nvr::ClientSite> site_;
    nvr::ComPtr<nvr::EventSink> sink_;
    std::mutex mutex_;
    std::string data_;
    int chunks_ = 0;
    std::vector<int32_t> disconnects_, errors_, statuses_;
    std::vector<Percent> percents_;
    std::string header_, contentType_;
};

class Webfetch2 : public ::testing::Test {
protected:
    // Order matters. The registry directory is set before DllRegisterServer so that registration
    // lands in the scratch registry. Both servers are running before any test. bigFile_ keeps the
    // random content for hash comparisons.
    static void SetUpTestSuite() {
        scratch_ = nvr::testing::scratchDir("webfetch2");
        setenv("NVR_REGISTRY_DIR", (scratch_ + "/registry").c_str(), 1);
        nginx_ = std::make_unique<nvr::testing::NginxServer>(scratch_ + "/nginx");
        // 2 MiB plus 333 is 2097485 bytes: 69 full 30000-byte chunks and a partial one.
        bigFile_ =
            nvr::testing::writeRandomFile(nginx_->root() + "/big.bin", 2 * 1024 * 1024 + 333);
        // 400 KiB is 409600 bytes, the size the stop tests compare partial and whole files
        // against.
        nvr::testing::writeRandomFile(nginx_->root() + "/slowpart.bin", 400 * 1024, 3);
        nvr::testing::writeFile(nginx_->root() + "/empty.txt", "");
        nvr::testing::writeFile(nginx_->root() + "/small.txt", "small\n");
        ASSERT_TRUE(nginx_->start());

        recorder_ = std::make_unique<standin::StandinRecorder>();
        // Answers with one name=value line per parsed form field, so a test sees the fields
        // exactly as the server decoded them.
        recorder_->addRoute(
            "POST", "/form", [](const httplib::Request& request, httplib::Response& response) {
                std::string text;
                for (auto& [name, value] :
                     standin::parseFormData(standin::requestContentType(request), request.body))
                    text += name + "=" + value + "\n";
                response.set_content(text, "text/plain");
            });
        // Writes back the method, the headers and the content type, then an empty line and the raw
        // body. Tests find the body after the first "\n\n".
        auto echo = [](const httplib::Request& request, httplib::Response& response) {
            std::string text = request.method + "\n";
            for (auto& [name, value] : request.headers) text += name + ": " + value + "\n";
            text += "Type: " + standin::requestContentType(request) + "\n";
            text += "\n" + request.body;
            response.set_content(text, "text/plain");
        };
        recorder_->addRoute("POST", "/echo", echo);
        recorder_->addRoute("GET", "/echo", echo);
        // 300000 bytes of one letter, long enough for the fault test to drop the connection
        // part-way.
        recorder_->addRoute(
            "GET", "/data", [](const httplib::Request&, httplib::Response& response) {
                response.set_content(std::string(300000, 'r'), "application/octet-stream");
            });
        ASSERT_GT(recorder_->start(), 0);
        // server_ was loaded during static initialisation from WEBFETCH2_PATH. Registering here
        // lets each Fetcher create the control by ProgID.
        ASSERT_EQ(server_->call("DllRegisterServer"), S_OK);
    }
    static void TearDownTestSuite() {
        recorder_.reset();
        nginx_.reset();
    }
    // An 800 by 60 page leaves room for sixteen controls at 45-pixel steps: the last spans 675 to
    // 715.
    void SetUp() override {
        page_.setGeometry(0, 0, 800, 60);
        page_.show();
    }

    // All tests share one scratch directory, so each test uses its own file names.
    std::string file(const std::string& name) { return scratch_ + "/" + name; }

    static inline std::string scratch_;
    static inline std::unique_ptr<nvr::testing::NginxServer> nginx_;
    static inline std::unique_ptr<standin::StandinRecorder> recorder_;
    static inline std::string bigFile_;
    static inline std::unique_ptr<nvr::testing::ServerLibrary> server_ =
        std::make_unique<nvr::testing::ServerLibrary>(WEBFETCH2_PATH);
    QWidget page_;
};

TEST_F(Webfetch2, RegistersItsClassKeys) {
    nvr::testing::expectControlRegistration("webfetch2.http.1", CLSID_http, "Chttp",
                                            LIBID_webfetch2, WEBFETCH2_PATH);
}

TEST_F(Webfetch2, AnswersEveryInterfaceOfItsTable) {
    Fetcher f(&page_);
    nvr::testing::expectControlInterfaceTable(f.control_.unknown(), IID_Ihttp);

    QWidget* widget = nullptr;
    // The widget from IOleInPlaceObject and the window from IOleWindow must be the same window.
    ASSERT_EQ(f.control_.as<IOleInPlaceObject>()->GetWidget(&widget), S_OK);
    HWND hwnd = 0;
    EXPECT_EQ(f.control_.as<IOleWindow>()->GetWindow(&hwnd), S_OK);
    EXPECT_EQ(hwnd, nvr::windowFromWidget(widget));
    CLSID clsid{};
    EXPECT_EQ(f.control_.as<IPersist>()->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_http);
    // The container's draw request paints the control's framed box into its DC.
    HDC dc = CreateCompatibleDC(0);
    // A 200 by 100 memory bitmap. After Draw, the corner pixel must be the black frame and (3,3)
    // the white inside.
    HBITMAP bitmap = CreateCompatibleBitmap(0, 200, 100);
    SelectObject(dc, bitmap);
    const RECT bounds{0, 0, 200, 100};
    EXPECT_EQ(f.control_.as<IViewObject>()->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, 0, dc,
                                                 &bounds, nullptr, nullptr, 0),
              S_OK);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(255, 255, 255));
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST_F(Webfetch2, TextChunksReassembleTheFileExactly) {
    Fetcher f(&page_);
    // Before any transfer there is no response, yet the Content-Type lookup still answers, with an
    // empty string.
    BSTR none = nullptr;
    f.http_->get_hUserResponse(nvr::Bstr("Content-Type"), &none);
    EXPECT_EQ(SysStringLen(none), 0u);
    SysFreeString(none);
    ASSERT_EQ(f.open(nginx_->url("/big.bin")), S_OK);
    ASSERT_TRUE(f.waitDisconnected());
    EXPECT_EQ(f.disconnects(), std::vector<int32_t>{0});
    EXPECT_EQ(f.data().size(), bigFile_.size());
    EXPECT_EQ(sha256(f.data()), sha256(bigFile_));
    // 2097485 / 30000 is 69 in integer division: the fewest full chunks the body needs.
    EXPECT_GE(f.chunks(), int(bigFile_.size() / 30000));
    EXPECT_EQ(f.status(), 200);
    EXPECT_EQ(f.header().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_EQ(f.contentType(), "application/octet-stream");
    auto statuses = f.statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), 60), statuses.end());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), 100), statuses.end());
    EXPECT_EQ(statuses.back(), 70);
}

TEST_F(Webfetch2, FileModeReportsPercentagesWithAndWithoutALength) {
    Fetcher f(&page_);
    ASSERT_EQ(f.download(nginx_->url("/big.bin"), file("big.out")), S_OK);
    ASSERT_TRUE(f.waitDisconnected());
    EXPECT_EQ(sha256(nvr::testing::readFile(file("big.out"))), sha256(bigFile_));
    auto percents = f.percents();
    ASSERT_FALSE(percents.empty());
    // Strictly rising byte counts: no two percent events may report the same amount.
    for (size_t i = 1; i < percents.size(); ++i)
        EXPECT_GT(percents[i].downloaded, percents[i - 1].downloaded);
    EXPECT_DOUBLE_EQ(percents.back().value, 1.0);
    EXPECT_EQ(percents.back().downloaded, int32_t(bigFile_.size()));
    EXPECT_EQ(percents.back().total, int32_t(bigFile_.size()));

    // Without this, the second download's checks would also see the first run's percents.
    f.forget();
    ASSERT_EQ(f.download(nginx_->url("/chunked/big.bin"), file("chunked.out")), S_OK);
    ASSERT_TRUE(f.waitDisconnected());
    EXPECT_EQ(sha256(nvr::testing::readFile(file("chunked.out"))), sha256(bigFile_));
    // Without a length, every event reports -1 and total 0. The loop passes trivially if there are
    // no events.
    for (auto& p : f.percents()) {
        EXPECT_EQ(p.value, -1.0);
        EXPECT_EQ(p.total, 0);
    }
}

TEST_F(Webfetch2, HeadAndEmptyBodiesGiveHeadersAndNoData) {
    Fetcher f(&page_);
    // /big.bin is asked for with verb 2 and /empty.txt with 0. Both must give a header and status
    // 200 but no OnData at all, even though big.bin has a 2 MiB body.
    for (const char* path : {"/big.bin", "/empty.txt"}) {
        SCOPED_TRACE(path);
        f.forget();
        ASSERT_EQ(f.open(nginx_->url(path), std::string(path) == "/big.bin" ? 2 : 0), S_OK);
        ASSERT_TRUE(f.waitDisconnected());
        EXPECT_EQ(f.disconnects(), std::vector<int32_t>{0});
        EXPECT_FALSE(f.header().empty());
        EXPECT_EQ(f.chunks(), 0);
        EXPECT_EQ(f.status(), 200);
    }
}

TEST_F(Webfetch2, PostedFieldIsParsedBackAndSentOnce) {
    Fetcher f(&page_);
    // The value holds spaces, a plus sign and a non-ASCII letter. The exact line coming back shows
    // they reach the form parser unchanged.
    ASSERT_EQ(f.http_->AddPostHeader(nvr::Bstr("camera list"), nvr::Bstr("cam=001+cam=002 ü")),
              S_OK);
    ASSERT_EQ(f.open(recorder_->baseUrl() + "/form", 1), S_OK);
    ASSERT_TRUE(f.waitDisconnected());
    EXPECT_EQ(f.data(), "camera list=cam=001+cam=002 ü\n");

    f.forget();
    ASSERT_EQ(f.http_->AddPostHeader(nvr::Bstr("a"), nvr::Bstr("b")), S_OK);
    ASSERT_EQ(f.open(recorder_->baseUrl() + "/echo", 1), S_OK);
    ASSERT_TRUE(f.waitDisconnected());
    std::string echo = f.data();
    auto typeAt = echo.find("Type: multipart/form-data;boundary=-------------------------");
    ASSERT_NE(typeAt, std::string::npos) << echo;
    // 35 skips "Type: " (6), "multipart/form-data;" (20) and "boundary=" (9). The next 37
    // characters are taken as the boundary.
    std::string boundary = echo.substr(typeAt + 35, 37);
    std::string body = echo.substr(echo.find("\n\n") + 2);
    EXPECT_EQ(body, "--" + boundary +
                        "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nb\r\n--" + boundary +
                        "--\n");

    // After a posted request, a plain request to the same route must carry neither a multipart
    // type nor a body.
    f.forget();
    ASSERT_EQ(f.open(recorder_->baseUrl() + "/echo", 0), S_OK);
    ASSERT_TRUE(f.waitDisconnected());
    EXPECT_EQ(f.data().find("multipart"), std::string::npos);
    EXPECT_EQ(f.data().substr(f.data().find("\n\n") + 2), "");
}

TEST_F(Webfetch2, StopMidTransferReturnsAfterDisconnectAndKeepsThePartialFile) {
    Fetcher f(&page_);
    // A second control, offset by 50 so the two do not overlap; it never starts a transfer.
    Fetcher idle(&page_, 50);
    EXPECT_EQ(idle.http_->Stop(), S_OK);  // idle: at once, no event
    EXPECT_TRUE(idle.disconnects().empty());

    ASSERT_EQ(f.download(nginx_->url("/slow/slowpart.bin"), file("partial.out")), S_OK);
    // The first percent event shows the download is surely running.
    ASSERT_TRUE(pumpUntil([&] { return !f.percents().empty(); }));
    // Busy: another start is refused and touches nothing.
    EXPECT_EQ(f.open(nginx_->url("/small.txt")), S_FALSE);
    EXPECT_EQ(f.download(nginx_->url("/small.txt"), file("untouched.out")), S_FALSE);
    EXPECT_FALSE(fs::exists(file("untouched.out")));

    // The disconnect vector is read right after Stop, with no pumping in between.
    ASSERT_EQ(f.http_->Stop(), S_OK);
    EXPECT_EQ(f.disconnects(), std::vector<int32_t>{0});  // raised inside Stop
    ASSERT_TRUE(fs::exists(file("partial.out")));
    // Below 409600 bytes, so the stop came before the body was complete, and the file written so
    // far is kept.
    EXPECT_LT(fs::file_size(file("partial.out")), 400u * 1024);
    // Pumps so that a second, late disconnect would show up.
    nvr::pumpEvents(100);
    EXPECT_EQ(f.disconnects(), std::vector<int32_t>{0});
    // Idle again: the next transfer starts.
    ASSERT_EQ(f.open(nginx_->url("/small.txt")), S_OK);
    // Two, because the first disconnect is still recorded.
    ASSERT_TRUE(f.waitDisconnected(2));
}

TEST_F(Webfetch2, DestroyingTheControlMidDownloadRemovesThePartialFile) {
    {
        Fetcher f(&page_);
        ASSERT_EQ(f.download(nginx_->url("/slow/slowpart.bin"), file("gone.out")), S_OK);
        ASSERT_TRUE(pumpUntil([&] { return !f.percents().empty(); }));
        ASSERT_TRUE(fs::exists(file("gone.out")));
    }
    // The Fetcher's destructor closed the control while the download ran. The file that download
    // created must be gone.
    EXPECT_FALSE(fs::exists(file("gone.out")));
}

TEST_F(Webfetch2, SixteenControlsInParallel) {
    std::vector<std::unique_ptr<Fetcher>> fetchers;
    for (int i = 0; i < 16; ++i) fetchers.push_back(std::make_unique<Fetcher>(&page_, i * 45));
    // Odd indexes fetch /big.bin as text; even ones download /chunked/big.bin to their own file.
    // Both modes run at once on the one GUI thread.
    for (int i = 0; i < 16; ++i) {
        if (i % 2)
            ASSERT_EQ(fetchers[i]->open(nginx_->url("/big.bin")), S_OK);
        else
            ASSERT_EQ(fetchers[i]->download(nginx_->url("/chunked/big.bin"),
                                            file("p" + std::to_string(i))),
                      S_OK);
    }
    // 60 s instead of 20, for sixteen 2 MiB transfers together.
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (auto& f : fetchers)
                if (f->disconnects().empty()) return false;
            return true;
        },
        60000));
    const std::string expected = sha256(bigFile_);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fetchers[i]->disconnects(), std::vector<int32_t>{0});
        // Text-mode controls are checked by their OnData bytes, file-mode ones by their file.
        EXPECT_EQ(sha256(i % 2 ? fetchers[i]->data()
                               : nvr::testing::readFile(file("p" + std::to_string(i)))),
                  expected);
    }
}

TEST_F(Webfetch2, UnreadableStatusEndsOnceWithExitCodeOneAndIdle) {
    Fetcher f(&page_);
    // A loopback port from the fixture, in a URL named refused. The start itself must succeed, and
    // the failure comes later through the events.
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(nvr::testing::freeLoopbackPort()) + "/x";
    ASSERT_EQ(f.download(refused, file("refused.out")), S_OK);
    ASSERT_TRUE(f.waitDisconnected());
    // The extra pumping shows the failure is reported only once.
    nvr::pumpEvents(300);
    EXPECT_EQ(f.disconnects(), std::vector<int32_t>{1});
    EXPECT_FALSE(fs::exists(file("refused.out")));
    // Idle: the next start is accepted without Stop.
    ASSERT_EQ(f.open(nginx_->url("/small.txt")), S_OK);
    ASSERT_TRUE(f.waitDisconnected(2));
    // No forget in between, so the earlier code 1 is still first.
    EXPECT_EQ(f.disconnects(), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(f.data(), "small\n");
}

TEST_F(Webfetch2, StartFailuresLeaveNoFileBehind) {
    Fetcher f(&page_);
    // A malformed URL fails before any file is made and raises no error event.
    EXPECT_EQ(f.download("not a url", file("never.out")), S_FALSE);
    EXPECT_FALSE(fs::exists(file("never.out")));
    EXPECT_TRUE(f.errors().empty());
    // A folder that does not exist also fails the start, this time with one error event of code
    // 20480.
    EXPECT_EQ(f.download(nginx_->url("/small.txt"), file("no/such/folder/x.out")), S_FALSE);
    EXPECT_EQ(f.errors(), std::vector<int32_t>{20480});
    // A path of 600 characters: the start is refused, and the status then reads 0.
    std::string tooLong = nginx_->url("/" + std::string(600, 'a'));
    EXPECT_EQ(f.open(tooLong), S_FALSE);
    EXPECT_EQ(f.status(), 0);
}

TEST_F(Webfetch2, ErrorStatusesAndLostConnections) {
    Fetcher f(&page_);
    // A 404 is raised as an error, yet the transfer ends with 0, and the error page is written to
    // the file.
    ASSERT_EQ(f.download(nginx_->url("/missing.bin"), file("missing.out")), S_OK);
    ASSERT_TRUE(f.waitDisconnected());
    EXPECT_EQ(f.errors(), std::vector<int32_t>{404});
    EXPECT_EQ(f.disconnects(), std::vector<int32_t>{0});
    EXPECT_NE(nvr::testing::readFile(file("missing.out")).find("404"), std::string::npos);

    f.forget();
    // The recorder drops the connection part-way through the body of the next /data request only
    // (times 1).
    standin::Fault drop;
    drop.kind = standin::Fault::Kind::DropMidBody;
    drop.pathPrefix = "/data";
    drop.times = 1;
    recorder_->setFault(drop);
    ASSERT_EQ(f.open(recorder_->baseUrl() + "/data"), S_OK);
    ASSERT_TRUE(f.waitDisconnected());
    // A body that broke off is a failed transfer, not a whole one.
    EXPECT_EQ(f.disconnects(), std::vector<int32_t>{1});
    // No more than half of the 300000 bytes may have come through.
    EXPECT_LE(f.data().size(), 150000u);
    auto statuses = f.statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), 51), statuses.end());
}

TEST_F(Webfetch2, NextTransferMayStartFromTheDisconnectHandler) {
    Fetcher f(&page_);
    int started = 0;
    // Starts the next fetch from inside the disconnect event three times, giving four transfers in
    // all.
    f.onDisconnected = [&](int32_t code) {
        if (code == 0 && started < 3) {
            ++started;
            EXPECT_EQ(f.open(nginx_->url("/small.txt")), S_OK);
        }
    };
    ASSERT_EQ(f.open(nginx_->url("/small.txt")), S_OK);
    ASSERT_TRUE(f.waitDisconnected(4));
    // Nothing is cleared between the transfers, so the four bodies appear one after another.
    EXPECT_EQ(f.data(), "small\nsmall\nsmall\nsmall\n");
}

}  // namespace

namespace {

// The process-wide idle time-out of the HTTP layer, shortened for one test and put back after.
class ShortReceiveTimeout {
public:
    // A null handle sets the option for the whole process. The old value is read first so the
    // destructor can restore it; 30000 remains if the query writes nothing.
    explicit ShortReceiveTimeout(DWORD ms) {
        DWORD length = sizeof saved_;
        InternetQueryOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &saved_, &length);
        InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms);
    }
    ~ShortReceiveTimeout() {
        InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &saved_, sizeof saved_);
    }

private:
    DWORD saved_ = 30000;
};

// Percentages rise and stay within the bounds: each is -1 (no size) or in 0..1.
void expectBoundedMonotonePercents(const std::vector<Fetcher::Percent>& percents) {
    // Starting at -1 lets the first real value pass the rising check. -1 entries are skipped and
    // do not reset last, so 0.2, -1, 0.5 passes while 0.5, 0.3 fails.
    double last = -1.0;
    for (const auto& p : percents) {
        if (p.value == -1.0) continue;
        EXPECT_GE(p.value, 0.0);
        EXPECT_LE(p.value, 1.0);
        EXPECT_GE(p.value, last);
        last = p.value;
    }
}

// lstat does not follow links, so a symbolic link counts as present whatever its target, and a
// fifo is never opened.
bool pathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

TEST_F(Webfetch2, BodiesThatEndShortFailAndLoseTheirFile) {
    // 50000 bytes: half of the 100000 two cases announce, and exactly the chunk size c350 in hex.
    // No final zero-length chunk follows it.
    const std::string half(50000, 'h');
    const struct {
        const char* name;
        std::string reply;
        bool stall;
        int32_t exitCode;
    } cases[] = {
        {"cut before its Content-Length", replyHead("Content-Length: 100000\r\n") + half, false, 1},
        {"chunked, cut between chunks",
         replyHead("Transfer-Encoding: chunked\r\n") + "c350\r\n" + half + "\r\n", false, 1},
        {"stalled mid-body until the idle time-out", replyHead("Content-Length: 100000\r\n") + half,
         true, 1},
        // Ended by the close it announced: whole.
        {"no length, ended by its close", replyHead("Connection: close\r\n") + half, false, 0},
    };
    // One second, so the stalled case ends by time-out quickly.
    ShortReceiveTimeout timeout(1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and a new control per case, so each case's connections and events stand
        // alone.
        RawServer server(c.reply, c.stall);
        Fetcher f(&page_);
        const std::string path = file("short.out");
        ASSERT_EQ(f.download(server.url("/file"), path), S_OK);
        ASSERT_TRUE(f.waitDisconnected());
        EXPECT_EQ(f.disconnects(), std::vector<int32_t>{c.exitCode});
        // The file survives only a whole transfer; a failed one takes the file it created with it.
        EXPECT_EQ(fs::exists(path), c.exitCode == 0);
        if (c.exitCode == 0) {
            EXPECT_EQ(nvr::testing::readFile(path), half);
        }
        expectBoundedMonotonePercents(f.percents());
        // Removed so the next case starts with no file there. Otherwise that transfer would not
        // create the file and would never remove it.
        fs::remove(path);

        f.forget();
        // The same reply in text mode must give the same exit code and never more than the 50000
        // bytes sent.
        ASSERT_EQ(f.open(server.url("/text")), S_OK);
        ASSERT_TRUE(f.waitDisconnected());
        EXPECT_EQ(f.disconnects(), std::vector<int32_t>{c.exitCode});
        EXPECT_LE(f.data().size(), half.size());
    }
}

TEST_F(Webfetch2, NeverRemovesAPathItDidNotCreate) {
    const std::string fifo = file("target.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader, so that opening the fifo for writing neither blocks nor fails.
    UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    const std::string kept = file("kept.bin");
    nvr::testing::writeFile(kept, "the host's data");
    const std::string link = file("target.link");
    // Opening with O_CREAT and O_EXCL fails on any existing path, a symbolic link included. So a
    // transfer to the link never counts the file as its own creation.
    fs::create_symlink(kept, link);
    const std::string hostFile = file("host.bin");
    nvr::testing::writeFile(hostFile, "the host's own file");

    RawServer garbage("garbage, not HTTP\r\n\r\n", false);
    // Each target exists before the control sees it. Neither a refused start nor a failed transfer
    // may unlink it.
    for (const std::string& target : {fifo, link, hostFile}) {
        SCOPED_TRACE(target);
        Fetcher f(&page_);
        EXPECT_EQ(f.download("not a url", target), S_FALSE);  // a failed start
        EXPECT_TRUE(pathExists(target));
        // A reply that is not HTTP: the transfer starts, then fails with 1.
        ASSERT_EQ(f.download(garbage.url("/x"), target), S_OK);  // a garbage reply
        ASSERT_TRUE(f.waitDisconnected());
        EXPECT_EQ(f.disconnects(), std::vector<int32_t>{1});
        EXPECT_TRUE(pathExists(target));
    }
    // symlink_status checks each path itself, not what a link points to.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_TRUE(pathExists(kept));

    // A fifo that nobody reads cannot be opened: the start fails at once instead of blocking.
    const std::string lonely = file("lonely.fifo");
    ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
    {
        Fetcher f(&page_);
        // Opening a fifo write-only without blocking fails at once when no process reads it. The
        // start is refused with the same error code seen for a missing folder.
        EXPECT_EQ(f.download(nginx_->url("/small.txt"), lonely), S_FALSE);
        EXPECT_EQ(f.errors(), std::vector<int32_t>{20480});
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(lonely)));
    }

    // Destroyed mid-download: the partial file goes only when the transfer created it.
    for (const std::string& target : {link, hostFile}) {
        SCOPED_TRACE(target);
        {
            Fetcher f(&page_);
            ASSERT_EQ(f.download(nginx_->url("/slow/slowpart.bin"), target), S_OK);
            ASSERT_TRUE(pumpUntil([&] { return !f.percents().empty(); }));
        }
        EXPECT_TRUE(pathExists(target));
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
}

TEST_F(Webfetch2, StopInsideItsOwnEventsLeavesItUsable) {
    enum class Hook { Header, Data, Percent };
    const struct {
        const char* name;
        Hook hook;
        bool fileMode;
    } cases[] = {
        {"OnReceivedHeader", Hook::Header, false},
        {"OnData", Hook::Data, false},
        {"OnGetPercent", Hook::Percent, true},
    };
    // Each case stops the transfer from inside one event kind, the first time that event fires.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fetcher f(&page_);
        std::vector<HRESULT> stops;
        // Records the result of the first Stop only; later events of the same transfer do not call
        // it again.
        auto stopOnce = [&] {
            if (stops.empty()) stops.push_back(f.http_->Stop());
        };
        if (c.hook == Hook::Header) f.onHeader = stopOnce;
        if (c.hook == Hook::Data) f.onData = stopOnce;
        if (c.hook == Hook::Percent) f.onPercent = stopOnce;
        if (c.fileMode)
            ASSERT_EQ(f.download(nginx_->url("/big.bin"), file("stopped.out")), S_OK);
        else
            ASSERT_EQ(f.open(nginx_->url("/big.bin")), S_OK);
        ASSERT_TRUE(f.waitDisconnected());
        // Extra pumping so that a second disconnect would be seen.
        nvr::pumpEvents(200);
        EXPECT_EQ(stops, std::vector<HRESULT>{S_OK});
        EXPECT_EQ(f.disconnects(), std::vector<int32_t>{0});
        EXPECT_LT(f.data().size(), bigFile_.size());

        // Usable: the next transfer runs whole, and a Stop when idle answers at once.
        f.onHeader = f.onData = f.onPercent = nullptr;
        f.forget();
        ASSERT_EQ(f.open(nginx_->url("/small.txt")), S_OK);
        ASSERT_TRUE(f.waitDisconnected());
        EXPECT_EQ(f.disconnects(), std::vector<int32_t>{0});
        EXPECT_EQ(f.data(), "small\n");
        // Idle again: Stop returns S_OK at once.
        EXPECT_EQ(f.http_->Stop(), S_OK);
    }
}

// Handlers slower than the server, so that the body is always waiting: a Stop the host asks
// for from a posted event (as from a button) still runs after one reading pass, not after the
// whole body.
TEST_F(Webfetch2, StopFromThePageIsTakenWhileTheBodyKeepsWaiting) {
    for (bool fileMode : {false, true}) {
        SCOPED_TRACE(fileMode ? "file mode" : "text mode");
        Fetcher f(&page_);
        // Stays -1 until the posted Stop runs, then holds how many slow events came before it.
        int events = 0;
        int eventsWhenStopped = -1;
        // The first event posts the Stop to the page's event queue rather than calling it, as a
        // button would. Every event sleeps 2 ms, so the body is always ahead of the handlers.
        auto slow = [&] {
            if (++events == 1) {
                QMetaObject::invokeMethod(
                    &page_,
                    [&] {
                        eventsWhenStopped = events;
                        f.http_->Stop();
                    },
                    Qt::QueuedConnection);
            }
            std::this_thread::sleep_for(2ms);
        };
        if (fileMode) {
            f.onPercent = slow;
            ASSERT_EQ(f.download(nginx_->url("/big.bin"), file("waiting.out")), S_OK);
        } else {
            f.onData = slow;
            ASSERT_EQ(f.open(nginx_->url("/big.bin")), S_OK);
        }
        // The Stop runs while `f` lives, however late.
        ASSERT_TRUE(pumpUntil([&] { return eventsWhenStopped >= 0; }));
        ASSERT_TRUE(f.waitDisconnected());
        EXPECT_EQ(f.disconnects(), std::vector<int32_t>{0});
        // The body is 70 chunks; a pass takes a handful.
        EXPECT_LT(eventsWhenStopped, 35);
        EXPECT_LT(events, 35);
    }
}

TEST_F(Webfetch2, StopFromAnotherThreadIsRefusedAndTheTransferGoesOn) {
    // The result expected when Stop is called off the control's own thread, compared by value.
    constexpr HRESULT kWrongThread = static_cast<HRESULT>(0x8001010Eu);
    Fetcher f(&page_);
    // From the HTTP layer's thread, inside OnSpindleInternetStatus.
    std::atomic<HRESULT> fromStatus{S_OK};
    std::atomic<bool> triedFromStatus{false};
    // exchange lets only the first status 100 try Stop, even when status events arrive on the HTTP
    // layer's thread.
    f.onStatus = [&](int32_t status) {
        if (status == 100 && !triedFromStatus.exchange(true)) fromStatus = f.http_->Stop();
    };
    ASSERT_EQ(f.download(nginx_->url("/slow/slowpart.bin"), file("goes-on.out")), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return !f.percents().empty(); }));
    // From a thread of the host's.
    HRESULT fromWorker = S_OK;
    // A plain thread of the test, joined before the check, so fromWorker needs no atomic.
    std::thread([&] { fromWorker = f.http_->Stop(); }).join();
    EXPECT_EQ(fromWorker, kWrongThread);

    // The refused Stops leave the download running, so the full 409600-byte file must arrive. The
    // longer limit allows for the slow route.
    ASSERT_TRUE(f.waitDisconnected(1, 60000));
    // Cleared before the checks, so no late status event can run the hook again.
    f.onStatus = nullptr;
    EXPECT_TRUE(triedFromStatus);
    EXPECT_EQ(fromStatus.load(), kWrongThread);
    EXPECT_EQ(f.disconnects(), std::vector<int32_t>{0});
    EXPECT_EQ(fs::file_size(file("goes-on.out")), 400u * 1024);
}

TEST_F(Webfetch2, PercentagesStayWithinOneForHugeOrConflictingLengths) {
    // Each reply carries 300 body bytes. 4294967396 is 2^32 + 100, so its low 32 bits alone read
    // as 100, fewer than the bytes sent.
    const std::string body(300, 'b');
    const struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"beyond 4 GiB, cut", replyHead("Content-Length: 4294967396\r\n") + body},
        {"beyond 64 bits", replyHead("Content-Length: 99999999999999999999999\r\n") + body},
        {"two lengths that disagree",
         replyHead("Content-Length: 100\r\nContent-Length: 300\r\n") + body},
    };
    // Whether a case ends whole or failed is left open. It must end exactly once, with bounded
    // percentages.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.reply, false);
        Fetcher f(&page_);
        ASSERT_EQ(f.download(server.url("/file"), file("huge.out")), S_OK);
        ASSERT_TRUE(f.waitDisconnected());
        const auto percents = f.percents();
        expectBoundedMonotonePercents(percents);
        ASSERT_EQ(f.disconnects().size(), 1u);
        // A whole transfer ends at 1.0 (or -1 with no size); anything else ended as a failure.
        if (f.disconnects()[0] == 0 && !percents.empty()) {
            EXPECT_TRUE(percents.back().value == 1.0 || percents.back().value == -1.0);
        }
        for (const auto& p : percents) {
            if (p.total != 0) {
                // Compared as unsigned 32-bit values: whenever a total is reported, the bytes
                // counted may not exceed it.
                EXPECT_LE(uint32_t(p.downloaded), uint32_t(p.total));
            }
        }
        fs::remove(file("huge.out"));
    }
}

}  // namespace
