// Test support for the configuration control: the control created through the registry from
// its library, with its events recorded, and a scripted recorder on 127.0.0.1 that serves chosen
// documents and result values and keeps every posted body.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controls/link/vovura_dadiv.h"
#include "platform/com/host.h"
#include "tools/recorder/standin_recorder.h"

namespace linktest {

// An event raised by the control: its DISPID and status code.
using Event = std::pair<DISPID, LONG>;

// One configuration control, created by ProgID through the registry, events recorded.
class Link {
public:
    Link();
    ~Link();
    IVovuraDadiv* operator->() const { return itf_.get(); }
    IVovuraDadiv* get() const { return itf_.get(); }
    IUnknown* unknown() const { return control_.unknown(); }
    std::vector<Event> takeEvents();
    void connect(int port);
    // Shows the control's window in parent (the setup form keeps it invisible; tests look).
    HRESULT activate(QWidget* parent) { return control_.activate(parent, RECT{0, 0, 60, 20}); }
    LONG status();
    // The text of a returned string, which it frees.
    static std::string text(BSTR value);

private:
    nvr::ComPtr<nvr::ClientSite> site_;
    nvr::HostedControl control_;
    nvr::ComPtr<IVovuraDadiv> itf_;
    nvr::ComPtr<nvr::EventSink> sink_;
    std::vector<Event> events_;
};

struct Posted {
    std::string target;  // path with query
    std::string contentType;
    std::string contentLength;
    std::string body;
};

// A recorder whose product information, documents and result values a test chooses.
class ScriptedRecorder {
public:
    ScriptedRecorder();
    ~ScriptedRecorder();
    int port() const { return recorder_.port(); }
    standin::StandinRecorder& server() { return recorder_; }

    void reset();
    // "" serves product information without the API version.
    void setVersion(const std::string& version);
    // Body of config=<config>; result value and HTTP status of its reply (result -1: no header).
    void setDocument(const std::string& config, const std::string& body);
    // config "": every config reply.
    void setGetReply(int result, int status = 200, const std::string& config = "");
    void setSetReply(int result, int status = 200);
    std::vector<Posted> posted();
    std::vector<std::string> requested();

private:
    struct Reply {
        int result = 200;
        int status = 200;
    };
    standin::StandinRecorder recorder_;
    std::mutex mutex_;
    std::string version_;
    std::map<std::string, std::string> documents_;
    Reply get_;
    std::map<std::string, Reply> getFor_;
    Reply set_;
    std::vector<Posted> posted_;
    std::vector<std::string> requested_;
};

// Documents of both layouts, small but with every element the accessors reach.
std::string allDocument();
std::string dvrDocument();
std::string userDocument();
std::string alarmDocument();

// One control connected to a scripted recorder that the suite shares.
class LinkTest : public testing::Test {
protected:
    static void SetUpTestSuite() { recorder_ = std::make_unique<ScriptedRecorder>(); }
    static void TearDownTestSuite() { recorder_.reset(); }
    void SetUp() override;
    // Loads in the layout of `version` (the recorder's API version text); expects success.
    void loadLayout(const std::string& version);
    // The text a reader answered with `expected`; nullopt when it left the caller's string
    // as it was.
    std::optional<std::string> read(HRESULT expected, const std::function<HRESULT(BSTR*)>& call);
    // The body posted for one config part by a successful Save.
    std::string saved(const std::string& config);
    IVovuraDadiv* c() { return link_.get(); }

    static inline std::unique_ptr<ScriptedRecorder> recorder_;
    Link link_;
};

// Registers the control's library into this test's registry (once per process).
void registerServer();

}  // namespace linktest
