// Test support for the information control: the control created by ProgID through the registry
// from its library, its events recorded with the thread they arrived on, and a scripted recorder
// on 127.0.0.1 that answers chosen request targets with chosen statuses and bodies, keeps every
// request and can hold one request until the test lets it go.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/link/remote_info.h"
#include "platform/com/host.h"
#include "tools/recorder/standin_recorder.h"

namespace infotest {

struct Event {
    LONG code;
    std::thread::id thread;
};

class Info {
public:
    Info();
    ~Info();
    IRemoteInfo* operator->() const { return itf_.get(); }
    IRemoteInfo* get() const { return itf_.get(); }
    IUnknown* unknown() const { return control_.unknown(); }
    // Every event's code so far, taken.
    std::vector<LONG> takeCodes();
    std::vector<Event> takeEvents();
    // Waits (bounded only against a hang) until an event has arrived; false when none came.
    bool waitForEvent();
    // Runs inside the next event, on the thread that raises it.
    void onNextEvent(std::function<void(LONG)> action);
    void connect(int port);
    LONG status();
    // Drops the control (the last reference goes with it).
    void release();
    static std::string text(BSTR value);

private:
    nvr::ComPtr<nvr::ClientSite> site_;
    nvr::HostedControl control_;
    nvr::ComPtr<IRemoteInfo> itf_;
    nvr::ComPtr<nvr::EventSink> sink_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Event> events_;
    std::function<void(LONG)> onNext_;
    int actionsRunning_ = 0;  // onNextEvent actions still inside their event
};

struct Request {
    std::string method;
    std::string target;
    std::string contentType;
    std::string contentLength;
    std::string body;
};

// Answers every GET and POST from a table of targets; unknown targets get 404 with a short body.
class ScriptedRecorder {
public:
    ScriptedRecorder();
    ~ScriptedRecorder();
    int port() const { return recorder_.port(); }
    standin::StandinRecorder& server() { return recorder_; }
    void set(const std::string& target, const std::string& body, int status = 200);
    std::vector<Request> requests();
    std::vector<std::string> targets();
    // The next request of target waits, once it has arrived, until releaseHeld; waitHeld waits
    // (bounded only against a hang) until it has arrived.
    void hold(const std::string& target);
    bool waitHeld();
    void releaseHeld();

private:
    struct Reply {
        int status;
        std::string body;
    };
    void answer(const httplib::Request& q, httplib::Response& r);
    standin::StandinRecorder recorder_;
    std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<Request> requests_;
    std::condition_variable changed_;
    std::string held_;
    bool arrived_ = false;
};

// A product information document; version is the API version text, attributes in dvrExtra are
// added to the dvr element, userType "" leaves the user element without a type.
std::string productInfo(const std::string& version, const std::string& userType = "admin",
                        const std::string& monitor = "mpeg-4",
                        const std::string& dvrExtra = " audio_channel=\"2\"");

}  // namespace infotest
