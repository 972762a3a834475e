// The playback form as a control and the pieces around its panes, in the page host against the
// stand-in recorder on 127.0.0.1: the standard properties by name and their effect on the form,
// the form's events raised to the host, the font button, the slider's focus hand-off, the cache
// bar, the zoom chooser kept open by the pointer, the slider row's moves with the split and the
// status strip's texts placed from its anchor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDialog>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "forms/playback/tests/form_steps.h"
#include "forms/playback/tests/reeldesk_fixture.h"
#include "platform/com/host.h"

using namespace reeldesk::testing;

namespace {

// Each test first registers the server libraries through registerServers. ASSERT_TRUE in SetUp
// stops the test before its body when any one of them fails to register.
class ReeldeskControl : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(registerServers()); }
};

// Returns the integer at position index of a comma-separated text. It steps past index commas from
// the start and then lets atoi read the leading digits, which stop at the next comma. For example,
// field("0,100", 1) finds the comma at 1, starts at 2 and gives 100.
int field(const std::string& csv, int index) {
    std::size_t at = 0;
    for (int i = 0; i < index; ++i) at = csv.find(',', at) + 1;
    return std::atoi(csv.c_str() + at);
}

// Checks the fixed dispatch identifiers first. It then sets each property by name, as text, the
// way a page does. Finally it reads the values back through Ireeldesk and looks at what they
// changed on the form's widget.
TEST_F(ReeldeskControl, StandardPropertiesByNameReachTheForm) {
    Recorder recorder(playingArchive(1, 320, 240, 1), 1);
    FormPage form(recorder.port());
    ASSERT_TRUE(form.opened());
    nvr::HostedControl& control = form.page().control();
    auto dispatch = control.as<IDispatch>();
    ASSERT_TRUE(dispatch);
    // Every standard property the page may name, with its dispatch identifier.
    const std::pair<const char*, DISPID> names[] = {{"Visible", 1},
                                                    {"AutoScroll", 2},
                                                    {"AutoSize", 3},
                                                    {"AxBorderStyle", 4},
                                                    {"BorderWidth", 5},
                                                    {"Caption", 6},
                                                    {"Color", 7},
                                                    {"Font", 8},
                                                    {"KeyPreview", 9},
                                                    {"PixelsPerInch", 10},
                                                    {"PrintScale", 11},
                                                    {"Scaled", 12},
                                                    {"Active", 13},
                                                    {"DropTarget", 14},
                                                    {"HelpFile", 15},
                                                    {"DoubleBuffered", 16},
                                                    {"IEMode", 17},
                                                    {"AlignDisabled", 18},
                                                    {"VisibleDockClientCount", 19},
                                                    {"Enabled", 20}};
    // Each name is resolved on its own, one name per call, and must give S_OK and the identifier
    // listed beside it.
    for (const auto& [name, id] : names) {
        nvr::Bstr text(name);
        LPOLESTR n = text.get();
        DISPID got = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &n, 1, 0, &got), S_OK) << name;
        EXPECT_EQ(got, id) << name;
    }

    // Set by name as a page sets them; each reads back, and those with a meaning on the form change
    // it.
    struct Case {
        const char* name;
        // The value in the text form the page passes, such as "1" for true or a number as digits.
        const char* value;
        // What setProperty must return. E_INVALIDARG marks a value the form refuses.
        HRESULT result;
    };
    // AxBorderStyle and PrintScale are each set twice: first to a value that is accepted, then to
    // one that is refused. The Font text is in QFont's string form, whose second field is the
    // point size, 13, checked on the widget below.
    const Case cases[] = {
        {"AutoScroll", "1", S_OK},      {"AutoSize", "1", S_OK},
        {"AxBorderStyle", "2", S_OK},   {"AxBorderStyle", "7", E_INVALIDARG},
        {"BorderWidth", "3", S_OK},     {"Caption", "Remote playback", S_OK},
        {"Color", "255", S_OK},         {"Font", "Sans Serif,13,-1,5,400,0,0,0,0,0", S_OK},
        {"KeyPreview", "1", S_OK},      {"PixelsPerInch", "120", S_OK},
        {"PrintScale", "2", S_OK},      {"PrintScale", "9", E_INVALIDARG},
        {"Scaled", "0", S_OK},          {"DropTarget", "1", S_OK},
        {"HelpFile", "help.hlp", S_OK}, {"DoubleBuffered", "0", S_OK},
        {"Enabled", "0", S_OK}};
    for (const Case& c : cases)
        EXPECT_EQ(control.setProperty(c.name, c.value), c.result) << c.name << "=" << c.value;

    auto desk = control.as<Ireeldesk>();
    ASSERT_TRUE(desk);
    VARIANT_BOOL b = VARIANT_FALSE;
    LONG l = 0;
    nvr::Bstr text;
    EXPECT_EQ(desk->get_AutoScroll(&b), S_OK);
    EXPECT_EQ(b, VARIANT_TRUE);
    // Reads 2 and not 7: the refused AxBorderStyle=7 left the earlier accepted 2 in place.
    // PrintScale below reads 2 for the same reason after 9 was refused.
    EXPECT_EQ(desk->get_AxBorderStyle(&l), S_OK);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(desk->get_BorderWidth(&l), S_OK);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(desk->get_PixelsPerInch(&l), S_OK);
    EXPECT_EQ(l, 120);
    EXPECT_EQ(desk->get_PrintScale(&l), S_OK);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(desk->get_Scaled(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    EXPECT_EQ(desk->get_HelpFile(text.out()), S_OK);
    EXPECT_EQ(text.utf8(), "help.hlp");
    // AlignDisabled and VisibleDockClientCount were never set, so these check their starting
    // values, false and 0.
    EXPECT_EQ(desk->get_AlignDisabled(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    EXPECT_EQ(desk->get_VisibleDockClientCount(&l), S_OK);
    EXPECT_EQ(l, 0);

    QWidget* widget = control.widget();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->windowTitle().toStdString(), "Remote playback");
    // A Color of 255 shows as pure red on the widget's window colour, so the lowest byte of the
    // value is taken as red.
    EXPECT_EQ(widget->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(widget->font().pointSize(), 13);
    EXPECT_TRUE(widget->acceptDrops());
    // Enabled=0 was the last case set, so the widget is disabled here. The next lines turn it back
    // on through the same property.
    EXPECT_FALSE(widget->isEnabled());
    EXPECT_EQ(desk->get_Enabled(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    EXPECT_EQ(control.setProperty("Enabled", "1"), S_OK);
    EXPECT_TRUE(widget->isEnabled());
    // Visible is set last, after the enabled checks, and must reach both the widget and
    // get_Visible.
    EXPECT_EQ(control.setProperty("Visible", "0"), S_OK);
    EXPECT_FALSE(widget->isVisible());
    EXPECT_EQ(desk->get_Visible(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
}

// Builds the hosted control by hand rather than through FormPage. This lets the event sink be
// advised before activate, so it can see the events that activation itself raises.
TEST_F(ReeldeskControl, RaisesClickCreateDblClickDeactivateAndPaint) {
    Recorder recorder(playingArchive(1, 320, 240, 1), 1);
    nvr::ComPtr<nvr::ClientSite> site;
    // The client site carries the playback page's address on the recorder's port. An empty browser
    // pointer is passed in.
    ASSERT_EQ(nvr::ClientSite::create(
                  site, "http://127.0.0.1:" + std::to_string(recorder.port()) + "/playback.htm",
                  nvr::ComPtr<IWebBrowser2>()),
              S_OK);
    nvr::HostedControl control;
    ASSERT_EQ(control.create("reeldeskProj1.reeldesk", site.get()), S_OK);
    nvr::ComPtr<nvr::EventSink> sink;
    ASSERT_EQ(nvr::EventSink::create(sink, DIID_IreeldeskEvents), S_OK);
    std::vector<DISPID> raised;
    // One handler per event identifier. Each appends its identifier to raised, so both counts and
    // order can be checked.
    for (DISPID id : {DISPID_reeldesk_OnActivate, DISPID_reeldesk_OnClick, DISPID_reeldesk_OnCreate,
                      DISPID_reeldesk_OnDblClick, DISPID_reeldesk_OnDestroy,
                      DISPID_reeldesk_OnDeactivate, DISPID_reeldesk_OnPaint})
        sink->on(id, [&raised, id] { raised.push_back(id); });
    ASSERT_EQ(control.advise(sink.get()), S_OK);
    QWidget page;
    page.resize(812, 687);
    ASSERT_EQ(control.activate(&page, RECT{0, 0, 812, 687}), S_OK);
    // Activation raises OnCreate and nothing else; in particular it raises no OnActivate.
    EXPECT_EQ(raised, std::vector<DISPID>{DISPID_reeldesk_OnCreate});
    page.show();
    page.activateWindow();
    QWidget* form = control.widget();
    ASSERT_NE(form, nullptr);
    auto count = [&](DISPID id) { return std::count(raised.begin(), raised.end(), id); };

    raised.clear();
    // grab renders the widget, which runs its painting and so must raise OnPaint at least once.
    form->grab();  // the form paints itself
    EXPECT_GE(count(DISPID_reeldesk_OnPaint), 1);
    // A bare part of the form's background, below the lower row of buttons.
    const QPoint bare(700, 600);
    // The point must hit no child widget, looking two levels down. This way the click lands on the
    // form's own background and is not taken by a button.
    ASSERT_EQ(form->childAt(bare)
                  ? form->childAt(bare)->childAt(form->childAt(bare)->mapFrom(form, bare))
                  : nullptr,
              nullptr);
    raised.clear();
    // A single click raises exactly one OnClick, and the double click that follows raises exactly
    // one OnDblClick.
    QTest::mouseClick(form, Qt::LeftButton, {}, bare);
    EXPECT_EQ(count(DISPID_reeldesk_OnClick), 1);
    QTest::mouseDClick(form, Qt::LeftButton, {}, bare);
    EXPECT_EQ(count(DISPID_reeldesk_OnDblClick), 1);

    // Another window takes the activation away.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page, 20000));
    // The page must be the active window first; only then does activating this other window take
    // activation away from the form. Across all of this, OnActivate and OnDestroy are never
    // raised.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 20000));
    EXPECT_GE(count(DISPID_reeldesk_OnDeactivate), 1);
    EXPECT_EQ(count(DISPID_reeldesk_OnActivate), 0);
    EXPECT_EQ(count(DISPID_reeldesk_OnDestroy), 0);
    control.close();
}

// Opens the font dialog twice, cancelling the first time and confirming the second. The dialog
// handler records the font each dialog starts with, so both rounds show what the hour list's font
// was at that moment.
TEST_F(ReeldeskControl, FontButtonGivesTheHourListTheChosenFont) {
    Recorder recorder(playingArchive(1, 320, 240, 1), 1);
    FormPage form(recorder.port());
    ASSERT_TRUE(form.opened());
    const std::string before = form.read("treeFont");
    const QFont chosen("Serif", 17);
    std::vector<std::string> shownFirst;
    // Cancelling comes first. The second dialog's starting font can then show that the cancelled
    // choice of Serif 17 was not applied.
    for (const bool confirm : {false, true}) {
        // onDialog arranges the handler for the next QFontDialog before click opens it. The
        // handler sets the chosen font and then rejects or accepts.
        onDialog(
            "",
            [&, confirm](QWidget* w) {
                auto* dialog = static_cast<QFontDialog*>(w);
                shownFirst.push_back(dialog->currentFont().toString().toStdString());
                dialog->setCurrentFont(chosen);
                if (confirm)
                    dialog->accept();
                else
                    dialog->reject();
            },
            "QFontDialog");
        ASSERT_EQ(form.click("font"), S_OK);
    }
    ASSERT_EQ(shownFirst.size(), 2u);
    EXPECT_EQ(shownFirst[0], before) << "the dialog starts from the hour list's font";
    QFont now;
    // treeFont reads back in QFont's string form, so fromString parses it for the family and size
    // checks.
    ASSERT_TRUE(now.fromString(QString::fromStdString(form.read("treeFont"))));
    EXPECT_EQ(now.family(), chosen.family());
    EXPECT_EQ(now.pointSize(), 17);
    EXPECT_EQ(shownFirst[1], before) << "a cancelled dialog left the font as it was";
}

// The page's window must be active before the click, or focus could not move within it. The focus
// then has up to 20 seconds to arrive at BUTTON_Clearfocus.
TEST_F(ReeldeskControl, TheSliderHandsItsFocusOn) {
    Recorder recorder(playingArchive(1, 320, 240, 1), 1);
    FormPage form(recorder.port());
    ASSERT_TRUE(form.opened());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.page().window(), 20000));
    ASSERT_EQ(form.click("sliderfocus"), S_OK);
    EXPECT_TRUE(form.waitFor([&] { return form.read("focus") == "BUTTON_Clearfocus"; }, 20000))
        << form.read("focus");
}

// Two cameras, three minutes each. cache reads as "filled,total": before anything plays it is
// "0,100".
TEST_F(ReeldeskControl, CacheBarFollowsThePanesCache) {
    Recorder recorder(playingArchive(2, 320, 240, 3), 2);
    FormPage form(recorder.port());
    ASSERT_TRUE(form.opened());
    EXPECT_EQ(form.read("cache"), "0,100");
    ASSERT_TRUE(form.waitFor([&] { return !form.read("dates").empty(); }));
    playCamerasOneAndTwo(form);
    // An ASSERT failing inside playCamerasOneAndTwo only leaves that helper, so the test checks
    // for a fatal failure and stops here itself.
    if (HasFatalFailure()) return;
    // 20 frame slots; the panes keep some of them filled while they play.
    ASSERT_TRUE(form.waitFor([&] {
        const std::string c = form.read("cache");
        return field(c, 1) == 20 && field(c, 0) > 0;
    })) << form.read("cache");
    EXPECT_LE(field(form.read("cache"), 0), 20);
}

// Opens the zoom chooser and twice lets 1.2 seconds pass before moving the pointer over a part of
// it. Each time, zoomLeft (its milliseconds left) must be back above 2900, which shows the
// countdown of about three seconds restarted. Left alone after that, the chooser closes and
// zoomLeft reads -1.
TEST_F(ReeldeskControl, ThePointerKeepsTheZoomChooserOpen) {
    Recorder recorder(playingArchive(1, 320, 240, 1), 1);
    FormPage form(recorder.port());
    ASSERT_TRUE(form.opened());
    ASSERT_EQ(form.click("zoom"), S_OK);
    ASSERT_EQ(form.read("zoomOpen"), "1");
    for (const char* over : {"panel", "1x"}) {
        SCOPED_TRACE(over);
        // Let a second of the three go by, then move the pointer: the three seconds start again.
        form.waitFor([] { return false; }, 1200);
        ASSERT_EQ(form.read("zoomOpen"), "1");
        ASSERT_EQ(form.click("zoommove", over), S_OK);
        EXPECT_GT(form.readInt("zoomLeft"), 2900);
    }
    // Left alone, it closes by itself.
    EXPECT_TRUE(form.waitFor([&] { return form.read("zoomOpen") == "0"; }, 30000));
    EXPECT_EQ(form.readInt("zoomLeft"), -1);
}

// Each click on split advances the panes 1 → 4 → 16 → 1. The first three fields of sliderRow must
// sit 20 less than at one pane for 4 and 16 panes, and equal again at 1.
TEST_F(ReeldeskControl, SplitMovesTheSliderRowAndTheStripFollowsItsAnchor) {
    Recorder recorder(playingArchive(1, 320, 240, 1), 1);
    FormPage form(recorder.port());
    ASSERT_TRUE(form.opened());
    ASSERT_EQ(form.readInt("split"), 1);
    const std::string one = form.read("sliderRow");
    // 1 -> 4 moves the row up 20 pixels, 4 -> 16 keeps it, 16 -> 1 moves it back.
    const struct {
        int split;
        int dy;
    } steps[] = {{4, -20}, {16, -20}, {1, 0}, {4, -20}};
    for (const auto& s : steps) {
        ASSERT_EQ(form.click("split"), S_OK);
        ASSERT_EQ(form.readInt("split"), s.split);
        const std::string row = form.read("sliderRow");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(field(row, i), field(one, i) + s.dy) << s.split << " panes, item " << i;
    }

    // The strip spans the form; Image3 at most 32 wide; the texts sit at fixed offsets from Image2.
    ASSERT_EQ(form.click("resize", "900,700"), S_OK);
    const std::string strip = form.read("strip");
    EXPECT_EQ(field(strip, 0), 900);
    EXPECT_EQ(field(strip, 1), 32);
    const int anchor = field(strip, 6);
    EXPECT_EQ(field(strip, 2), anchor + 16);
    EXPECT_EQ(field(strip, 3), anchor + 64);
    EXPECT_EQ(field(strip, 4), anchor + 166);
    EXPECT_EQ(field(strip, 5), anchor + 230);
}

}  // namespace
