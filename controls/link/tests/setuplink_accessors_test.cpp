// The configuration control's accessor families on loaded documents: cameras, inputs and
// outputs; device, time and network settings; users and camera rights; alarm channels and
// notices; in both layouts, with failed reads leaving the caller's string alone.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "controls/link/tests/link_fixture.h"

namespace {

using linktest::Event;
using linktest::Link;
using nvr::Bstr;

const std::string kAll16(16, '1');
const std::string kNone16(16, '0');

using Accessors = linktest::LinkTest;

// ---- before any load ----

TEST_F(Accessors, BeforeLoadReadersFindNothingAndWritersFail) {
    EXPECT_EQ(read(E_FAIL, [&](BSTR* v) { return c()->GetCam(0, Bstr("title").get(), v); }),
              std::nullopt);
    // Old layout until a load says otherwise: the missing camera attributes answer empty.
    EXPECT_EQ(read(S_OK, [&](BSTR* v) { return c()->GetCam(0, Bstr("motion").get(), v); }), "");
    EXPECT_EQ(c()->SetCam(0, Bstr("title").get(), Bstr("x").get()), E_FAIL);
    EXPECT_EQ(read(S_OK,
                   [&](BSTR* v) {
                       return c()->GetDeviceInfo(Bstr("audio").get(), 1, Bstr("sound").get(), v);
                   }),
              std::nullopt);
    LONG count = -1;
    EXPECT_EQ(c()->GetUserCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(c()->AddUser(Bstr("bob").get(), Bstr("pw").get(), 0, 0, 0, 0, 0, Bstr(kAll16).get(),
                           Bstr(kAll16).get(), Bstr(kAll16).get(), 0),
              E_FAIL);
    LONG index = -1;
    EXPECT_EQ(c()->AddAlarmNotice(&index), E_FAIL);
    EXPECT_EQ(index, -1);
}

// ---- cameras, inputs and outputs ----

TEST_F(Accessors, CamerasByLayout) {
    for (const char* version : {"1.31", "1.29"}) {
        SCOPED_TRACE(version);
        const bool old = std::string(version) == "1.29";
        loadLayout(version);
        EXPECT_EQ(read(S_OK, [&](BSTR* v) { return c()->GetCameras(Bstr("model").get(), v); }),
                  "16");
        EXPECT_EQ(read(E_FAIL, [&](BSTR* v) { return c()->GetCameras(Bstr("title").get(), v); }),
                  std::nullopt);
        EXPECT_EQ(read(S_OK, [&](BSTR* v) { return c()->GetCam(2, Bstr("title").get(), v); }),
                  "gate");
        EXPECT_EQ(read(S_OK, [&](BSTR* v) { return c()->GetCam(0, Bstr("motion").get(), v); }),
                  old ? "" : "m1");
        EXPECT_EQ(read(E_FAIL, [&](BSTR* v) { return c()->GetCam(0, Bstr("Motion").get(), v); }),
                  std::nullopt);
        for (LONG no : {3, -1, 0x7FFFFFFF})
            EXPECT_EQ(
                read(E_FAIL, [&](BSTR* v) { return c()->GetCam(no, Bstr("title").get(), v); }),
                std::nullopt);
        EXPECT_EQ(c()->GetCam(0, Bstr("title").get(), nullptr), E_POINTER);
        EXPECT_EQ(c()->SetCam(0, Bstr("motion").get(), Bstr("m9").get()), S_OK);
        EXPECT_EQ(read(S_OK, [&](BSTR* v) { return c()->GetCam(0, Bstr("motion").get(), v); }),
                  old ? "" : "m9");
        const std::string mask(300, 'F');
        EXPECT_EQ(c()->SetCam(1, Bstr("sensor").get(), Bstr(mask).get()), S_OK);
        EXPECT_EQ(read(S_OK, [&](BSTR* v) { return c()->GetCam(1, Bstr("sensor").get(), v); }),
                  mask);
        EXPECT_EQ(c()->SetCam(3, Bstr("title").get(), Bstr("x").get()), E_FAIL);
        const std::string dvr = saved(old ? "dvr" : "all");
        EXPECT_NE(dvr.find("<cam no=\"2\" title=\"yard\" sensor=\"" + mask + "\" />"),
                  std::string::npos);
        EXPECT_EQ(dvr.find("m9") != std::string::npos, !old);
    }
}

TEST_F(Accessors, InputsAndOutputs) {
    loadLayout("1.31");
    LONG di = -1, dout = -1;
    EXPECT_EQ(c()->GetDIDO(&di, &dout), S_OK);
    EXPECT_EQ(di, 8);
    EXPECT_EQ(dout, 4);
    EXPECT_EQ(c()->GetDIDO(&di, nullptr), E_POINTER);
    EXPECT_EQ(c()->SetDIDO(8, 3), E_INVALIDARG);
    EXPECT_EQ(c()->SetDIDO(-4, 4), E_INVALIDARG);
    EXPECT_EQ(c()->SetDIDO(16, 0), S_OK);
    EXPECT_EQ(c()->GetDIDO(&di, &dout), S_OK);
    EXPECT_EQ(di, 16);
    EXPECT_EQ(dout, 0);
    EXPECT_EQ(read(S_OK, [&](BSTR* v) { return c()->GetDI(1, Bstr("stat").get(), v); }), "0");
    EXPECT_EQ(read(E_FAIL, [&](BSTR* v) { return c()->GetDI(2, Bstr("stat").get(), v); }),
              std::nullopt);
    EXPECT_EQ(c()->SetDO(0, Bstr("duron").get(), Bstr("10.0").get()), S_OK);
    EXPECT_EQ(read(S_OK, [&](BSTR* v) { return c()->GetDO(0, Bstr("duron").get(), v); }), "10.0");
    EXPECT_EQ(c()->SetDO(-1, Bstr("duron").get(), Bstr("1").get()), E_FAIL);
    EXPECT_EQ(c()->SetDI(5, Bstr("stat").get(), Bstr("1").get()), E_FAIL);

    // A dido element without its "do": both outputs untouched.
    recorder_->setDocument("all",
                           "<kestrelwing><dvrinfo><dido di=\"8\" /></dvrinfo></kestrelwing>");
    loadLayout("1.31");
    di = dout = 77;
    EXPECT_EQ(c()->GetDIDO(&di, &dout), E_FAIL);
    EXPECT_EQ(di, 77);
    EXPECT_EQ(dout, 77);
}

// ---- device, time and network settings ----

struct ReadCase {
    const char* method;  // "device", "service", "time", "interface"
    const char* type;
    LONG no;
    const char* attr;
    HRESULT hr;
    const char* value;  // null: the caller's string untouched
};

void PrintTo(const ReadCase& r, std::ostream* os) {
    *os << r.method << ' ' << r.type << ' ' << r.no << ' ' << r.attr;
}

// A case's test name: method, type, number (when not 0) and attribute, e.g. device_audio_2_sound.
std::string readCaseName(const testing::TestParamInfo<ReadCase>& info) {
    const ReadCase& r = info.param;
    std::string name = std::string(r.method) + "_" + r.type + "_";
    if (r.no != 0)
        name += (r.no < 0 ? "minus" + std::to_string(-static_cast<long long>(r.no))
                          : std::to_string(r.no)) +
                "_";
    return name + r.attr;
}

class SettingReads : public Accessors, public testing::WithParamInterface<ReadCase> {};

TEST_P(SettingReads, AnswerTheStoredOrTranslatedValue) {
    const ReadCase& r = GetParam();
    loadLayout("1.31");
    const std::string method = r.method;
    auto call = [&](BSTR* v) -> HRESULT {
        Bstr type(r.type), attr(r.attr);
        if (method == "device") return c()->GetDeviceInfo(type.get(), r.no, attr.get(), v);
        if (method == "service") return c()->GetNetworkService(type.get(), attr.get(), v);
        if (method == "time") return c()->GetTimeInfo(type.get(), attr.get(), v);
        if (method == "alarm") return c()->GetAlarm(type.get(), attr.get(), v);
        return c()->GetNetworkInterface(type.get(), attr.get(), v);
    };
    const std::optional<std::string> expected =
        r.value ? std::optional<std::string>(r.value) : std::nullopt;
    EXPECT_EQ(read(r.hr, call), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, SettingReads,
    testing::Values(ReadCase{"device", "audio", 2, "playback_volume", S_OK, "7"},
                    ReadCase{"device", "audio", 2, "sound", S_OK, "7"},
                    ReadCase{"device", "audio", 1, "live_volume", S_OK, "3"},
                    ReadCase{"device", "audio", 1, "monitor_sound", S_OK, "1"},
                    ReadCase{"device", "audio", 0, "sound", S_OK, nullptr},
                    ReadCase{"device", "audio", 3, "sound", S_OK, nullptr},
                    ReadCase{"device", "audio", -2147483647 - 1, "sound", S_OK, nullptr},
                    ReadCase{"device", "Audio", 1, "sound", E_FAIL, nullptr},
                    ReadCase{"device", "tvout", 0, "format", S_OK, "3"},
                    ReadCase{"device", "watchdog", 0, "timeout", S_OK, "3"},
                    ReadCase{"device", "comport", 0, "raidbox", S_OK, "2"},
                    ReadCase{"device", "comport", 0, "ptz", S_OK, "1"},
                    ReadCase{"service", "rmapi", 0, "port", S_OK, "80"},
                    ReadCase{"service", "rmapi", 0, "monitor_framerate", S_OK, "15"},
                    ReadCase{"service", "samba", 0, "exports", S_OK, "1000000000000000"},
                    ReadCase{"service", "ftp", 0, "ip", E_FAIL, nullptr},
                    ReadCase{"time", "timezone", 0, "zone", S_OK, "GMT+1"},
                    ReadCase{"time", "datetime", 0, "date", S_OK, "12/13/2026"},
                    ReadCase{"time", "datetime", 0, "missing", S_OK, nullptr},
                    ReadCase{"time", "clock", 0, "date", E_FAIL, nullptr},
                    ReadCase{"interface", "ipaddress", 0, "ip", S_OK, "10.0.0.2"},
                    ReadCase{"interface", "ddns", 0, "hostname", S_OK, "cam-host"},
                    ReadCase{"interface", "pppoe", 0, "ip", S_OK, "10.9.9.9"},
                    ReadCase{"interface", "wifi", 0, "ip", E_FAIL, nullptr},
                    ReadCase{"alarm", "email", 0, "srvip", S_OK, "192.0.2.1"},
                    ReadCase{"alarm", "voicedialer", 0, "dialmode", S_OK, "tone"},
                    ReadCase{"alarm", "voice_dialer", 0, "dialmode", E_FAIL, nullptr},
                    ReadCase{"alarm", "sms", 0, "none", S_OK, nullptr}),
    readCaseName);

TEST_F(Accessors, VersionDependentAnswers) {
    struct {
        const char* version;
        const char* framerate;  // rmapi monitor_framerate as read
        const char* pppoe;
        const char* raidbox;
    } cases[] = {{"1.31", "15", "10.9.9.9", "2"}, {"1.30", "", "", "2"}, {"1.29", "", "", ""}};
    for (auto& v : cases) {
        SCOPED_TRACE(v.version);
        loadLayout(v.version);
        auto get = [&](std::function<HRESULT(BSTR*)> call) { return read(S_OK, call); };
        EXPECT_EQ(get([&](BSTR* p) {
                      return c()->GetNetworkService(Bstr("rmapi").get(),
                                                    Bstr("monitor_framerate").get(), p);
                  }),
                  v.framerate);
        EXPECT_EQ(get([&](BSTR* p) {
                      return c()->GetNetworkInterface(Bstr("pppoe").get(), Bstr("ip").get(), p);
                  }),
                  v.pppoe);
        EXPECT_EQ(get([&](BSTR* p) {
                      return c()->GetDeviceInfo(Bstr("comport").get(), 0, Bstr("raidbox").get(), p);
                  }),
                  v.raidbox);
    }
}

TEST_F(Accessors, SettingWrites) {
    loadLayout("1.31");
    auto watchdog = [&](const char* given) {
        EXPECT_EQ(c()->SetDeviceInfo(Bstr("watchdog").get(), 99, Bstr("timeout").get(),
                                     Bstr(given).get()),
                  S_OK);
        return saved("all");
    };
    struct {
        const char* given;
        const char* stored;
    } cases[] = {{"0", "0"}, {"1", "15"},   {"9", "55"}, {"10", "60"},
                 {"", "60"}, {"abc", "60"}, {"15", "60"}};
    for (auto& w : cases)
        EXPECT_NE(watchdog(w.given).find("<watchdog timeout=\"" + std::string(w.stored) + "\" />"),
                  std::string::npos)
            << w.given;

    EXPECT_EQ(c()->SetDeviceInfo(Bstr("tvout").get(), 0, Bstr("format").get(), Bstr("1").get()),
              E_FAIL);
    EXPECT_EQ(c()->SetDeviceInfo(Bstr("comport").get(), 0, Bstr("ptz").get(), Bstr("2").get()),
              E_FAIL);
    EXPECT_EQ(
        c()->SetDeviceInfo(Bstr("audio").get(), 2, Bstr("playback_volume").get(), Bstr("9").get()),
        S_OK);
    EXPECT_EQ(c()->SetDeviceInfo(Bstr("audio").get(), 0, Bstr("sound").get(), Bstr("9").get()),
              S_OK);
    EXPECT_EQ(c()->SetNetworkService(Bstr("rmapi").get(), Bstr("setup").get(), Bstr("0").get()),
              S_OK);
    EXPECT_EQ(c()->SetNetworkService(Bstr("rmapi").get(), Bstr("monitor_framerate").get(),
                                     Bstr("5").get()),
              S_OK);
    EXPECT_EQ(c()->SetNetworkService(Bstr("samba").get(), Bstr("pcname").get(), Bstr("box").get()),
              S_OK);
    EXPECT_EQ(c()->SetNetworkService(Bstr("ddns").get(), Bstr("enable").get(), Bstr("0").get()),
              E_FAIL);
    const std::string all = saved("all");
    EXPECT_NE(all.find("<device cam_no=\"1\" sound=\"5\""), std::string::npos);
    EXPECT_NE(all.find("<device cam_no=\"2\" sound=\"9\""), std::string::npos);
    EXPECT_NE(all.find("setup=\"1\" monitor=\"1\" monitor_framerate=\"5\""), std::string::npos);
    EXPECT_NE(all.find("pcname=\"box\""), std::string::npos);

    // Stored texts without a translation leave the caller's string alone.
    recorder_->setDocument("all",
                           "<kestrelwing><dvrinfo><tvout format=\"PAL-B\" /><watchdog "
                           "timeout=\"5\" /></dvrinfo></kestrelwing>");
    loadLayout("1.31");
    for (const char* type : {"tvout", "watchdog"})
        EXPECT_EQ(read(S_OK,
                       [&](BSTR* v) {
                           return c()->GetDeviceInfo(
                               Bstr(type).get(), 0,
                               Bstr(std::string(type) == "tvout" ? "format" : "timeout").get(), v);
                       }),
                  std::nullopt)
            << type;
}

TEST_F(Accessors, OldLayoutWritesStoreWhereTheLayoutSays) {
    loadLayout("1.29");
    EXPECT_EQ(c()->SetNetworkService(Bstr("rmapi").get(), Bstr("monitor_framerate").get(),
                                     Bstr("5").get()),
              S_OK);
    EXPECT_EQ(c()->SetAlarm(Bstr("email").get(), Bstr("sender").get(), Bstr("dvr@x").get()), S_OK);
    recorder_->reset();
    ASSERT_EQ(c()->Save(), S_OK);
    link_.takeEvents();
    const auto posted = recorder_->posted();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_NE(posted[0].body.find("sender=\"dvr@x\""), std::string::npos);  // alarm
    EXPECT_EQ(posted[2].body.find("sender="), std::string::npos);           // dvr
    EXPECT_EQ(posted[2].body.find("monitor_framerate=\"5\""), std::string::npos);
}

// ---- users and camera rights ----

struct AddCase {
    const char* name;
    const char* passwd;
    LONG type, dialIn, playback, expire;
    std::string monitor, playbackMask, ptz;
    HRESULT hr;
};

TEST_F(Accessors, AddUserChecksItsArguments) {
    loadLayout("1.31");
    const std::string bad15(15, '1');
    const std::string with2 = std::string(15, '0') + "2";
    const AddCase cases[] = {
        {"", "pw", 0, 0, 0, 0, kAll16, kAll16, kAll16, E_INVALIDARG},
        {"bob", "", 0, 0, 0, 0, kAll16, kAll16, kAll16, E_INVALIDARG},
        {"bob", "pw", 0, 0, 0, 0, bad15, kAll16, kAll16, E_INVALIDARG},
        {"bob", "pw", 2, 0, 0, 0, kAll16, kAll16, kAll16, E_INVALIDARG},
        {"bob", "pw", 0, 0, 0, -1, kAll16, kAll16, kAll16, E_INVALIDARG},
        {"bob", "pw", 0, 0, 0, 0, kAll16, with2, kAll16, E_INVALIDARG},
        {"guest", "pw", 0, 0, 0, 0, kAll16, kAll16, kAll16, E_FAIL},
        {"bob", "pw", 1, 1, 0, 1, kAll16, kAll16, kAll16, S_OK},
    };
    for (const AddCase& a : cases) {
        SCOPED_TRACE(testing::Message() << a.name << "/" << a.type << "/" << a.monitor);
        EXPECT_EQ(c()->AddUser(Bstr(a.name).get(), Bstr(a.passwd).get(), a.type, a.dialIn,
                               a.playback, a.expire, -3, Bstr(a.monitor).get(),
                               Bstr(a.playbackMask).get(), Bstr(a.ptz).get(), 7),
                  a.hr);
    }
    LONG count = 0;
    EXPECT_EQ(c()->GetUserCount(&count), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(c()->GetUserCount(nullptr), E_POINTER);
    std::string perm;
    for (int i = 0; i < 16; ++i) perm += "E0";
    EXPECT_NE(saved("all").find("<user name=\"bob\" passwd=\"pw\" admin=\"1\" net=\"0\" "
                                "dial=\"1\" play=\"0\" expire_enable=\"1\" "
                                "remote_do_control=\"0\" expire_day=\"-3\" perm=\"" +
                                perm + "\" />"),
              std::string::npos);
}

TEST_F(Accessors, CameraRightsPackAndUnpack) {
    for (const char* version : {"1.31", "1.29"}) {
        SCOPED_TRACE(version);
        const bool old = std::string(version) == "1.29";
        loadLayout(version);
        std::string monitor = kNone16, playback = kNone16, ptz = kNone16;
        monitor[0] = playback[1] = ptz[2] = '1';
        ASSERT_EQ(c()->AddUser(Bstr("cam3").get(), Bstr("pw").get(), 0, 1, 1, 0, 5,
                               Bstr(monitor).get(), Bstr(playback).get(), Bstr(ptz).get(), 1),
                  S_OK);
        ASSERT_EQ(c()->AddUser(Bstr("every").get(), Bstr("pw").get(), 0, 0, 0, 0, 0,
                               Bstr(kAll16).get(), Bstr(kAll16).get(), Bstr(kAll16).get(), 0),
                  S_OK);
        auto user = [&](const char* name, const char* attr) {
            return read(
                S_OK, [&](BSTR* v) { return c()->GetUser(Bstr(name).get(), Bstr(attr).get(), v); });
        };
        EXPECT_EQ(user("cam3", "perm"), "804020" + std::string(26, '0'));
        EXPECT_EQ(user("every", "perm"), [] {
            std::string s;
            for (int i = 0; i < 16; ++i) s += "E0";
            return s;
        }());
        EXPECT_EQ(user("cam3", "perm_playback"), playback);
        // Low digits are never looked at: 8F reads as monitor only.
        EXPECT_EQ(user("guest", "perm_monitor"), kAll16);
        EXPECT_EQ(user("guest", "perm_playback"), kNone16);
        EXPECT_EQ(user("guest", "perm_ptz"), kNone16);
        const std::string users = saved(old ? "user" : "all");
        EXPECT_EQ(users.find("expire_enable") != std::string::npos, !old);
        EXPECT_EQ(users.find("remote_do_control=\"1\"") != std::string::npos, !old);
        EXPECT_EQ(users.find("expire_day=\"5\"") != std::string::npos, !old);

        // Rebuilding from the three masks clears any other stored bit.
        EXPECT_EQ(c()->SetUser(Bstr("guest").get(), Bstr("perm_ptz").get(), Bstr(kAll16).get()),
                  S_OK);
        std::string rebuilt;
        for (int i = 0; i < 16; ++i) rebuilt += "A0";
        EXPECT_EQ(user("guest", "perm"), rebuilt);
        EXPECT_EQ(
            c()->SetUser(Bstr("guest").get(), Bstr("perm_ptz").get(), Bstr(kAll16.substr(1)).get()),
            E_FAIL);
        EXPECT_EQ(c()->SetUser(Bstr("guest").get(), Bstr("perm_ptz").get(),
                               Bstr(std::string(16, '2')).get()),
                  E_FAIL);
        EXPECT_EQ(user("guest", "perm"), rebuilt);
    }
}

TEST_F(Accessors, UndecodableRightsAndBadIndexesFail) {
    recorder_->setDocument("all", "<kestrelwing><userinfo><user name=\"lower\" perm=\"" +
                                      std::string(32, 'a') + "\" /><user name=\"short\" perm=\"" +
                                      std::string(30, '0') + "\" /></userinfo></kestrelwing>");
    loadLayout("1.31");
    for (const char* attr : {"perm_monitor", "perm_playback", "perm_ptz"})
        for (LONG no : {0, 1})
            EXPECT_EQ(
                read(E_FAIL, [&](BSTR* v) { return c()->GetUserByIndex(no, Bstr(attr).get(), v); }),
                std::nullopt);
    for (LONG no : {-1, 2})
        EXPECT_EQ(
            read(E_FAIL, [&](BSTR* v) { return c()->GetUserByIndex(no, Bstr("name").get(), v); }),
            std::nullopt);
    EXPECT_EQ(
        read(E_FAIL,
             [&](BSTR* v) { return c()->GetUser(Bstr("nobody").get(), Bstr("name").get(), v); }),
        std::nullopt);
    // A mask change on an undecodable perm cannot fetch the other two masks.
    EXPECT_EQ(c()->SetUser(Bstr("lower").get(), Bstr("perm_monitor").get(), Bstr(kAll16).get()),
              E_FAIL);
    EXPECT_EQ(c()->GetUserByIndex(0, Bstr("name").get(), nullptr), E_POINTER);
}

TEST_F(Accessors, AdminIsProtected) {
    loadLayout("1.31");
    EXPECT_EQ(c()->SetUser(Bstr("admin").get(), Bstr("admin").get(), Bstr("0").get()), E_FAIL);
    EXPECT_EQ(c()->SetUser(Bstr("admin").get(), Bstr("passwd").get(), Bstr("new").get()), S_OK);
    EXPECT_EQ(c()->SetUser(Bstr("nobody").get(), Bstr("passwd").get(), Bstr("x").get()), E_FAIL);
    EXPECT_EQ(c()->DeleteUser(Bstr("admin").get()), E_FAIL);
    EXPECT_EQ(c()->DeleteUser(Bstr("nobody").get()), E_FAIL);
    ASSERT_EQ(c()->AddUser(Bstr("Admin").get(), Bstr("pw").get(), 0, 0, 0, 0, 0, Bstr(kAll16).get(),
                           Bstr(kAll16).get(), Bstr(kAll16).get(), 0),
              S_OK);
    EXPECT_EQ(c()->DeleteUser(Bstr("Admin").get()), S_OK);
    EXPECT_EQ(c()->DeleteUser(Bstr("guest").get()), S_OK);
    LONG count = 0;
    EXPECT_EQ(c()->GetUserCount(&count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(Accessors, ClearUsersKeepsTheFirstAdmin) {
    struct {
        const char* users;
        LONG left;
        const char* firstPasswd;
    } cases[] = {
        {"<user name=\"a\" /><user name=\"b\" />", 0, nullptr},
        {"<user name=\"x\" /><user name=\"admin\" passwd=\"1\" /><user name=\"admin\" "
         "passwd=\"2\" />",
         1, "1"},
    };
    for (auto& u : cases) {
        recorder_->setDocument(
            "all", std::string("<kestrelwing><userinfo>") + u.users + "</userinfo></kestrelwing>");
        loadLayout("1.31");
        EXPECT_EQ(c()->ClearUsers(), S_OK);
        LONG count = -1;
        EXPECT_EQ(c()->GetUserCount(&count), S_OK);
        EXPECT_EQ(count, u.left);
        if (u.firstPasswd) {
            EXPECT_EQ(
                read(S_OK,
                     [&](BSTR* v) { return c()->GetUserByIndex(0, Bstr("passwd").get(), v); }),
                u.firstPasswd);
        }
    }
}

// ---- alarm notices ----

std::vector<std::string> noticeNumbers(IVovuraDadiv* c) {
    LONG count = 0;
    EXPECT_EQ(c->GetAlarmNoticeCount(&count), S_OK);
    std::vector<std::string> numbers;
    for (LONG i = 0; i < count; ++i) {
        BSTR value = nullptr;
        EXPECT_EQ(c->GetAlarmNotice(i, Bstr("no").get(), &value), S_OK);
        numbers.push_back(Link::text(value));
    }
    return numbers;
}

std::string notices(const std::vector<const char*>& numbers) {
    std::string out = "<kestrelwing><alarminfo>";
    for (const char* n : numbers)
        out += std::string("<alarm no=\"") + n + "\" cam=\"" + n + "\" />";
    return out + "</alarminfo></kestrelwing>";
}

using Numbers = std::vector<std::string>;

TEST_F(Accessors, NoticeNumbersStayOneToN) {
    struct {
        std::vector<const char*> stored;
        std::function<HRESULT(IVovuraDadiv*)> action;
        HRESULT hr;
        Numbers after;
    } cases[] = {
        {{"1", "2", "3"},
         [](IVovuraDadiv* c) { return c->AddAlarmNotice(nullptr); },
         S_OK,
         {"1", "2", "3", "4"}},
        // Numbers from the count alone would give "3" twice.
        {{"2", "3"},
         [](IVovuraDadiv* c) { return c->AddAlarmNotice(nullptr); },
         S_OK,
         {"1", "2", "3"}},
        {{"1", "2", "3"},
         [](IVovuraDadiv* c) { return c->DeleteAlarmNotice(0); },
         S_OK,
         {"1", "2"}},
        {{"1", "7", "9"},
         [](IVovuraDadiv* c) { return c->DeleteAlarmNotice(1); },
         S_OK,
         {"1", "2"}},
        {{"2", "1", "3"},
         [](IVovuraDadiv* c) { return c->DeleteAlarmNotice(2); },
         S_OK,
         {"1", "2"}},
        {{"1", "2", "3"},
         [](IVovuraDadiv* c) { return c->DeleteAlarmNotice(3); },
         E_FAIL,
         {"1", "2", "3"}},
        {{"1", "2"}, [](IVovuraDadiv* c) { return c->DeleteAlarmNotice(-1); }, E_FAIL, {"1", "2"}},
        {{"1", "2", "3", "4", "5"},
         [](IVovuraDadiv* c) { return c->ClearAlarmNotice(); },
         S_OK,
         {}},
        {{}, [](IVovuraDadiv* c) { return c->ClearAlarmNotice(); }, S_OK, {}},
    };
    for (auto& n : cases) {
        SCOPED_TRACE(testing::PrintToString(Numbers(n.stored.begin(), n.stored.end())));
        recorder_->setDocument("all", notices(n.stored));
        loadLayout("1.31");
        EXPECT_EQ(n.action(c()), n.hr);
        EXPECT_EQ(noticeNumbers(c()), n.after);
    }
}

TEST_F(Accessors, NewNoticeHasItsAttributesEmpty) {
    for (const char* version : {"1.31", "1.29"}) {
        SCOPED_TRACE(version);
        loadLayout(version);
        LONG index = -1;
        ASSERT_EQ(c()->AddAlarmNotice(&index), S_OK);
        EXPECT_EQ(index, 2);
        EXPECT_EQ(c()->SetAlarmNotice(index, Bstr("cam").get(), Bstr("1100").get()), S_OK);
        EXPECT_EQ(c()->SetAlarmNotice(3, Bstr("cam").get(), Bstr("1").get()), E_FAIL);
        EXPECT_EQ(
            read(E_FAIL,
                 [&](BSTR* v) { return c()->GetAlarmNotice(index, Bstr("nothing").get(), v); }),
            std::nullopt);
        EXPECT_EQ(c()->GetAlarmNotice(0, Bstr("no").get(), nullptr), E_POINTER);
        const std::string alarms = saved(std::string(version) == "1.29" ? "alarm" : "all");
        EXPECT_NE(alarms.find("<alarm no=\"3\" duration=\"\" mailto1=\"\" mailto2=\"\" "
                              "mailto3=\"\" smsto1=\"\" smsto2=\"\" smsto3=\"\" ftp=\"\" "
                              "mail=\"\" sms=\"\" voicedialer=\"\" syserr=\"\" syswarn=\"\" "
                              "cam=\"1100\" di=\"\" />"),
                  std::string::npos)
            << alarms;
    }
}

}  // namespace
