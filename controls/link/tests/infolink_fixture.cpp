/*
 * Builds the test harness around the information control and a scripted HTTP recorder. Info
 * registers the control's library, creates the control by ProgID in a client site, and subscribes
 * a sink that appends each status event with its thread id under a mutex. waitForEvent and
 * takeEvents read that list, and onNextEvent arms a one-shot action that runs inside the next
 * event. ScriptedRecorder sends every GET and POST to answer, which logs the request, can park one
 * chosen target until releaseHeld, and replies from the target table or with 404.
 */
#include "controls/link/tests/infolink_fixture.h"

#include <chrono>

#include "platform/com/tests/control_registration.h"

namespace infotest {

namespace {

// The static locals load and register the library only once per process. Every later fixture
// reuses the first HRESULT, so one failed registration fails the assertion in each fixture.
void registerServer() {
    static nvr::testing::ServerLibrary server(INFOLINK_PATH);
    static const HRESULT registered = server.call("DllRegisterServer");
    ASSERT_EQ(registered, S_OK);
}

}  // namespace

Info::Info() {
    registerServer();
    EXPECT_EQ(nvr::ClientSite::create(site_, "http://127.0.0.1:1/playback.html",
                                      nvr::ComPtr<IWebBrowser2>()),
              S_OK);
    EXPECT_EQ(control_.create("livewall.RemoteInfo.1", site_.get()), S_OK);
    itf_ = control_.as<IRemoteInfo>();
    EXPECT_TRUE(itf_);
    EXPECT_EQ(nvr::EventSink::create(sink_, DIID__IRemoteInfoEvents), S_OK);
    // The callback may run on the control's worker thread. The action is taken out with
    // std::exchange so it runs at most once. It runs outside the lock, so it can call back into
    // the control and raise a nested event without deadlocking on mutex_.
    sink_->on(DISPID_OnStatusInfo, [this](int32_t code) {
        std::function<void(LONG)> action;
        {
            std::lock_guard lock(mutex_);
            events_.push_back({code, std::this_thread::get_id()});
            action = std::exchange(onNext_, nullptr);
            if (action) ++actionsRunning_;
        }
        if (action) {
            action(code);
            std::lock_guard lock(mutex_);
            --actionsRunning_;
        }
        // The notify comes after actionsRunning_ has dropped, so a waiter wakes to a state where
        // the events and the zero count agree.
        arrived_.notify_all();
    });
    EXPECT_EQ(control_.advise(sink_.get()), S_OK);
}

Info::~Info() { release(); }

void Info::release() {
    // The interface pointer is dropped before the control is closed.
    itf_.reset();
    control_.close();
}

std::vector<LONG> Info::takeCodes() {
    std::vector<LONG> codes;
    for (const Event& e : takeEvents()) codes.push_back(e.code);
    return codes;
}

std::vector<Event> Info::takeEvents() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

bool Info::waitForEvent() {
    std::unique_lock lock(mutex_);
    // Only a hang is bounded here; a query takes a few milliseconds.
    // An event raised from inside an action wakes the waiter too: the action that raised it must
    // have returned before the test reads what it stored.
    return arrived_.wait_for(lock, std::chrono::seconds(60),
                             [this] { return !events_.empty() && actionsRunning_ == 0; });
}

void Info::onNextEvent(std::function<void(LONG)> action) {
    std::lock_guard lock(mutex_);
    onNext_ = std::move(action);
}

void Info::connect(int port) {
    EXPECT_EQ(itf_->ConnectTo(nvr::Bstr("127.0.0.1").get(), port, nvr::Bstr("admin").get(),
                              nvr::Bstr("1234").get()),
              S_OK);
}

LONG Info::status() {
    LONG code = -1;
    EXPECT_EQ(itf_->get_LastUpdateStatus(&code), S_OK);
    return code;
}

// Takes ownership of value: it is converted and then freed, so the caller must not free it again.
std::string Info::text(BSTR value) {
    std::string out = nvr::bstrToUtf8Len(value);
    SysFreeString(value);
    return out;
}

ScriptedRecorder::ScriptedRecorder() {
    auto handler = [this](const httplib::Request& q, httplib::Response& r) { answer(q, r); };
    recorder_.addRoute("GET", ".*", handler);
    recorder_.addRoute("POST", ".*", handler);
    EXPECT_GT(recorder_.start(), 0);
}

ScriptedRecorder::~ScriptedRecorder() {
    // Wakes any handler parked in answer before the server stops.
    releaseHeld();
    recorder_.stop();
}

void ScriptedRecorder::answer(const httplib::Request& q, httplib::Response& r) {
    std::unique_lock lock(mutex_);
    requests_.push_back(Request{q.method, q.target, standin::requestContentType(q),
                                q.get_header_value("Content-Length"), q.body});
    // The handler marks the arrival, wakes waitHeld, then sleeps on changed_, which frees the
    // mutex, until releaseHeld clears held_. Any further request of the same target also parks
    // while it is held.
    if (q.target == held_) {
        arrived_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return held_.empty(); });
    }
    // The reply is looked up only after the hold, so a test may change it while the request waits.
    auto it = replies_.find(q.target);
    if (it == replies_.end()) {
        r.status = 404;
        r.set_content("not found", "text/plain");
        return;
    }
    r.status = it->second.status;
    r.set_content(it->second.body, "text/plain");
}

void ScriptedRecorder::set(const std::string& target, const std::string& body, int status) {
    std::lock_guard lock(mutex_);
    replies_[target] = Reply{status, body};
}

void ScriptedRecorder::hold(const std::string& target) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier held target. Clearing arrived_ makes waitHeld wait for a new arrival.
    held_ = target;
    arrived_ = false;
}

bool ScriptedRecorder::waitHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return arrived_; });
}

void ScriptedRecorder::releaseHeld() {
    std::lock_guard lock(mutex_);
    held_.clear();
    changed_.notify_all();
}

std::vector<Request> ScriptedRecorder::requests() {
    std::lock_guard lock(mutex_);
    // The list is taken, so each call returns only the requests since the previous call.
    return std::exchange(requests_, {});
}

std::vector<std::string> ScriptedRecorder::targets() {
    std::vector<std::string> out;
    for (const Request& r : requests()) out.push_back(r.target);
    return out;
}

std::string productInfo(const std::string& version, const std::string& userType,
                        const std::string& monitor, const std::string& dvrExtra) {
    // For example, userType "" gives <user/> and "admin" gives <user type="admin"/>. dvrExtra goes
    // inside the dvr start tag, so it needs a leading space.
    std::string user = userType.empty() ? "<user/>" : "<user type=\"" + userType + "\"/>";
    return "<?xml version=\"1.0\"?>\n<kestrelwing>"
           "<dvr product=\"QX-16\" version=\"2.1.7\" channel=\"16\" uptime=\"3600.5\"" +
           dvrExtra +
           "><dido><pair di=\"1\" do=\"2\"/><pair di=\"3\"/></dido></dvr>"
           "<rmapi version=\"" +
           version + "\">" + user + "<monitor option=\"" + monitor +
           "\"/><setup option=\"Enable\"/></rmapi></kestrelwing>\n";
}

}  // namespace infotest
