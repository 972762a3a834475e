// The information control from its registered library against a scripted recorder: product
// information and its status codes, the calendar sequences of both recorder generations, the
// targeted hour and minute queries, failures, the worker thread, the event log and the
// information value.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "controls/link/support_error_info.h"
#include "controls/link/tests/infolink_fixture.h"
#include "platform/com/ole_interfaces.h"
#include "platform/com/tests/control_registration.h"

namespace {

using infotest::Info;
using infotest::productInfo;

constexpr const char* kProduct = "/rmapi/info/productinfo.php";
constexpr const char* kCamNames = "/class/fun_camname.php";

const std::string kMapA = std::string(10, '1') + std::string(50, '0');
const std::string kMapB = std::string(30, '0') + std::string(30, '1');

class InfoLinkTest : public ::testing::Test {
protected:
    void connect(const std::string& version) {
        recorder_.set(kProduct, productInfo(version));
        info_.connect(recorder_.port());
        ASSERT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateProductDone}));
        recorder_.requests();
    }
    // The recorder holds each of its first `times` storage queries (-1: all of them) 300 ms
    // before it answers, which keeps the control's worker running meanwhile.
    void stallStorageQueries(int times) {
        standin::Fault stall;
        stall.kind = standin::Fault::Kind::Stall;
        stall.pathPrefix = "/rmapi/device/storage";
        stall.stallMs = 300;
        stall.times = times;
        recorder_.server().setFault(stall);
    }
    // The old generation's recorder: two cameras, camera 0 on two dates across a month change.
    void scriptOld() {
        recorder_.set(kCamNames, "Front\nBack\n");
        recorder_.set("/lib/php/fun_date.php", "[1]~2007-01-31@070201#[2]~");
        recorder_.set("/lib/php/fun_hour.php?camno=000&ymd=070131", "23:00#");
        recorder_.set("/lib/php/fun_hour.php?camno=000&ymd=070201", "00:00#01:00#");
        recorder_.set("/lib/php/fun_scanmap.php?camno=000&ymd=070131&hour=23", kMapA);
        recorder_.set("/lib/php/fun_scanmap.php?camno=000&ymd=070201&hour=00", kMapB);
        recorder_.set("/lib/php/fun_scanmap.php?camno=000&ymd=070201&hour=01", kMapA);
    }
    // The storage generation's recorder: a day with the repeated hour of a clock change.
    void scriptNew() {
        recorder_.set(kCamNames, "Front\nBack\n");
        recorder_.set("/rmapi/device/storage?type=timemap&control=date-query",
                      "<kestrelwing><cam><date name=\"2026-10-25\"/></cam>"
                      "<cam><date name=\"261026\"/></cam></kestrelwing>");
        recorder_.set("/rmapi/device/storage?type=timemap&control=hour-query&camera=0&ymd=261025",
                      "<kestrelwing><hour no=\"1\" time=\"2\" daylight=\"dst\" min=\"" + kMapA +
                          "\"/><hour no=\"2\" time=\"2\" daylight=\"std\" min=\"" + kMapB +
                          "\"/></kestrelwing>");
        recorder_.set("/rmapi/device/storage?type=timemap&control=hour-query&camera=1&ymd=261026",
                      "<kestrelwing/>");
    }
    LONG count(LONG camera, LONG date = -1) {
        LONG n = -1;
        if (date < 0)
            EXPECT_EQ(info_->GetAvailableDateCount(camera, &n), S_OK);
        else
            EXPECT_EQ(info_->GetAvailableTimeCount(camera, date, &n), S_OK);
        return n;
    }
    std::string minutes(LONG camera, LONG date, LONG time) {
        BSTR map = nullptr;
        EXPECT_EQ(info_->GetAvailableMinute(camera, date, time, &map), S_OK);
        return Info::text(map);
    }

    infotest::ScriptedRecorder recorder_;
    Info info_;
};

TEST_F(InfoLinkTest, IdentityRegistrationAndInterfaceTable) {
    using nvr::testing::classesRootValue;
    const std::string clsid = "CLSID\\{1B8B4868-C4BB-4FD6-B815-F650BD823CD9}";
    const std::string libid = "{D4779AF4-E1F2-4A69-9333-F2D4880F394B}";
    EXPECT_EQ(classesRootValue("livewall.RemoteInfo.1", nullptr), "CRemoteInfo Object");
    EXPECT_EQ(classesRootValue("livewall.RemoteInfo.1\\CLSID", nullptr),
              "{1B8B4868-C4BB-4FD6-B815-F650BD823CD9}");
    EXPECT_EQ(classesRootValue("livewall.CRemoteInfo\\CurVer", nullptr), "livewall.RemoteInfo.1");
    EXPECT_EQ(classesRootValue(clsid, nullptr), "CRemoteInfo Object");
    EXPECT_EQ(classesRootValue(clsid + "\\VersionIndependentProgID", nullptr),
              "livewall.CRemoteInfo");
    EXPECT_EQ(classesRootValue(clsid + "\\InprocServer32", "ThreadingModel"), "apartment");
    EXPECT_EQ(classesRootValue(clsid + "\\MiscStatus\\1", nullptr), "131473");
    EXPECT_EQ(classesRootValue(clsid + "\\TypeLib", nullptr), libid);
    EXPECT_EQ(classesRootValue(clsid + "\\Version", nullptr), "1.0");
    EXPECT_EQ(classesRootValue(clsid, "AppID"), libid);

    nvr::testing::expectControlInterfaceTable(info_.unknown(), IID_IRemoteInfo);
    nvr::ComPtr<ISupportErrorInfo> errorInfo;
    ASSERT_EQ(info_.unknown()->QueryInterface(IID_ISupportErrorInfo, errorInfo.outVoid()), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IRemoteInfo), S_OK);
    nvr::ComPtr<IObjectSafety> safety;
    ASSERT_EQ(info_.unknown()->QueryInterface(IID_IObjectSafety, safety.outVoid()), S_OK);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), E_FAIL);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 1), S_OK);
}

TEST_F(InfoLinkTest, ProductInformation) {
    connect("1.32");
    BSTR text = nullptr;
    ASSERT_EQ(info_->get_DvrProduct(&text), S_OK);
    EXPECT_EQ(Info::text(text), "QX-16");
    ASSERT_EQ(info_->get_DvrVersion(&text), S_OK);
    EXPECT_EQ(Info::text(text), "2.1.7");
    LONG value = 0;
    double uptime = 0;
    EXPECT_EQ(info_->get_DvrChannel(&value), S_OK);
    EXPECT_EQ(value, 16);
    EXPECT_EQ(info_->get_DvrAudioChannel(&value), S_OK);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(info_->get_DvrUptime(&uptime), S_OK);
    EXPECT_DOUBLE_EQ(uptime, 3600.5);
    EXPECT_EQ(info_->get_SetupOption(&value), S_OK);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(info_->GetDIDOPairCount(&value), S_OK);
    EXPECT_EQ(value, 2);
    BSTR di = nullptr, dout = nullptr;
    ASSERT_EQ(info_->GetDIDOPair(0, &di, &dout), S_OK);
    EXPECT_EQ(Info::text(di) + Info::text(dout), "12");
    EXPECT_EQ(info_->GetDIDOPair(1, &di, &dout), E_FAIL);  // no "do"
    EXPECT_EQ(info_->GetDIDOPair(2, &di, &dout), E_FAIL);
    EXPECT_EQ(info_->get_DvrChannel(nullptr), E_POINTER);
    EXPECT_EQ(info_.status(), UpdateProductDone);
}

TEST_F(InfoLinkTest, ProductWordsAndCodes) {
    struct Case {
        std::string body;
        int status;
        LONG code, userType, monitor, audio;
    };
    const Case cases[] = {
        {productInfo("1.3", "ADMIN", "Mpeg-4"), 200, UpdateProductDone, 2, 3, 2},
        {productInfo("1.3", "user", "mpeg4", ""), 200, UpdateProductDone, 1, 0, 0},
        {productInfo("1.3", "guest", "JPEG"), 200, UpdateProductDone, 0, 2, 2},
        {productInfo("1.3", ""), 200, UpdateBadReply, 0, 0, 0},  // user without type
        {productInfo("1.3"), 401, UpdateUnauthorized, 0, 0, 0},
        {productInfo("1.3"), 500, UpdateBadReply, 0, 0, 0},
        {"<kestrelwing><dvr", 200, UpdateBadReply, 0, 0, 0},
    };
    for (const Case& c : cases) {
        recorder_.set(kProduct, c.body, c.status);
        info_.connect(recorder_.port());
        EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{c.code})) << c.body;
        EXPECT_EQ(info_.status(), c.code);
        LONG value = -1;
        EXPECT_EQ(info_->get_UserType(&value), S_OK);
        EXPECT_EQ(value, c.userType) << c.body;
        EXPECT_EQ(info_->get_MonitorOption(&value), S_OK);
        EXPECT_EQ(value, c.monitor) << c.body;
        EXPECT_EQ(info_->get_DvrAudioChannel(&value), S_OK);
        EXPECT_EQ(value, c.audio) << c.body;
        BSTR product = nvr::bstrFromUtf8("untouched");
        SysFreeString(product);
        ASSERT_EQ(info_->get_DvrProduct(&product), S_OK);
        EXPECT_EQ(product == nullptr, c.code != UpdateProductDone) << c.body;
        SysFreeString(product);
    }
}

TEST_F(InfoLinkTest, UnreachableRecorderAndIgnoredTypes) {
    // A port that nothing listens on: bound for a moment, then closed.
    int closedPort = 0;
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        closedPort = ntohs(address.sin_port);
        close(fd);
    }
    info_.connect(closedPort);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateConnectFailed}));
    BSTR product = nullptr;
    ASSERT_EQ(info_->get_DvrProduct(&product), S_OK);
    EXPECT_EQ(product, nullptr);
    for (LONG type : {5, -1}) {
        EXPECT_EQ(info_->GetInfo(type), S_OK);
        EXPECT_EQ(info_->GetInfoEx(1, type), S_OK);
    }
    EXPECT_EQ(info_->GetInfoEx(2, 0), S_OK);
    EXPECT_TRUE(info_.takeCodes().empty());
    EXPECT_EQ(info_.status(), UpdateConnectFailed);
}

TEST_F(InfoLinkTest, InformationValue) {
    BSTR value = nvr::bstrFromUtf8("caller's");
    ASSERT_EQ(info_->GetInformationValue(nvr::Bstr("apiversion").get(), &value), S_OK);
    EXPECT_EQ(value, nullptr);  // before any product information
    connect("1.3");
    value = nvr::bstrFromUtf8("caller's");
    ASSERT_EQ(info_->GetInformationValue(nvr::Bstr("APIVERSION").get(), &value), S_OK);
    EXPECT_EQ(Info::text(value), "caller's");
    value = nvr::bstrFromUtf8("caller's");  // freed and replaced by the control
    ASSERT_EQ(info_->GetInformationValue(nvr::Bstr("apiversion").get(), &value), S_OK);
    EXPECT_EQ(Info::text(value), "1.3");
    EXPECT_EQ(info_->GetInformationValue(nvr::Bstr("apiversion").get(), nullptr), S_OK);
}

TEST_F(InfoLinkTest, OldCalendarReadsMinuteMapsAsSent) {
    connect("1.31");
    scriptOld();
    ASSERT_EQ(info_->GetInfo(InfoMinutes), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateMinutesDone}));
    EXPECT_EQ(recorder_.targets(),
              (std::vector<std::string>{kCamNames, "/lib/php/fun_date.php",
                                        "/lib/php/fun_hour.php?camno=000&ymd=070131",
                                        "/lib/php/fun_hour.php?camno=000&ymd=070201",
                                        "/lib/php/fun_scanmap.php?camno=000&ymd=070131&hour=23",
                                        "/lib/php/fun_scanmap.php?camno=000&ymd=070201&hour=00",
                                        "/lib/php/fun_scanmap.php?camno=000&ymd=070201&hour=01"}));
    BSTR name = nullptr;
    ASSERT_EQ(info_->GetCameraName(1, &name), S_OK);
    EXPECT_EQ(Info::text(name), "Back");
    EXPECT_EQ(count(0), 2);
    EXPECT_EQ(count(1), 0);
    LONG y = 0, m = 0, d = 0;
    ASSERT_EQ(info_->GetAvailableDate(0, 1, &y, &m, &d), S_OK);
    EXPECT_EQ(std::vector<LONG>({y, m, d}), (std::vector<LONG>{2007, 2, 1}));
    EXPECT_EQ(count(0, 1), 2);
    LONG hour = -1, minute = -1;
    BSTR daylight = nullptr;
    ASSERT_EQ(info_->GetAvailableTime(0, 1, 1, &hour, &minute, &daylight), S_OK);
    EXPECT_EQ(hour, 1);
    EXPECT_EQ(Info::text(daylight), "out");
    EXPECT_EQ(minutes(0, 0, 0), kMapA);
    EXPECT_EQ(minutes(0, 1, 0), kMapB);
    EXPECT_EQ(minutes(0, 1, 1), kMapA);
}

TEST_F(InfoLinkTest, StorageCalendarReadsMinuteMapsReversed) {
    connect("1.32");
    scriptNew();
    ASSERT_EQ(info_->GetInfo(InfoMinutes), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateMinutesDone}));
    EXPECT_EQ(recorder_.targets().size(), 4u);  // names, dates, two hour queries
    ASSERT_EQ(count(0, 0), 2);                  // the repeated hour, twice
    EXPECT_EQ(count(1, 0), 0);
    std::vector<std::string> tags;
    for (LONG t = 0; t < 2; ++t) {
        LONG hour = -1, minute = -1;
        BSTR daylight = nullptr;
        ASSERT_EQ(info_->GetAvailableTime(0, 0, t, &hour, &minute, &daylight), S_OK);
        EXPECT_EQ(hour, 2);
        tags.push_back(Info::text(daylight));
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"dst", "std"}));
    EXPECT_EQ(minutes(0, 0, 0), std::string(kMapA.rbegin(), kMapA.rend()));
    EXPECT_EQ(minutes(0, 0, 1), std::string(kMapB.rbegin(), kMapB.rend()));
    // The minute maps came with the hours: nothing more is asked.
    ASSERT_EQ(info_->GetRecordMin(2026, 10, 25, 2), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateMinutesDone}));
    EXPECT_TRUE(recorder_.targets().empty());
}

TEST_F(InfoLinkTest, StepsEndWithTheirCodes) {
    connect("1.31");
    scriptOld();
    const LONG codes[] = {UpdateCamerasDone, UpdateDatesDone, UpdateHoursDone};
    for (LONG type = InfoCameras; type <= InfoHours; ++type) {
        ASSERT_EQ(info_->GetInfo(type), S_OK);
        EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{codes[type - 1]}));
        EXPECT_EQ(recorder_.targets().size(), static_cast<size_t>(type == 3 ? 4 : type));
    }
    BSTR map = nullptr;
    EXPECT_EQ(minutes(0, 1, 0), "");  // no map asked yet
    EXPECT_EQ(info_->GetAvailableMinute(0, 1, 2, &map), E_INVALIDARG);
    LONG hour, minute;
    EXPECT_EQ(info_->GetAvailableTime(0, 1, 2, &hour, &minute, nullptr), E_INVALIDARG);
    EXPECT_EQ(info_->GetAvailableTime(0, 1, 0, nullptr, &minute, nullptr), E_POINTER);
    EXPECT_EQ(info_->GetCameraName(2, &map), E_INVALIDARG);
    // The targeted queries: the hours of one day, then the minutes of one hour.
    ASSERT_EQ(info_->GetRecordHour(2007, 2, 1), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateHoursDone}));
    EXPECT_EQ(recorder_.targets(),
              (std::vector<std::string>{"/lib/php/fun_hour.php?camno=000&ymd=070201"}));
    ASSERT_EQ(info_->GetRecordMin(2007, 2, 1, 1), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateMinutesDone}));
    EXPECT_EQ(recorder_.targets(),
              (std::vector<std::string>{"/lib/php/fun_scanmap.php?camno=000&ymd=070201&hour=01"}));
    EXPECT_EQ(minutes(0, 1, 1), kMapA);
    ASSERT_EQ(info_->GetRecordMin(2007, 2, 1, 7), S_OK);  // an hour no camera has
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateMinutesDone}));
    EXPECT_TRUE(recorder_.targets().empty());
}

TEST_F(InfoLinkTest, FailuresOfTheSteps) {
    connect("1.31");
    scriptOld();
    // The third minute map fails: code 1, the list and the first two maps stay.
    recorder_.set("/lib/php/fun_scanmap.php?camno=000&ymd=070201&hour=01", "", 503);
    ASSERT_EQ(info_->GetInfo(InfoMinutes), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateMinutesMissing}));
    EXPECT_EQ(minutes(0, 1, 0), kMapB);
    EXPECT_EQ(minutes(0, 1, 1), "");
    // A minute map longer than an hour is refused, not stored.
    recorder_.set("/lib/php/fun_scanmap.php?camno=000&ymd=070201&hour=01", kMapA + kMapA);
    ASSERT_EQ(info_->GetRecordMin(2007, 2, 1, 1), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateMinutesMissing}));
    EXPECT_EQ(minutes(0, 1, 1), "");
    // The first hour request refused: its code, and an empty camera list.
    recorder_.set("/lib/php/fun_hour.php?camno=000&ymd=070131", "denied", 401);
    ASSERT_EQ(info_->GetInfo(InfoHours), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateUnauthorized}));
    LONG n = -1;
    EXPECT_EQ(info_->GetAvailableDateCount(0, &n), E_INVALIDARG);
    // An empty camera list: GetRecordHour fails without a request, never with the busy code.
    recorder_.requests();
    ASSERT_EQ(info_->GetRecordHour(2007, 2, 1), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateConnectFailed}));
    ASSERT_EQ(info_->GetRecordMin(2007, 2, 1, 1), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateConnectFailed}));
    EXPECT_TRUE(recorder_.targets().empty());
    // No camera name line: 8195.
    recorder_.set(kCamNames, "no line feed");
    ASSERT_EQ(info_->GetInfo(InfoCameras), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateBadReply}));
}

TEST_F(InfoLinkTest, UpdateInfoFiresOnlyAllDone) {
    recorder_.set(kProduct, productInfo("1.32"));
    info_.connect(recorder_.port());
    info_.takeCodes();
    scriptNew();
    ASSERT_EQ(info_->UpdateInfo(), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateAllDone}));
    EXPECT_EQ(count(0, 0), 2);
}

TEST_F(InfoLinkTest, WorkerQueryRaisesItsEventOnItsThread) {
    connect("1.32");
    scriptNew();
    // A slow date query keeps the worker running while the second call comes.
    stallStorageQueries(1);
    // From inside the worker's event the control answers queries again.
    LONG hourCount = -1;
    info_.onNextEvent([&](LONG) {
        EXPECT_EQ(info_->GetRecordHour(2026, 10, 25), S_OK);
        info_->GetAvailableTimeCount(0, 0, &hourCount);
    });
    ASSERT_EQ(info_->GetInfoEx(0, InfoDates), S_OK);
    EXPECT_EQ(info_->GetInfoEx(0, InfoCameras), S_FALSE);  // refused while one runs
    EXPECT_EQ(info_->GetInfo(InfoCameras), S_FALSE);
    ASSERT_TRUE(info_.waitForEvent());
    std::vector<infotest::Event> events = info_.takeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, UpdateDatesDone);
    EXPECT_NE(events[0].thread, std::this_thread::get_id());
    EXPECT_EQ(events[1].code, UpdateHoursDone);
    EXPECT_EQ(events[1].thread, events[0].thread);
    EXPECT_EQ(hourCount, 2);
    // A later worker query starts again.
    ASSERT_EQ(info_->GetInfoEx(0, InfoCameras), S_OK);
    ASSERT_TRUE(info_.waitForEvent());
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateCamerasDone}));
}

TEST_F(InfoLinkTest, AccessorsSeeTheOldCalendarWhileAWorkerFillsTheNewOne) {
    connect("1.32");
    scriptNew();
    ASSERT_EQ(info_->GetInfo(InfoDates), S_OK);
    ASSERT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateDatesDone}));
    ASSERT_EQ(count(0), 1);
    // The recorder now has one camera with three dates; its date reply waits for the test, so
    // the worker has read the new camera names when the accessors are asked.
    const std::string dates = "/rmapi/device/storage?type=timemap&control=date-query";
    recorder_.set(kCamNames, "Side\n");
    recorder_.set(dates,
                  "<kestrelwing><cam><d name=\"2026-10-01\"/><d name=\"2026-10-02\"/>"
                  "<d name=\"2026-10-03\"/></cam></kestrelwing>");
    recorder_.hold(dates);
    ASSERT_EQ(info_->GetInfoEx(0, InfoDates), S_OK);
    ASSERT_TRUE(recorder_.waitHeld());
    BSTR name = nullptr;
    EXPECT_EQ(info_->GetCameraName(1, &name), S_OK);
    EXPECT_EQ(Info::text(name), "Back");
    EXPECT_EQ(count(0), 1);
    recorder_.releaseHeld();
    ASSERT_TRUE(info_.waitForEvent());
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateDatesDone}));
    EXPECT_EQ(count(0), 3);
    name = nullptr;
    EXPECT_EQ(info_->GetCameraName(0, &name), S_OK);
    EXPECT_EQ(Info::text(name), "Side");
    EXPECT_EQ(info_->GetCameraName(1, &name), E_INVALIDARG);
}

TEST_F(InfoLinkTest, ReleaseWaitsForTheWorker) {
    connect("1.32");
    scriptNew();
    stallStorageQueries(-1);
    ASSERT_EQ(info_->GetInfoEx(0, InfoMinutes), S_OK);
    // Release returns only after the worker has made its last request (the sink is gone by then,
    // so no event is seen); the sanitizers watch the object's end.
    info_.release();
    EXPECT_EQ(recorder_.targets().size(), 4u);  // names, dates, two hour queries
}

// What the host's getters of the product information hand out at one moment.
struct ProductReading {
    std::string product, version, api, di, dout;
    LONG channel = -1, audio = -1, user = -1, monitor = -1, setup = -1, pairs = -1, status = -1;
    double uptime = -1;
    HRESULT pair = E_UNEXPECTED;
};

ProductReading readProduct(IRemoteInfo* info, LONG pairIndex) {
    ProductReading r;
    BSTR text = nullptr;
    if (info->get_DvrProduct(&text) == S_OK) r.product = Info::text(text);
    text = nullptr;
    if (info->get_DvrVersion(&text) == S_OK) r.version = Info::text(text);
    info->get_DvrChannel(&r.channel);
    info->get_DvrAudioChannel(&r.audio);
    info->get_DvrUptime(&r.uptime);
    info->get_UserType(&r.user);
    info->get_MonitorOption(&r.monitor);
    info->get_SetupOption(&r.setup);
    info->get_LastUpdateStatus(&r.status);
    info->GetDIDOPairCount(&r.pairs);
    BSTR di = nullptr, dout = nullptr;
    r.pair = info->GetDIDOPair(pairIndex, &di, &dout);
    if (r.pair == S_OK) {
        r.di = Info::text(di);
        r.dout = Info::text(dout);
    }
    nvr::Bstr item("apiversion");
    BSTR api = nullptr;
    info->GetInformationValue(item.get(), &api);
    r.api = Info::text(api);
    return r;
}

// Every value is the one before the query's reply was read or the one after: the product fields
// empty (a query resets them first) or filled, the pairs those of the document (the same reply
// each time), the status one of the query's own codes.
bool plausible(const ProductReading& r, LONG pairs, const std::string& lastPair) {
    const bool fieldsOk = (r.product.empty() || r.product == "QX-16") &&
                          (r.version.empty() || r.version == "2.1.7") &&
                          (r.api.empty() || r.api == "1.32") &&
                          (r.channel == 0 || r.channel == 16) && (r.audio == 0 || r.audio == 2) &&
                          (r.uptime == 0 || r.uptime == 3600.5) && (r.user == 0 || r.user == 2) &&
                          (r.monitor == 0 || r.monitor == 3) && (r.setup == 0 || r.setup == 2);
    const std::set<LONG> codes = {UpdateBusy, UpdateBadReply, UpdateAllDone, UpdateProductDone};
    return fieldsOk && r.pairs == pairs && r.pair == S_OK && r.di + "/" + r.dout == lastPair &&
           codes.count(r.status) == 1;
}

// The host reads the product getters (and at times clears them with ResetInfo) while worker
// queries run: a product query that parses a long reply and fills the fields, and a camera query
// that fails and so clears them. The getters are not refused while a worker runs, so they must
// never see a document or a text half written (the sanitizer build reports any read that is not
// ordered with the worker's writes).
TEST_F(InfoLinkTest, ProductGettersReadSafelyWhileAWorkerQueryRuns) {
    constexpr int kPairs = 3000;
    std::string pairs;
    for (int i = 0; i < kPairs; ++i)
        pairs += "<pair di=\"" + std::to_string(i) + "\" do=\"" + std::to_string(i + 1) + "\"/>";
    std::string body = productInfo("1.32");
    body.insert(body.find("<dido>") + 6, pairs);
    recorder_.set(kProduct, body);
    info_.connect(recorder_.port());
    ASSERT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateProductDone}));
    const LONG count = kPairs + 2;
    const std::string lastPair = std::to_string(kPairs - 1) + "/" + std::to_string(kPairs);
    ASSERT_TRUE(plausible(readProduct(info_.get(), kPairs - 1), count, lastPair));

    int reads = 0, odd = 0;
    for (int round = 0; round < 12; ++round) {
        const LONG type = round % 3 == 1 ? InfoCameras : InfoProduct;  // no camera names: 404
        // ResetInfo is not refused either: in some rounds the host clears the fields meanwhile.
        const bool reset = round % 4 == 2;
        ASSERT_EQ(info_->GetInfoEx(0, type), S_OK);
        std::vector<LONG> codes;
        do {
            if (reset) {
                EXPECT_EQ(info_->ResetInfo(), S_OK);
            }
            if (!plausible(readProduct(info_.get(), kPairs - 1), count, lastPair)) ++odd;
            ++reads;
        } while ((codes = info_.takeCodes()).empty());
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0], type == InfoProduct ? UpdateProductDone : UpdateBadReply);
    }
    EXPECT_EQ(odd, 0) << "of " << reads << " readings";
    // The last round was a product query: everything filled again.
    ProductReading last = readProduct(info_.get(), kPairs - 1);
    EXPECT_EQ(last.product, "QX-16");
    EXPECT_EQ(last.api, "1.32");
    EXPECT_EQ(last.channel, 16);
    EXPECT_EQ(last.status, UpdateProductDone);
}

TEST_F(InfoLinkTest, EventLog) {
    connect("1.32");
    const std::string logTarget =
        "/rmapi/device/storage?type=log&control=message-query&language=en%26x%3Dy%20%C3%A9";
    recorder_.set(logTarget, "<kestrelwing><log content=\"boot&#10;alarm 3\"/></kestrelwing>");
    std::array<BYTE, kLogRecordSize + 16> record{};
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<BYTE>(i % 7 ? i : 0);
    BSTR log = nullptr;
    ASSERT_EQ(info_->GetLog(record.data(), nvr::Bstr("en&x=y é").get(), &log), S_OK);
    EXPECT_EQ(Info::text(log), "boot\nalarm 3");
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateLogDone}));
    EXPECT_EQ(info_.status(), UpdateLogDone);
    std::vector<infotest::Request> sent = recorder_.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, logTarget);
    EXPECT_EQ(sent[0].contentLength, "128");
    EXPECT_EQ(sent[0].body, std::string(record.begin(), record.begin() + kLogRecordSize));
    // Failures keep the caller's string and clear nothing.
    struct Case {
        int status;
        std::string body;
        LONG code;
    };
    const Case cases[] = {
        {400, "<kestrelwing/>", UpdateLogBadRequest},
        {404, "<kestrelwing><log content=\"x\"/></kestrelwing>", UpdateBadReply},
        {401, "denied", UpdateUnauthorized},
        {200, "<kestrelwing><log", UpdateBadReply},
        {200, "", UpdateConnectFailed},  // no body: it never reaches the handler
    };
    for (const Case& c : cases) {
        recorder_.set(logTarget, c.body, c.status);
        BSTR kept = nvr::bstrFromUtf8("kept");
        BSTR before = kept;
        ASSERT_EQ(info_->GetLog(record.data(), nvr::Bstr("en&x=y é").get(), &kept), S_OK);
        EXPECT_EQ(kept, before) << c.status;
        SysFreeString(kept);
        EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{c.code})) << c.status;
    }
    BSTR product = nullptr;
    ASSERT_EQ(info_->get_DvrProduct(&product), S_OK);
    EXPECT_EQ(Info::text(product), "QX-16");
    // Boundaries differ from call to call.
    std::set<std::string> types;
    for (const infotest::Request& r : recorder_.requests()) types.insert(r.contentType);
    EXPECT_EQ(types.size(), std::size(cases));
    for (const std::string& t : types)
        EXPECT_EQ(t.size(), std::string("multipart/form-data; boundary=").size() + 20) << t;
}

TEST_F(InfoLinkTest, EventLogRefusesWhatItCannotSend) {
    connect("1.32");
    BSTR log = nullptr;
    EXPECT_EQ(info_->GetLog(nullptr, nvr::Bstr("en").get(), &log), E_POINTER);
    std::array<BYTE, kLogRecordSize> record{};
    EXPECT_EQ(info_->GetLog(record.data(), nvr::Bstr(std::string(66, 'e')).get(), &log),
              E_INVALIDARG);
    EXPECT_EQ(info_->GetLog(record.data(), nvr::Bstr(std::string(65, 'e')).get(), &log), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateBadReply}));  // the script's 404
    EXPECT_EQ(recorder_.requests().size(), 1u);
    EXPECT_EQ(log, nullptr);
}

TEST_F(InfoLinkTest, EventLogThroughDispatchSendsOnlyThePassedByte) {
    connect("1.32");
    recorder_.set("/rmapi/device/storage?type=log&control=message-query&language=en",
                  "<kestrelwing><log content=\"ok\"/></kestrelwing>");
    DISPID id = 0;
    ASSERT_EQ(nvr::getDispId(info_.get(), "GetLog", &id), S_OK);
    EXPECT_EQ(id, 22);
    BYTE first = 0x5A;
    VARIANT args[3];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    VariantInit(&args[2]);
    BSTR out = nullptr;
    args[2].vt = VT_UI1 | VT_BYREF;  // reversed: log_record last
    args[2].pbVal = &first;
    args[1].vt = VT_BSTR;
    args[1].bstrVal = nvr::bstrFromUtf8("en");
    args[0].vt = VT_BSTR | VT_BYREF;
    args[0].pbstrVal = &out;
    DISPPARAMS params{args, nullptr, 3, 0};
    ASSERT_EQ(info_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    SysFreeString(args[1].bstrVal);
    EXPECT_EQ(Info::text(out), "ok");
    std::vector<infotest::Request> sent = recorder_.requests();
    ASSERT_EQ(sent.size(), 1u);
    std::string expected(kLogRecordSize, '\0');
    expected[0] = 0x5A;
    EXPECT_EQ(sent[0].body, expected);
}

}  // namespace
