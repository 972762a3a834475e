// The configuration control as the setup form meets it: created by ProgID from its registered
// library, loading from and saving to a scripted recorder on 127.0.0.1 in both layouts, every
// TransferStatus reached, the multipart body byte for byte, and the accessor families on the
// loaded documents.
#include <gtest/gtest.h>

#include <QWidget>
#include <regex>
#include <thread>

#include "controls/link/api_version.h"
#include "controls/link/support_error_info.h"
#include "controls/link/tests/link_fixture.h"
#include "controls/link/vovura_dadiv_typelib.h"
#include "controls/link/xml_path_document.h"
#include "platform/com/ole_interfaces.h"
#include "platform/com/tests/control_registration.h"
#include "tools/recorder/config_service.h"

namespace {

using linktest::Event;
using linktest::Link;
using linktest::Posted;
using nvr::Bstr;

constexpr LONG kNoEvent = 0;

// Each helper pairs an event DISPID with a transfer status code, so an expected event list can be
// compared whole against what takeEvents() drained from the control.
Event load(LONG code) { return {DISPID_OnLoadConfig, code}; }
Event save(LONG code) { return {DISPID_OnSaveConfig, code}; }

using SetuplinkTest = linktest::LinkTest;

// ---- identity ----

TEST_F(SetuplinkTest, IdentityRegistrationAndInterfaceTable) {
    using nvr::testing::classesRootValue;
    // The registry key of the class, built once so each subkey check below appends to it.
    const std::string clsid = "CLSID\\{DC759D2E-832E-46F4-AD1A-4DE6B3741238}";
    // classesRootValue reads a value under the classes root; a null value name reads the key's
    // default value.
    EXPECT_EQ(classesRootValue("livewall.VovuraDadiv.1", nullptr), "CVovuraDadiv Object");
    EXPECT_EQ(classesRootValue("livewall.VovuraDadiv.1\\CLSID", nullptr),
              "{DC759D2E-832E-46F4-AD1A-4DE6B3741238}");
    // The version-independent ProgID's CurVer must name the versioned ProgID, and the class key
    // must point back to the version-independent one.
    EXPECT_EQ(classesRootValue("livewall.CVovuraDadiv\\CurVer", nullptr), "livewall.VovuraDadiv.1");
    EXPECT_EQ(classesRootValue(clsid + "\\VersionIndependentProgID", nullptr),
              "livewall.CVovuraDadiv");
    EXPECT_EQ(classesRootValue(clsid + "\\InprocServer32", "ThreadingModel"), "apartment");
    EXPECT_EQ(classesRootValue(clsid + "\\MiscStatus\\1", nullptr), "131473");
    EXPECT_EQ(classesRootValue(clsid + "\\TypeLib", nullptr),
              "{19DACC56-3F55-4322-85E2-D8612430CB22}");
    // The same GUID is expected as AppID here and as the type library above.
    EXPECT_EQ(classesRootValue(clsid, "AppID"), "{19DACC56-3F55-4322-85E2-D8612430CB22}");

    nvr::testing::expectControlInterfaceTable(link_.unknown(), IID_IVovuraDadiv);
    nvr::ComPtr<ISupportErrorInfo> errorInfo;
    ASSERT_EQ(link_.unknown()->QueryInterface(IID_ISupportErrorInfo, errorInfo.outVoid()), S_OK);
    // Rich error info is claimed for the control's own interface; plain IDispatch answers S_FALSE.
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IVovuraDadiv), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

    nvr::ComPtr<IObjectSafety> safety;
    ASSERT_EQ(link_.unknown()->QueryInterface(IID_IObjectSafety, safety.outVoid()), S_OK);
    // A mask and enabled set of 3 asks for both INTERFACESAFE_FOR_UNTRUSTED_CALLER and
    // INTERFACESAFE_FOR_UNTRUSTED_DATA; the control refuses that pair with E_FAIL but accepts the
    // caller flag alone.
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), E_FAIL);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 1), S_OK);

    // validateTypeInfo returns the problems it finds, so an empty result means the interface's
    // type info passes every check.
    EXPECT_TRUE(nvr::validateTypeInfo(setuplink::ivovuraDadivInfo()).empty());
    EXPECT_EQ(setuplink::typeLib().major, 1);
    EXPECT_EQ(setuplink::typeLib().minor, 3);

    // Before any transfer; the property also answers through IDispatch by its DISPID.
    EXPECT_EQ(link_.status(), TransferIdle);
    nvr::ComPtr<IDispatch> dispatch;
    ASSERT_EQ(link_.unknown()->QueryInterface(IID_IDispatch, dispatch.outVoid()), S_OK);
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    // DISPID 60 read as a property get with no arguments must give the same LONG as the status
    // accessor.
    EXPECT_EQ(
        dispatch->Invoke(60, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(result.lVal, TransferIdle);
    EXPECT_EQ(link_->get_LastTransferStatus(nullptr), E_POINTER);
    // Starting from -1 shows the getter really wrote 0 before the control has a window.
    LONG hwnd = -1;
    EXPECT_EQ(link_->get_HWND(&hwnd), S_OK);
    EXPECT_EQ(hwnd, 0);
    EXPECT_EQ(link_->get_HWND(nullptr), E_POINTER);

    // In a window, the property gives the window the container sees.
    QWidget page;
    ASSERT_EQ(link_.activate(&page), S_OK);
    EXPECT_EQ(link_->get_HWND(&hwnd), S_OK);
    EXPECT_NE(hwnd, 0);
    nvr::ComPtr<IOleWindow> window;
    ASSERT_EQ(link_.unknown()->QueryInterface(IOleWindow::iid, window.outVoid()), S_OK);
    HWND seen = 0;
    EXPECT_EQ(window->GetWindow(&seen), S_OK);
    // The LONG from get_HWND must equal the HWND that IOleWindow hands the container, cast the
    // same way.
    EXPECT_EQ(static_cast<LONG>(seen), hwnd);
}

// ---- API version ----

TEST(ApiVersion, TextToNumber) {
    struct {
        const char* text;
        int version;
    } cases[] = {{"1.3", 130}, {"1.30", 130},   {"1.29", 129}, {"2.0", 200}, {"2", 200},
                 {"1.4", 104}, {"1.31.7", 131}, {"", 0},       {"x.y", 0},   {"1.", 100}};
    // The table fixes the exact mapping: only the first two parts count ("1.31.7" is 131), a
    // missing minor counts as 0 ("2", "1."), unreadable or empty text gives 0, "1.3" and "1.30"
    // both give 130 while "1.4" gives 104.
    for (auto& c : cases) EXPECT_EQ(apiVersionOf(c.text), c.version) << c.text;
}

// ---- load ----

struct LoadCase {
    const char* name;
    const char* version;
    int result;  // of every config reply; -1 no header
    // The HTTP status of each config reply.
    int status;
    const char* body;  // null: the layout's documents
    // What Load itself returns; it is S_OK for every transfer outcome once the version step
    // succeeded.
    HRESULT hr;
    // Expected code of the single OnLoadConfig event, also expected from the status accessor
    // afterwards.
    LONG event;                        // kNoEvent: none
    std::vector<std::string> configs;  // config= values requested, in order
};
// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadStatus : public SetuplinkTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadStatus, EndsInItsCodeAndItsEvent) {
    const LoadCase& c = GetParam();
    recorder_->setVersion(c.version);
    recorder_->setGetReply(c.result, c.status);
    // The same body is set for all four config names, so either layout receives it whichever
    // documents it asks for.
    if (c.body)
        for (const char* config : {"all", "dvr", "user", "alarm"})
            recorder_->setDocument(config, c.body);
    EXPECT_EQ(link_->Load(), c.hr);
    EXPECT_EQ(link_.takeEvents(), std::vector<Event>{load(c.event)});
    EXPECT_EQ(link_.status(), c.event);
    // Only targets carrying a config= query are kept, so the version request drops out and the
    // list holds the documents asked for, in order.
    std::vector<std::string> configs;
    for (const std::string& target : recorder_->requested()) {
        const size_t at = target.find("config=");
        // Seven is the length of "config=", so the substring is just the value.
        if (at != std::string::npos) configs.push_back(target.substr(at + 7));
    }
    EXPECT_EQ(configs, c.configs);
}

// The old layout's load order: three separate documents instead of the single "all".
const std::vector<std::string> kOld = {"dvr", "user", "alarm"};

// A well-formed reply of more small elements than a document may build.
const std::string kTooManyNodes = [] {
    std::string text = "<?xml version=\"1.0\"?><kestrelwing><dvrinfo>";
    // With i running up to kMaxItems inclusive the loop writes kMaxItems + 1 elements, one past
    // the bound before the wrapper elements are even counted.
    for (size_t i = 0; i <= CXmlPathDocument::kMaxItems; ++i) text += "<a/>";
    return text + "</dvrinfo></kestrelwing>";
}();

// Versions 1.31 and 1.3 (130) use the single "all" document, 1.29 the three-document chain; result
// 1 or 2 is denied, 6 disabled, any other non-200 result or a missing header fails, and in the old
// chain a failure on dvr stops before user. An empty version fails the version step itself, so
// Load returns E_FAIL and asks for no config.
INSTANTIATE_TEST_SUITE_P(
    Codes, LoadStatus,
    testing::Values(
        LoadCase{"new", "1.31", 200, 200, nullptr, S_OK, TransferLoadDone, {"all"}},
        LoadCase{"short_version", "1.3", 200, 200, nullptr, S_OK, TransferLoadDone, {"all"}},
        LoadCase{"old", "1.29", 200, 200, nullptr, S_OK, TransferLoadDone, kOld},
        LoadCase{"denied1", "1.31", 1, 200, nullptr, S_OK, TransferLoadDenied, {"all"}},
        LoadCase{"denied2", "1.29", 2, 200, nullptr, S_OK, TransferLoadDenied, {"dvr"}},
        LoadCase{"disabled", "1.31", 6, 200, nullptr, S_OK, TransferLoadDisabled, {"all"}},
        LoadCase{"unauthorized", "1.31", 200, 401, nullptr, S_OK, TransferUnauthorized, {"all"}},
        LoadCase{"http500", "1.31", 200, 500, nullptr, S_OK, TransferLoadFailed, {"all"}},
        LoadCase{"noresult", "1.31", -1, 200, nullptr, S_OK, TransferLoadFailed, {"all"}},
        LoadCase{"otherresult", "1.29", 302, 200, nullptr, S_OK, TransferLoadFailed, {"dvr"}},
        LoadCase{
            "malformed", "1.31", 200, 200, "<kestrelwing><dvr", S_OK, TransferLoadFailed, {"all"}},
        LoadCase{"empty", "1.29", 200, 200, "", S_OK, TransferLoadFailed, {"dvr"}},
        LoadCase{"too_many_nodes",
                 "1.31",
                 200,
                 200,
                 kTooManyNodes.c_str(),
                 S_OK,
                 TransferLoadFailed,
                 {"all"}},
        LoadCase{"noversion", "", 200, 200, nullptr, E_FAIL, TransferLoadFailed, {}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(SetuplinkTest, LoadStopsTheOldChainAtTheFirstRefusal) {
    recorder_->setVersion("1.29");
    recorder_->setDocument(
        "dvr", "<?xml version=\"1.0\"?><kestrelwing><model model=\"8\" /></kestrelwing>");
    // The refusal applies only to the user document, so dvr loads first and the chain stops at
    // user.
    recorder_->setGetReply(1, 200, "user");
    EXPECT_EQ(link_->Load(), S_OK);
    EXPECT_EQ(link_.takeEvents(), std::vector<Event>{load(TransferLoadDenied)});
    std::vector<std::string> requested = recorder_->requested();
    // Three requests: the version check, then dvr, then user; alarm is never requested.
    ASSERT_EQ(requested.size(), 3u);
    EXPECT_EQ(requested[1], "/rmapi/config/get-config.php?config=dvr");
    EXPECT_EQ(requested[2], "/rmapi/config/get-config.php?config=user");
    // The configuration document holds the new dvr document.
    EXPECT_EQ(read(S_OK, [&](BSTR* v) { return link_->GetCameras(Bstr("model").get(), v); }), "8");
}

TEST_F(SetuplinkTest, LoadFromARefusingPortIsAConnectFailure) {
    // A port on which every connection is refused: Load returns E_FAIL and reports
    // TransferConnectFailed.
    standin::RefusingPort refusing;
    link_.connect(refusing.port());
    EXPECT_EQ(link_->Load(), E_FAIL);
    EXPECT_EQ(link_.takeEvents(), std::vector<Event>{load(TransferConnectFailed)});
    // The version check's own 401.
    link_.connect(recorder_->port());
    // A 401 on paths starting with /rmapi/info makes the version step fail, which Load reports as
    // Unauthorized and answers with E_FAIL.
    standin::Fault fault;
    fault.kind = standin::Fault::Kind::Status;
    fault.status = 401;
    fault.pathPrefix = "/rmapi/info";
    recorder_->server().setFault(fault);
    EXPECT_EQ(link_->Load(), E_FAIL);
    EXPECT_EQ(link_.takeEvents(), std::vector<Event>{load(TransferUnauthorized)});
}

// ---- save ----

TEST_F(SetuplinkTest, SaveRefusesWithoutACompleteLoad) {
    // Save answers S_OK even when it refuses; the outcome travels only in the event and the
    // status.
    EXPECT_EQ(link_->Save(), S_OK);
    EXPECT_EQ(link_.takeEvents(), std::vector<Event>{save(TransferSaveFailed)});
    recorder_->setGetReply(200, 500);
    EXPECT_EQ(link_->Load(), S_OK);
    EXPECT_EQ(link_.takeEvents(), std::vector<Event>{load(TransferLoadFailed)});
    EXPECT_EQ(link_->Save(), S_OK);
    EXPECT_EQ(link_.takeEvents(), std::vector<Event>{save(TransferSaveFailed)});
    // Neither refused Save reached the recorder with a POST.
    EXPECT_TRUE(recorder_->posted().empty());
}

struct SaveCase {
    const char* name;
    int result;
    int status;
    LONG event;
};
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveStatus : public SetuplinkTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(SaveStatus, EndsInItsCodeAndItsEvent) {
    const SaveCase& c = GetParam();
    // Loads the old three-document layout first, since Save refuses without a complete load.
    loadLayout("1.29");
    recorder_->setSetReply(c.result, c.status);
    EXPECT_EQ(link_->Save(), S_OK);
    EXPECT_EQ(link_.takeEvents(), std::vector<Event>{save(c.event)});
    EXPECT_EQ(link_.status(), c.event);
    // The old chain: alarm, user, dvr, ending at the first refusal.
    const size_t expected = c.event == TransferSaveDone ? 3 : 1;
    ASSERT_EQ(recorder_->posted().size(), expected);
    EXPECT_NE(recorder_->posted()[0].target.find("config=alarm"), std::string::npos);
}

// Result codes map one by one: 1 and 2 denied, 6 disabled, 302 to 307 each their own code, both
// 304 and 399 refused, while 400, a missing result or HTTP 500 fail and HTTP 401 is Unauthorized.
INSTANTIATE_TEST_SUITE_P(
    Codes, SaveStatus,
    testing::Values(SaveCase{"done", 200, 200, TransferSaveDone},
                    SaveCase{"denied1", 1, 200, TransferSaveDenied},
                    SaveCase{"denied2", 2, 200, TransferSaveDenied},
                    SaveCase{"disabled", 6, 200, TransferSaveDisabled},
                    SaveCase{"wrongtype", 302, 200, TransferSaveWrongType},
                    SaveCase{"insetup", 303, 200, TransferSaveInSetup},
                    SaveCase{"refused304", 304, 200, TransferSaveRefused},
                    SaveCase{"refused399", 399, 200, TransferSaveRefused},
                    SaveCase{"reboot", 305, 200, TransferSaveNeedsReboot},
                    SaveCase{"changed", 306, 200, TransferSaveChanged},
                    SaveCase{"notmonitoring", 307, 200, TransferSaveNotMonitoring},
                    SaveCase{"unauthorized", 200, 401, TransferUnauthorized},
                    SaveCase{"http500", 200, 500, TransferSaveFailed},
                    SaveCase{"noresult", -1, 200, TransferSaveFailed},
                    SaveCase{"otherresult", 400, 200, TransferSaveFailed}),
    [](const testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

TEST_F(SetuplinkTest, SaveToARefusingPortIsAConnectFailure) {
    loadLayout("1.31");
    standin::RefusingPort refusing;
    link_.connect(refusing.port());
    // Unlike Load, Save returns S_OK on a refused connection and reports the failure only through
    // its event.
    EXPECT_EQ(link_->Save(), S_OK);
    EXPECT_EQ(link_.takeEvents(), std::vector<Event>{save(TransferConnectFailed)});
}

// The multipart body and its headers, byte for byte, in both layouts.
TEST_F(SetuplinkTest, UploadBodyIsExact) {
    for (const char* version : {"1.31", "1.29"}) {
        SCOPED_TRACE(version);
        const bool newLayout = std::string(version) == "1.31";
        loadLayout(version);
        // A value outside ASCII: Content-Length counts its bytes.
        ASSERT_EQ(link_->SetCam(0, Bstr("title").get(),
                                Bstr("h\xC3\xB6"
                                     "f")
                                    .get()),
                  S_OK);
        ASSERT_EQ(link_->Save(), S_OK);
        ASSERT_EQ(link_.takeEvents(), std::vector<Event>{save(TransferSaveDone)});
        const std::vector<Posted> posted = recorder_->posted();
        // The new layout posts one "all" part; the old one posts alarm, user and dvr in that
        // order.
        const std::vector<std::string> parts =
            newLayout ? std::vector<std::string>{"all"}
                      : std::vector<std::string>{"alarm", "user", "dvr"};
        ASSERT_EQ(posted.size(), parts.size());
        std::smatch m;
        // The boundary is eight dashes and twelve uppercase hex digits, captured from the first
        // post; every later post of the same Save must carry the same one.
        ASSERT_TRUE(std::regex_match(posted[0].contentType, m,
                                     std::regex("multipart/form-data; boundary=(--------"
                                                "[0-9A-F]{12})")));
        const std::string boundary = m[1];
        for (size_t i = 0; i < parts.size(); ++i) {
            SCOPED_TRACE(parts[i]);
            const Posted& p = posted[i];
            EXPECT_EQ(p.target, "/rmapi/config/set-config.php?config=" + parts[i]);
            EXPECT_EQ(p.contentType, "multipart/form-data; boundary=" + boundary);
            // Content-Length must equal the body's byte count, so the two-byte sequence in the
            // title counts twice.
            EXPECT_EQ(p.contentLength, std::to_string(p.body.size()));
            const std::string head = "--" + boundary +
                                     "\r\nContent-Disposition: form-data; name=\"" + parts[i] +
                                     "\"\r\n\r\n<?xml version=\"1.0\" ?><kestrelwing>";
            const std::string tail = "</kestrelwing>\r\n--" + boundary + "--\r\n";
            ASSERT_GE(p.body.size(), head.size() + tail.size());
            EXPECT_EQ(p.body.substr(0, head.size()), head);
            EXPECT_EQ(p.body.substr(p.body.size() - tail.size()), tail);
            // The tail begins with "</kestrelwing>" (14 bytes) and "\r", so its "\n" sits at tail
            // offset 15; the first newline after the head landing exactly there means the document
            // text between holds none.
            EXPECT_EQ(p.body.find('\n', head.size()), p.body.size() - tail.size() + 15)
                << "the document text has no line breaks";
        }
        // The cameras travel in the last part: "all" in the new layout, "dvr" in the old.
        const std::string& cams = posted.back().body;
        EXPECT_NE(cams.find("<cam no=\"1\" title=\"h\xC3\xB6"
                            "f\" motion=\"m1\""),
                  std::string::npos);
        // Clears the recorded posts so the next layout's Save is counted from zero.
        recorder_->reset();
    }
}

TEST_F(SetuplinkTest, BoundariesFollowTheGeneratorPerThread) {
    loadLayout("1.31");
    // Resets the recorder, saves, drains the events and returns the first post's content type, or
    // empty text when nothing was posted.
    auto boundaryOfSave = [this](Link& link) {
        recorder_->reset();
        EXPECT_EQ(link->Save(), S_OK);
        link.takeEvents();
        const std::vector<Posted> posted = recorder_->posted();
        return posted.empty() ? std::string() : posted[0].contentType;
    };
    const std::string first = boundaryOfSave(link_);
    const std::string second = boundaryOfSave(link_);
    // Two Saves on one thread must draw different boundaries.
    EXPECT_NE(first, second);
    // The first Save on a fresh thread starts the sequence again.
    std::string onThread[2];
    for (std::string& out : onThread) {
        // Each thread builds its own control, loads it from the same recorder and saves once; join
        // runs the two threads one after the other.
        std::thread([&] {
            Link link;
            link.connect(recorder_->port());
            recorder_->reset();
            EXPECT_EQ(link->Load(), S_OK);
            out = boundaryOfSave(link);
        }).join();
    }
    // A non-empty value proves each thread's Save really posted, so equal values are not two empty
    // strings.
    EXPECT_FALSE(onThread[0].empty());
    EXPECT_EQ(onThread[0], onThread[1]);
}

}  // namespace
