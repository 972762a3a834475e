// The configuration control against the stand-in recorder's own configuration service on
// 127.0.0.1, in both layouts: load, change a camera, a user's rights and an alarm notice, save,
// and find the changes in the recorder's files; the upload exactly as the recorder received it;
// a stalled recorder ended by the request watchdog.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "controls/link/tests/link_fixture.h"
#include "controls/link/xml_path_document.h"
#include "recorder/config/kwconf.h"
#include "recorder/config/rmapi_conf.h"
#include "tools/recorder/config_service.h"

namespace {

using linktest::Event;
using linktest::Link;
using nvr::Bstr;
using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SetupLinkEndToEnd : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* scratch = std::getenv("SUITE_TEST_SCRATCH");
        root_ = std::string(scratch ? scratch : "/tmp") + "/e2e-root-" + GetParam();
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        setenv("NVR_ROOT", root_.c_str(), 1);
        standin::ConfigServiceOptions options;
        options.rmapiVersion = GetParam();
        service_ = std::make_unique<standin::ConfigService>(recorder_, options);
        ASSERT_GT(recorder_.start(), 0);
        link_.connect(recorder_.port());
    }
    void TearDown() override {
        recorder_.stop();
        service_.reset();
        unsetenv("NVR_ROOT");
    }
    std::string file(const char* path) { return readFile(root_ + path); }
    std::string readCam(LONG no, const char* attr) {
        BSTR value = nullptr;
        EXPECT_EQ(link_->GetCam(no, Bstr(attr).get(), &value), S_OK);
        return Link::text(value);
    }

    std::string root_;
    standin::StandinRecorder recorder_;
    std::unique_ptr<standin::ConfigService> service_;
    Link link_;
};

TEST_P(SetupLinkEndToEnd, RoundTripChangesTheRecordersFiles) {
    const bool newLayout = std::string(GetParam()) != "1.29";
    ASSERT_EQ(link_->Load(), S_OK);
    ASSERT_EQ(link_.takeEvents(), (std::vector<Event>{{DISPID_OnLoadConfig, TransferLoadDone}}));

    // A camera, a new user's rights and a new alarm notice.
    ASSERT_EQ(link_->SetCam(2, Bstr("name").get(), Bstr("Einfahrt \xC3\xB6st").get()), S_OK);
    std::string monitor(16, '0');
    monitor[0] = '1';
    ASSERT_EQ(link_->AddUser(Bstr("viewer").get(), Bstr("secret").get(), 0, 0, 1, 0, 0,
                             Bstr(monitor).get(), Bstr(std::string(16, '0')).get(),
                             Bstr(std::string(16, '0')).get(), 0),
              S_OK);
    std::string ptz(16, '0');
    ptz[2] = '1';
    ASSERT_EQ(link_->SetUser(Bstr("viewer").get(), Bstr("perm_ptz").get(), Bstr(ptz).get()), S_OK);
    LONG notice = -1;
    ASSERT_EQ(link_->AddAlarmNotice(&notice), S_OK);
    ASSERT_EQ(link_->SetAlarmNotice(notice, Bstr("cam").get(), Bstr("1010000000000000").get()),
              S_OK);
    ASSERT_EQ(link_->SetAlarmNotice(notice, Bstr("duration").get(), Bstr("30").get()), S_OK);

    ASSERT_EQ(link_->Save(), S_OK);
    ASSERT_EQ(link_.takeEvents(), (std::vector<Event>{{DISPID_OnSaveConfig, TransferSaveDone}}));

    // The recorder's writer stores characters outside ASCII as character references.
    EXPECT_NE(file(KWCONF_FILE).find("name=\"Einfahrt &#xF6;st\""), std::string::npos)
        << service_->postedConfigs().back().body;
    const std::string users = file(KWUSER_FILE);
    EXPECT_NE(users.find("name=\"viewer\""), std::string::npos);
    EXPECT_NE(users.find("perm=\"80002000000000000000000000000000\""), std::string::npos) << users;
    const std::string alarms = file(KWALARM_FILE);
    EXPECT_NE(alarms.find("cam=\"1010000000000000\""), std::string::npos) << alarms;

    // The upload, as the recorder received it.
    const std::vector<standin::PostedConfig> posted = service_->postedConfigs();
    const std::vector<std::string> parts = newLayout
                                               ? std::vector<std::string>{"all"}
                                               : std::vector<std::string>{"alarm", "user", "dvr"};
    ASSERT_EQ(posted.size(), parts.size());
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(posted[0].contentType.rfind(prefix, 0), 0u);
    const std::string boundary = posted[0].contentType.substr(prefix.size());
    EXPECT_EQ(boundary.size(), 20u);
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts[i]);
        const standin::PostedConfig& p = posted[i];
        EXPECT_EQ(p.target, "/rmapi/config/set-config.php?config=" + parts[i]);
        EXPECT_EQ(p.contentType, prefix + boundary);
        EXPECT_EQ(p.contentLength, std::to_string(p.body.size()));
        const std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
                                 parts[i] + "\"\r\n\r\n";
        const std::string tail = "\r\n--" + boundary + "--\r\n";
        ASSERT_GT(p.body.size(), head.size() + tail.size());
        EXPECT_EQ(p.body.substr(0, head.size()), head);
        EXPECT_EQ(p.body.substr(p.body.size() - tail.size()), tail);
        // The part is the document's compact text: parsing and printing it gives it back.
        const std::string text =
            p.body.substr(head.size(), p.body.size() - head.size() - tail.size());
        CXmlPathDocument document;
        ASSERT_TRUE(document.Parse(text.c_str()));
        EXPECT_EQ(document.ToString(), text);
    }

    // A fresh load shows what the recorder now holds.
    Link again;
    again.connect(recorder_.port());
    ASSERT_EQ(again->Load(), S_OK);
    BSTR value = nullptr;
    ASSERT_EQ(again->GetCam(2, Bstr("name").get(), &value), S_OK);
    EXPECT_EQ(Link::text(value), "Einfahrt \xC3\xB6st");
    ASSERT_EQ(again->GetUser(Bstr("viewer").get(), Bstr("perm_ptz").get(), &value), S_OK);
    EXPECT_EQ(Link::text(value), ptz);
    LONG count = 0;
    ASSERT_EQ(again->GetAlarmNoticeCount(&count), S_OK);
    ASSERT_EQ(again->GetAlarmNotice(count - 1, Bstr("duration").get(), &value), S_OK);
    EXPECT_EQ(Link::text(value), "30");
}

TEST_P(SetupLinkEndToEnd, RecorderRefusalsAndFaults) {
    ASSERT_EQ(link_->Load(), S_OK);
    link_.takeEvents();
    struct {
        const char* knobs;
        bool load;  // a Load, else a Save
        LONG event;
    } cases[] = {
        {"result:6@/rmapi/config/get-config.php", true, TransferLoadDisabled},
        {"status:401@/rmapi/config/get-config.php", true, TransferUnauthorized},
        {"malformed@/rmapi/config/get-config.php", true, TransferLoadFailed},
        {"result:306@/rmapi/config/set-config.php", false, TransferSaveChanged},
        {"result:200,status:500@/rmapi/config/set-config.php", false, TransferSaveFailed},
        // A refused set is answered 300 with its status; the result decides.
        {"status:500@/rmapi/config/set-config.php", false, TransferSaveRefused},
        {"status:401@/rmapi/config/set-config.php", false, TransferUnauthorized},
        {"noresult@/rmapi/config/set-config.php", false, TransferSaveFailed},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.knobs);
        standin::ConfigKnobs knobs;
        ASSERT_TRUE(standin::ConfigKnobs::parse(c.knobs, knobs));
        service_->setKnobs(knobs);
        EXPECT_EQ(c.load ? link_->Load() : link_->Save(), S_OK);
        EXPECT_EQ(
            link_.takeEvents(),
            (std::vector<Event>{{c.load ? DISPID_OnLoadConfig : DISPID_OnSaveConfig, c.event}}));
        service_->clearKnobs();
        // Back to a complete load for the next case.
        ASSERT_EQ(link_->Load(), S_OK);
        link_.takeEvents();
    }
}

// A recorder that does not answer is given up after the control's 10 s watchdog, not after the
// HTTP layer's 30 s receive time-out; nothing hangs.
TEST_P(SetupLinkEndToEnd, StalledRecorderEndsWithinTheWatchdog) {
    standin::ConfigKnobs knobs;
    ASSERT_TRUE(standin::ConfigKnobs::parse("stall:25000@/rmapi/config/get-config.php", knobs));
    service_->setKnobs(knobs);
    const auto start = Clock::now();
    EXPECT_EQ(link_->Load(), S_OK);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(link_.takeEvents(),
              (std::vector<Event>{{DISPID_OnLoadConfig, TransferConnectFailed}}));
    EXPECT_GE(elapsed, std::chrono::milliseconds(9900));
    // Well short of the 25 s stall and the 30 s time-out; a busy machine adds more than a second.
    EXPECT_LT(elapsed, std::chrono::seconds(20));
}

INSTANTIATE_TEST_SUITE_P(Layouts, SetupLinkEndToEnd, testing::Values("1.31", "1.29"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "1.29" ? "old" : "new";
                         });

}  // namespace
