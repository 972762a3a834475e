// The setup form as a control: its registration (identity, type library, the safe-for-scripting
// and safe-for-initialising categories), its object safety, IConfigDesk's properties through
// IDispatch (each name with its dispatch identifier), and the form's events raised to the host.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>

#include "forms/setup/configdesk_itf.h"
#include "forms/setup/demo/demo_recorder.h"
#include "platform/com/host.h"
#include "platform/com/object_safety.h"
#include "platform/registry/registry.h"
#include "platform/window/message_box.h"

namespace {

using nvr::Hive;
using nvr::RegistryKey;

// The class identifier the registration writes; the registration test reads it back both under
// CLSID and through the ProgID.
constexpr const char* kClsid = "{06CEC38E-F662-4434-AB7D-F126E8ABB5FD}";

class ConfigDeskControl : public testing::Test {
protected:
    // Each test registers the setup servers first, so the ProgID given to HostedControl::create
    // resolves; a failed registration stops the test with its error text.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(configdesk::registerSetupServers(&error)) << error;
        // Message boxes never block: each text is recorded in messages_, a yes/no question is
        // answered No and any other box OK.
        previous_ = nvr::setMessageBoxHook([this](const nvr::MessageBoxCall& call) {
            messages_.push_back(call.text);
            return call.type == MB_YESNO ? IDNO : IDOK;
        });
    }
    // Restores the hook SetUp replaced, so the recording lambda, which captures this fixture, is
    // not left installed after the fixture is destroyed.
    void TearDown() override { nvr::setMessageBoxHook(previous_); }

    std::vector<std::string> messages_;
    nvr::MessageBoxHook previous_;
};

TEST_F(ConfigDeskControl, RegistrationIdentityAndSafety) {
    const RegistryKey clsid(Hive::ClassesRoot, std::string("CLSID\\") + kClsid);
    EXPECT_EQ(clsid.getString(), "configdesk Control");
    EXPECT_EQ(clsid.subkey("ProgID").getString(), "ConfigDeskProj1.configdesk");
    EXPECT_EQ(clsid.subkey("TypeLib").getString(), "{D93C9ABB-718D-4EB6-9465-C09372BDA5CB}");
    EXPECT_TRUE(clsid.subkey("Control").exists());
    EXPECT_TRUE(
        clsid.subkey("Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}").exists());
    EXPECT_TRUE(
        clsid.subkey("Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}").exists());
    EXPECT_EQ(RegistryKey(Hive::ClassesRoot, "ConfigDeskProj1.configdesk\\CLSID").getString(),
              kClsid);
    EXPECT_EQ(RegistryKey(Hive::ClassesRoot, "TypeLib\\{D93C9ABB-718D-4EB6-9465-C09372BDA5CB}\\1.0")
                  .getString(),
              "ConfigDeskProj1 Library");

    nvr::HostedControl control;
    ASSERT_EQ(control.create("ConfigDeskProj1.configdesk", nullptr), S_OK);
    auto safety = control.as<IObjectSafety>();
    ASSERT_TRUE(safety);
    DWORD supported = 0, enabled = 0;
    ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    // 3 is INTERFACESAFE_FOR_UNTRUSTED_CALLER (1) plus INTERFACESAFE_FOR_UNTRUSTED_DATA (2), the
    // IObjectSafety option bits.
    EXPECT_EQ(supported, 3u);
    auto classInfo = control.as<IProvideClassInfo2>();
    ASSERT_TRUE(classInfo);
    GUID events{};
    ASSERT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
    // The default source interface must be the events interface that the second test advises its
    // sink on.
    EXPECT_EQ(events, DIID_IConfigDeskEvents);

    // Every property by name with its dispatch identifier.
    auto dispatch = control.as<IDispatch>();
    ASSERT_TRUE(dispatch);
    // The negative identifiers are the standard stock DISPIDs (Caption -518, Color as
    // DISPID_BACKCOLOR -501, Font -512, Enabled -514); the others run from 1 to 15.
    const std::pair<const char*, DISPID> names[] = {
        {"Visible", 1},         {"AutoScroll", 2},     {"AutoSize", 3},
        {"AxBorderStyle", 4},   {"BorderWidth", 5},    {"Caption", -518},
        {"Color", -501},        {"Font", -512},        {"KeyPreview", 6},
        {"PixelsPerInch", 7},   {"PrintScale", 8},     {"Scaled", 9},
        {"Active", 10},         {"DropTarget", 11},    {"HelpFile", 12},
        {"DoubleBuffered", 13}, {"AlignDisabled", 14}, {"VisibleDockClientCount", 15},
        {"Enabled", -514}};
    ITypeInfo* type = nullptr;
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0, &type), S_OK);
    // findAny looks each name up in the type information; a missing name stops the test, while a
    // wrong identifier is reported and the loop goes on.
    for (const auto& [name, id] : names) {
        const nvr::MemberInfo* member = type->findAny(name);
        ASSERT_NE(member, nullptr) << name;
        EXPECT_EQ(member->dispid, id) << name;
    }

    // Properties by name through IDispatch, as a page sets them.
    EXPECT_EQ(control.setProperty("Caption", "Remote setup"), S_OK);
    EXPECT_EQ(control.setProperty("BorderWidth", "3"), S_OK);
    // A value the property refuses comes back as E_INVALIDARG; the two accepted values are then
    // read back through IConfigDesk.
    EXPECT_EQ(control.setProperty("AxBorderStyle", "7"), E_INVALIDARG);
    auto desk = control.as<IConfigDesk>();
    ASSERT_TRUE(desk);
    nvr::Bstr caption;
    EXPECT_EQ(desk->get_Caption(caption.out()), S_OK);
    EXPECT_EQ(caption.utf8(), "Remote setup");
    LONG width = 0;
    EXPECT_EQ(desk->get_BorderWidth(&width), S_OK);
    EXPECT_EQ(width, 3);
    IDispatch* font = nullptr;
    // Font has an identifier in the type information, but its getter answers E_NOTIMPL and leaves
    // the out pointer null.
    EXPECT_EQ(desk->get_Font(&font), E_NOTIMPL);
    EXPECT_EQ(font, nullptr);
    VARIANT_BOOL active = VARIANT_TRUE;
    EXPECT_EQ(desk->get_Active(&active), S_OK);
    // active starts as VARIANT_TRUE, so this check shows that the getter wrote VARIANT_FALSE for a
    // control that was never activated.
    EXPECT_EQ(active, VARIANT_FALSE);
    control.close();
}

TEST_F(ConfigDeskControl, RaisesTheFormsEventsToItsHost) {
    // No recorder answers at this address: the start-up says so and leaves.
    standin::RefusingPort refusing;
    nvr::ComPtr<nvr::ClientSite> site;
    // The site's page address points at the refusing port, so the form's start-up connection fails
    // once the control is activated.
    ASSERT_EQ(nvr::ClientSite::create(
                  site, "http://127.0.0.1:" + std::to_string(refusing.port()) + "/setup.html",
                  nvr::ComPtr<IWebBrowser2>()),
              S_OK);
    nvr::HostedControl control;
    ASSERT_EQ(control.create("ConfigDeskProj1.configdesk", site.get()), S_OK);
    nvr::ComPtr<nvr::EventSink> sink;
    ASSERT_EQ(nvr::EventSink::create(sink, DIID_IConfigDeskEvents), S_OK);
    std::vector<DISPID> raised;
    // Each handler appends its identifier; the key-press handler also writes through the key
    // pointer it receives.
    sink->on(DISPID_ConfigDesk_OnClick, [&] { raised.push_back(DISPID_ConfigDesk_OnClick); });
    sink->on(DISPID_ConfigDesk_OnKeyPress, [&](int16_t* key) {
        raised.push_back(DISPID_ConfigDesk_OnKeyPress);
        *key = 'X';
    });
    ASSERT_EQ(control.advise(sink.get()), S_OK);
    QWidget page;
    page.resize(815, 604);
    ASSERT_EQ(control.activate(&page, RECT{0, 0, 815, 604}), S_OK);
    page.show();
    QCoreApplication::processEvents();
    // processEvents lets the start-up run; the hook shows it gave exactly one message, the
    // connection failure.
    EXPECT_EQ(messages_, std::vector<std::string>{"Unable to connect to the server!"});

    QWidget* form = control.widget();
    ASSERT_NE(form, nullptr);
    // (400, 590) lies inside the 815 x 604 area the control was activated with.
    QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(400, 590));
    QTest::keyClick(form, Qt::Key_A);
    // The events are raised in input order, click then key press, with nothing else raised between
    // them.
    EXPECT_EQ(raised,
              (std::vector<DISPID>{DISPID_ConfigDesk_OnClick, DISPID_ConfigDesk_OnKeyPress}));
    control.close();
}

}  // namespace
