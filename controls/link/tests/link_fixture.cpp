#include "controls/link/tests/link_fixture.h"

#include "platform/com/tests/control_registration.h"

namespace linktest {

namespace {

// These sections sit directly under the root in the dvr document and inside dvrinfo in the
// combined document, so both layouts carry the same elements.
constexpr const char* kDvrSections =
    "<cam no=\"1\" title=\"door\" motion=\"m1\" sensor=\"00\" />"
    "<cam no=\"2\" title=\"yard\" />"
    "<cam no=\"3\" title=\"gate\" />"
    "<audio><device cam_no=\"1\" sound=\"5\" mic=\"3\" live=\"1\" />"
    "<device cam_no=\"2\" sound=\"7\" mic=\"2\" live=\"0\" /></audio>"
    "<dido di=\"8\" do=\"4\" /><di no=\"1\" stat=\"1\" /><di no=\"2\" stat=\"0\" />"
    "<do no=\"1\" duron=\"5.0\" />"
    "<tvout format=\"pal-b\" />"
    "<comport ptz=\"1\" modem=\"0\" gsm=\"0\" voicedialer=\"0\" rfclock=\"0\" raidbox=\"2\" />"
    "<ddns enable=\"1\" hostname=\"cam-host\" domain=\"example.invalid\" />"
    "<rmapi port=\"80\" setup=\"1\" monitor=\"1\" monitor_framerate=\"15\" />"
    "<samba enable=\"0\" pcname=\"pc\" group=\"wg\" passwd=\"s\" exports=\"1000000000000000\" />"
    "<watchdog timeout=\"25\" />"
    "<timezone zone=\"GMT+1\" daylight=\"0\" />"
    "<model model=\"16\" />"
    "<datetime date=\"12/13/2026\" time=\"20:00:00\" />"
    "<dvr_status><network><net if=\"eth0\" ip=\"10.0.0.2\" netmask=\"255.0.0.0\" />"
    "<pppoe enable=\"0\" ip=\"10.9.9.9\" /></network></dvr_status>";

constexpr const char* kUsers =
    "<user name=\"admin\" passwd=\"weiu3bu2gruj2ror5nlk\" admin=\"1\" "
    "perm=\"E0E0E0E0E0E0E0E0E0E0E0E0E0E0E0E0\" />"
    "<user name=\"guest\" passwd=\"g\" admin=\"0\" perm=\"8F8F8F8F8F8F8F8F8F8F8F8F8F8F8F8F\" />";

constexpr const char* kAlarms =
    "<email srvip=\"192.0.2.1\" smtp=\"25\" />"
    "<ftp ip=\"192.0.2.2\" passive_mode=\"1\" />"
    "<sms baudrate=\"9600\" subject=\"s\" />"
    "<voice_dialer dialmode=\"tone\" voicedialerto1=\"123\" />"
    "<alarm no=\"1\" duration=\"5\" cam=\"1\" />"
    "<alarm no=\"2\" duration=\"6\" cam=\"2\" />";

// Wraps markup in a declaration and the kestrelwing root; for example document("<a/>") gives
// "<?xml version=\"1.0\"?>\n<kestrelwing><a/></kestrelwing>\n".
std::string document(const std::string& inner) {
    return "<?xml version=\"1.0\"?>\n<kestrelwing>" + inner + "</kestrelwing>\n";
}

}  // namespace

// Only the combined layout nests the three section sets under dvrinfo, userinfo and alarminfo; the
// single-part documents below place them under the root itself.
std::string allDocument() {
    return document(std::string("<dvrinfo>") + kDvrSections + "</dvrinfo><userinfo>" + kUsers +
                    "</userinfo><alarminfo>" + kAlarms + "</alarminfo>");
}
std::string dvrDocument() { return document(kDvrSections); }
std::string userDocument() { return document(kUsers); }
std::string alarmDocument() { return document(kAlarms); }

// The function-local statics load the library and run DllRegisterServer once per process, and
// later calls only check the stored result again. ASSERT_EQ in a void function returns from this
// function alone, so a failure is recorded but the constructor goes on.
void registerServer() {
    static nvr::testing::ServerLibrary server(SETUPLINK_PATH);
    static const HRESULT registered = server.call("DllRegisterServer");
    ASSERT_EQ(registered, S_OK);
}

// Registration must come before creation by ProgID, and the site must exist before the control,
// which is created with it. EXPECT is used throughout so that one failed step is reported without
// aborting construction.
Link::Link() {
    registerServer();
    EXPECT_EQ(nvr::ClientSite::create(site_, "http://127.0.0.1:1/setup.html",
                                      nvr::ComPtr<IWebBrowser2>()),
              S_OK);
    EXPECT_EQ(control_.create("livewall.VovuraDadiv.1", site_.get()), S_OK);
    itf_ = control_.as<IVovuraDadiv>();
    EXPECT_TRUE(itf_);
    EXPECT_EQ(nvr::EventSink::create(sink_, DIID__IVovuraDadivEvents), S_OK);
    // Both handlers are set before advise, so no event raised after connecting the sink is lost;
    // they capture this and write into events_.
    sink_->on(DISPID_OnLoadConfig,
              [this](int32_t code) { events_.emplace_back(DISPID_OnLoadConfig, code); });
    sink_->on(DISPID_OnSaveConfig,
              [this](int32_t code) { events_.emplace_back(DISPID_OnSaveConfig, code); });
    EXPECT_EQ(control_.advise(sink_.get()), S_OK);
}

// The interface is released and the control closed in the body, which runs before members such as
// sink_ and events_ are destroyed.
Link::~Link() {
    itf_.reset();
    control_.close();
}

// std::exchange hands back what was collected and leaves an empty vector, so each call sees only
// events raised since the previous call.
std::vector<Event> Link::takeEvents() { return std::exchange(events_, {}); }

// Host and credentials are fixed; only the port differs, taken from the recorder in use.
void Link::connect(int port) {
    EXPECT_EQ(itf_->ConnectTo(nvr::Bstr("127.0.0.1").get(), port, nvr::Bstr("admin").get(),
                              nvr::Bstr("1234").get()),
              S_OK);
}

// Starts at -1 so a failed getter that writes nothing yields -1 alongside the failed expectation.
LONG Link::status() {
    LONG code = -1;
    EXPECT_EQ(itf_->get_LastTransferStatus(&code), S_OK);
    return code;
}

// Takes ownership: value is freed after copying, so the caller must not free it again.
std::string Link::text(BSTR value) {
    std::string out = nvr::bstrToUtf8Len(value);
    SysFreeString(value);
    return out;
}

ScriptedRecorder::ScriptedRecorder() {
    // When version_ is empty the version attribute is left out; with "1.31" the body is <rmapi
    // version="1.31" /> inside the root. This route always sends QMDVR-Result 200.
    recorder_.addRoute("GET", "/rmapi/info/productinfo.php",
                       [this](const httplib::Request& q, httplib::Response& r) {
                           std::lock_guard lock(mutex_);
                           requested_.push_back(q.target);
                           std::string rmapi = "<rmapi";
                           if (!version_.empty()) rmapi += " version=\"" + version_ + "\"";
                           r.set_header("QMDVR-Result", "200");
                           r.set_content(document(rmapi + " />"), "text/xml");
                       });
    recorder_.addRoute("GET", "/rmapi/config/get-config.php",
                       [this](const httplib::Request& q, httplib::Response& r) {
                           std::lock_guard lock(mutex_);
                           requested_.push_back(q.target);
                           // A per-config reply takes precedence over the default. A config with
                           // no document gets an empty body, because operator[] inserts an empty
                           // entry; a negative result leaves out the QMDVR-Result header.
                           const std::string config = standin::QueryForm::of(q).get("config");
                           const auto it = getFor_.find(config);
                           const Reply reply = it != getFor_.end() ? it->second : get_;
                           r.status = reply.status;
                           if (reply.result >= 0)
                               r.set_header("QMDVR-Result", std::to_string(reply.result));
                           r.set_content(documents_[config], "text/xml");
                       });
    recorder_.addRoute("POST", "/rmapi/config/set-config.php",
                       [this](const httplib::Request& q, httplib::Response& r) {
                           std::lock_guard lock(mutex_);
                           requested_.push_back(q.target);
                           // The Content-Length header is kept as the text sent, so tests can
                           // compare it with the body size. The reply comes from set_ alone,
                           // whatever config was posted.
                           posted_.push_back(Posted{q.target, standin::requestContentType(q),
                                                    q.get_header_value("Content-Length"), q.body});
                           r.status = set_.status;
                           if (set_.result >= 0)
                               r.set_header("QMDVR-Result", std::to_string(set_.result));
                           r.set_content("", "text/xml");
                       });
    // A non-positive port from start counts as a failure; reset then fills in the default
    // documents and replies.
    EXPECT_GT(recorder_.start(), 0);
    reset();
}

ScriptedRecorder::~ScriptedRecorder() { recorder_.stop(); }

// Reply{} means result 200 and HTTP status 200. Holding the mutex means a handler on the server
// thread sees either the old state or the whole new one.
void ScriptedRecorder::reset() {
    std::lock_guard lock(mutex_);
    version_ = "1.31";
    documents_ = {{"all", allDocument()},
                  {"dvr", dvrDocument()},
                  {"user", userDocument()},
                  {"alarm", alarmDocument()}};
    get_ = Reply{};
    getFor_.clear();
    set_ = Reply{};
    posted_.clear();
    requested_.clear();
    recorder_.clearFaults();
}

void ScriptedRecorder::setVersion(const std::string& version) {
    std::lock_guard lock(mutex_);
    version_ = version;
}

void ScriptedRecorder::setDocument(const std::string& config, const std::string& body) {
    std::lock_guard lock(mutex_);
    documents_[config] = body;
}

// An empty config sets the reply for every config without its own entry; entries in getFor_ stay
// until reset clears them.
void ScriptedRecorder::setGetReply(int result, int status, const std::string& config) {
    std::lock_guard lock(mutex_);
    if (config.empty())
        get_ = Reply{result, status};
    else
        getFor_[config] = Reply{result, status};
}

void ScriptedRecorder::setSetReply(int result, int status) {
    std::lock_guard lock(mutex_);
    set_ = Reply{result, status};
}

// Returns a copy taken under the lock, so the test can iterate while the server thread appends.
std::vector<Posted> ScriptedRecorder::posted() {
    std::lock_guard lock(mutex_);
    return posted_;
}

std::vector<std::string> ScriptedRecorder::requested() {
    std::lock_guard lock(mutex_);
    return requested_;
}

// The suite shares one recorder, so each test resets it first to drop the scripts and logs of
// earlier tests, then connects to its port.
void LinkTest::SetUp() {
    recorder_->reset();
    link_.connect(recorder_->port());
}

// The reset after loading clears the requests and posts made by Load, and it also sets the version
// back to "1.31".
void LinkTest::loadLayout(const std::string& version) {
    recorder_->setVersion(version);
    ASSERT_EQ(link_->Load(), S_OK);
    ASSERT_EQ(link_.takeEvents(), (std::vector<Event>{{DISPID_OnLoadConfig, TransferLoadDone}}));
    recorder_->reset();
}

// The sentinel string is owned here. If call leaves the pointer unchanged, nullopt is returned and
// the sentinel is freed with original; otherwise the new string is handed to Link::text, which
// frees it. Pointers are compared, not text.
std::optional<std::string> LinkTest::read(HRESULT expected,
                                          const std::function<HRESULT(BSTR*)>& call) {
    static constexpr const char* kUntouched = "untouched";
    nvr::Bstr original(kUntouched);
    BSTR value = original.get();
    EXPECT_EQ(call(&value), expected);
    if (value == original.get()) return std::nullopt;  // the caller's string, left alone
    return Link::text(value);
}

// Resetting first means posted() holds only this Save's bodies. The first target containing
// "config=" plus the name wins, and "" is returned when none matches.
std::string LinkTest::saved(const std::string& config) {
    recorder_->reset();
    EXPECT_EQ(link_->Save(), S_OK);
    EXPECT_EQ(link_.takeEvents(), (std::vector<Event>{{DISPID_OnSaveConfig, TransferSaveDone}}));
    for (const Posted& p : recorder_->posted())
        if (p.target.find("config=" + config) != std::string::npos) return p.body;
    return "";
}

}  // namespace linktest
