// The grid editors as the setup form meets them: registered from zone_editor.so into a scratch
// registry, created by ProgID in the page host with their text properties set as page
// parameters, edited with the mouse offscreen, and seen through the window's pixels.
#include "controls/zones/zone_editor.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QImage>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/zones/memory_bitmap.h"
#include "controls/zones/zone_editor_typelib.h"
#include "platform/com/ole_interfaces.h"
#include "platform/com/tests/control_registration.h"
#include "platform/window/event_pump.h"
#include "platform/window/window.h"
#include "tools/pagehost/page_host.h"

namespace {

// The AppID GUID that registration writes and unregistration removes.
constexpr const char* kAppId = "{B62C16B8-3DF9-42C9-AA4B-673A323BA281}";
// Pure red with no alpha, compared against pixels passed through rgb().
constexpr QRgb kRed = 0xFF0000;

// Gives each test its own registry directory under SUITE_TEST_SCRATCH, or /tmp when that is unset.
// The directory is wiped first and NVR_REGISTRY_DIR is pointed at it, so keys from a previous run
// or another test cannot show. It must run before anything registers.
void useScratchRegistry() {
    const char* scratch = getenv("SUITE_TEST_SCRATCH");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = std::string(scratch ? scratch : "/tmp/zone-editor-test") +
                            "/registry-" + info->test_suite_name() + "-" + info->name();
    std::filesystem::remove_all(dir);
    setenv("NVR_REGISTRY_DIR", dir.c_str(), 1);
}

// Takes ownership of the BSTR and frees it after converting it, so pass only strings the caller
// owns, such as getter outputs.
std::string text(BSTR bstr) {
    std::string utf8 = nvr::bstrToUtf8(bstr);
    SysFreeString(bstr);
    return utf8;
}

// Loads the library by path and calls its exported entry points directly. The checks cover both
// control classes, the two AppID keys and the type library key, and then confirm that
// unregistering removes each of them.
TEST(ZoneEditorRegistration, WritesBothClassesAndTheAppIdAndRemovesThem) {
    useScratchRegistry();
    nvr::testing::ServerLibrary server(ZONE_EDITOR_PATH);
    ASSERT_NE(server.handle, nullptr) << dlerror();
    ASSERT_EQ(server.call("DllRegisterServer"), S_OK);
    nvr::testing::expectControlRegistration("zone_editor.motionsetup.1", CLSID_motionsetup,
                                            "Cmotionsetup", LIBID_zone_editor, ZONE_EDITOR_PATH,
                                            kAppId);
    nvr::testing::expectControlRegistration("zone_editor.recordmodesetup.1", CLSID_recordmodesetup,
                                            "Crecordmodesetup", LIBID_zone_editor, ZONE_EDITOR_PATH,
                                            kAppId);
    EXPECT_EQ(nvr::testing::classesRootValue(std::string("AppID\\") + kAppId, nullptr),
              "zone_editor");
    EXPECT_EQ(nvr::testing::classesRootValue("AppID\\zone_editor.DLL", "AppID"), kAppId);
    EXPECT_EQ(nvr::testing::classesRootValue(
                  "TypeLib\\" + nvr::guidToString(LIBID_zone_editor) + "\\1.0", nullptr),
              "zone_editor 1.0 型別程式庫");

    ASSERT_EQ(server.call("DllUnregisterServer"), S_OK);
    nvr::testing::expectNoControlRegistration("zone_editor.motionsetup.1", CLSID_motionsetup,
                                              "Cmotionsetup", LIBID_zone_editor, ZONE_EDITOR_PATH);
    nvr::testing::expectNoControlRegistration("zone_editor.recordmodesetup.1",
                                              CLSID_recordmodesetup, "Crecordmodesetup",
                                              LIBID_zone_editor, ZONE_EDITOR_PATH);
    EXPECT_FALSE(nvr::testing::classesRootKeyExists(std::string("AppID\\") + kAppId));
    EXPECT_FALSE(nvr::testing::classesRootKeyExists("AppID\\zone_editor.DLL"));
    // Only this server's AppID entries go; the shared AppID key itself stays.
    EXPECT_TRUE(nvr::testing::classesRootKeyExists("AppID"));
}

// validateTypeInfo returns a list of problems, so an empty list means the table is consistent.
// BackColor, BackStyle and HWND use the standard stock DISPIDs -501, -502 and -515.
TEST(ZoneEditorTypeLib, TablesAreConsistentAndCarryTheDispids) {
    for (const nvr::TypeInfo* info :
         {&zone_editor::imotionsetupInfo(), &zone_editor::irecordmodesetupInfo()})
        EXPECT_TRUE(nvr::validateTypeInfo(*info).empty()) << info->name;
    struct Case {
        const nvr::TypeInfo* info;
        const char* name;
        DISPID id;
    };
    const Case cases[] = {
        {&zone_editor::imotionsetupInfo(), "BackColor", -501},
        {&zone_editor::imotionsetupInfo(), "BackStyle", -502},
        {&zone_editor::imotionsetupInfo(), "HWND", -515},
        {&zone_editor::imotionsetupInfo(), "SetMode", 1},
        {&zone_editor::imotionsetupInfo(), "xflags", 2},
        {&zone_editor::imotionsetupInfo(), "SetCord", 3},
        {&zone_editor::imotionsetupInfo(), "SetAllFlag", 4},
        {&zone_editor::imotionsetupInfo(), "SetPicture", 5},
        {&zone_editor::irecordmodesetupInfo(), "SetMode", 1},
        {&zone_editor::irecordmodesetupInfo(), "weekhours", 2},
    };
    for (const Case& c : cases) {
        const nvr::MemberInfo* member = c.info->findAny(c.name);
        ASSERT_NE(member, nullptr) << c.name;
        EXPECT_EQ(member->dispid, c.id) << c.name;
    }
    // Looks members up by DISPID and invoke kind to check their help strings.
    EXPECT_EQ(zone_editor::imotionsetupInfo().find(2, INVOKE_PROPERTYGET)->help, "屬性 xflags");
    EXPECT_EQ(zone_editor::imotionsetupInfo().find(5, INVOKE_FUNC)->help, "method SetPicture");
    // Neither event interface declares any member.
    EXPECT_EQ(zone_editor::motionsetupEventsInfo().members.size(), 0u);
    EXPECT_EQ(zone_editor::recordmodesetupEventsInfo().members.size(), 0u);
}

// An event sink that counts every call, whatever its DISPID: the editors raise no events.
class CountingSink : public nvr::ComObject<CountingSink, nvr::DispatchWithoutTypeInfo<IDispatch>> {
public:
    // iid is the event interface this sink answers for, in addition to what the base class
    // answers.
    explicit CountingSink(const IID& iid) : iid_(iid) {}
    // Hands out the sink's IDispatch with an added reference only for the events IID given at
    // creation.
    HRESULT queryExtra(REFIID riid, void** ppv) {
        if (riid != iid_) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    // Counts every call whatever its DISPID or arguments, so any raised event makes calls
    // non-zero.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        ++calls;
        return S_OK;
    }
    // Atomic, so a read in the test body also covers calls made on other threads.
    std::atomic<int> calls{0};

private:
    IID iid_;
};

// One editor on a page of the page host, with its parameters, and a counting sink advised.
class EditorPage : public ::testing::Test {
protected:
    // Works in this order: a scratch registry, the library registered into it, a page host at a
    // local URL opening the ProgID with params as page parameters, the page shown, then the sink
    // created and advised. The widget and its window handle are fetched last, and pumping events
    // lets the first paint happen before the test looks.
    void open(const char* progId, const IID& events,
              const std::vector<std::pair<std::string, std::string>>& params, int width,
              int height) {
        useScratchRegistry();
        std::string error;
        ASSERT_EQ(nvr::registerServerLibrary(ZONE_EDITOR_PATH, false, &error), S_OK) << error;
        host_ = std::make_unique<nvr::PageHost>("http://127.0.0.1/setup.html");
        std::string failed;
        ASSERT_EQ(host_->open(progId, params, width, height, &failed), S_OK) << failed;
        host_->show();
        ASSERT_EQ(CountingSink::create(sink_, events), S_OK);
        ASSERT_EQ(host_->control().advise(static_cast<IDispatch*>(sink_.get()), events), S_OK);
        widget_ = host_->control().widget();
        ASSERT_NE(widget_, nullptr);
        hwnd_ = nvr::windowFromWidget(widget_);
        ASSERT_NE(hwnd_, 0u);
        nvr::pumpEvents(30);
    }
    // Closes the control before the host is destroyed; host_ is null when open never got that far.
    void TearDown() override {
        if (host_) host_->control().close();
        host_.reset();
    }

    // Pumps events first so pending paints reach the widget before it is grabbed.
    QImage shot() {
        nvr::pumpEvents(20);
        return widget_->grab().toImage();
    }
    // Drops the alpha byte so pixels compare against 0xRRGGBB constants.
    static QRgb rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

    // Mouse input through Qt, as the screen gives it. QTest takes the point (0, 0) for "the
    // widget's centre", so a gesture at (0, 0) goes to the window as its messages instead.
    void click(QPoint at) {
        // lParam 0 puts the press and release at (0, 0).
        if (at.isNull()) {
            SendMessage(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, 0);
            SendMessage(hwnd_, WM_LBUTTONUP, 0, 0);
        } else {
            QTest::mouseClick(widget_, Qt::LeftButton, {}, at);
        }
    }
    void drag(QPoint from, QPoint to) {
        if (from.isNull()) {
            SendMessage(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, 0);
            // The move and release carry the target point; the press stays at (0, 0).
            SendMessage(hwnd_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x(), to.y()));
            SendMessage(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(to.x(), to.y()));
            return;
        }
        QTest::mousePress(widget_, Qt::LeftButton, {}, from);
        QTest::mouseMove(widget_, to);
        QTest::mouseRelease(widget_, Qt::LeftButton, {}, to);
    }

    std::unique_ptr<nvr::PageHost> host_;
    nvr::ComPtr<CountingSink> sink_;
    QWidget* widget_ = nullptr;
    HWND hwnd_ = 0;
};

// ---- the motion grid editor ----

std::string zeros(int n) { return std::string(n, '0'); }

// The mask with the given cells set.
std::string maskOf(const std::vector<std::pair<int, int>>& cells) {
    // 30 rows of 5 bytes. column / 8 picks the byte and 0x80 >> column % 8 the bit, so (30, 20)
    // sets bit 0x02 of byte 3 in row 20. The %02X format gives the upper-case text the grid
    // returns.
    unsigned bytes[30][5] = {};
    for (auto [column, row] : cells) bytes[row][column / 8] |= 0x80u >> (column % 8);
    std::string mask;
    char pair[3];
    for (auto& row : bytes)
        for (unsigned byte : row) {
            snprintf(pair, sizeof pair, "%02X", byte);
            mask += pair;
        }
    return mask;
}

// Lists cells column by column; maskOf does not depend on the order.
std::vector<std::pair<int, int>> block(int firstColumn, int firstRow, int lastColumn, int lastRow) {
    std::vector<std::pair<int, int>> cells;
    for (int c = firstColumn; c <= lastColumn; ++c)
        for (int r = firstRow; r <= lastRow; ++r) cells.emplace_back(c, r);
    return cells;
}

// A picture with a different colour at every pixel and no pure red anywhere.
QRgb pictureColour(int x, int y) { return (x * 255 / 319) << 16 | 0x8000 | (y * 255 / 239); }

class MotionEditor : public EditorPage {
protected:
    // The page parameters set cell (0, 0) and mode 1. 320 by 240 pixels is 40 by 30 cells of 8
    // pixels.
    void SetUp() override {
        open("zone_editor.motionsetup", DIID__ImotionsetupEvents,
             {{"xflags", "80" + zeros(298)}, {"SetMode", "1"}}, 320, 240);
        editor_ = host_->control().as<Imotionsetup>();
        ASSERT_TRUE(editor_);
    }
    std::string xflags() {
        BSTR value = nullptr;
        EXPECT_EQ(editor_->get_xflags(&value), S_OK);
        return text(value);
    }
    void setXflags(const std::string& mask) {
        nvr::Bstr value(mask);
        EXPECT_EQ(editor_->put_xflags(value.get()), S_OK);
    }

    nvr::ComPtr<Imotionsetup> editor_;
};

// Checks the grid's text both through the typed interface and through IDispatch by name.
TEST_F(MotionEditor, PageParametersReachTheGridAndTheTextPropertyRoundTrips) {
    EXPECT_EQ(xflags(), "80" + zeros(298));
    nvr::Variant value;
    ASSERT_EQ(nvr::getProperty(host_->control().dispatch(), "xflags", &value), S_OK);
    EXPECT_EQ(nvr::bstrToUtf8(value.bstrVal), "80" + zeros(298));
    // Lower case goes in, upper case comes out; the last cell is bit 0 of the last byte.
    ASSERT_EQ(nvr::putProperty(host_->control().dispatch(), "xflags", zeros(296) + "a0b1"), S_OK);
    // In the last byte, B1 has bit 0 set, so the last cell (39, 29) is on.
    EXPECT_EQ(xflags(), zeros(296) + "A0B1");
    setXflags(zeros(299) + "1");
    EXPECT_EQ(xflags(), zeros(299) + "1");
    EXPECT_EQ(editor_->SetAllFlag(1), S_OK);
    EXPECT_EQ(xflags(), std::string(300, 'F'));

    // Stock properties are kept; HWND is the control window; null outputs are refused.
    OLE_COLOR colour = 1;
    // Starting values that differ from the expected results, so each getter must actually write
    // its output.
    LONG style = 1, window = 0;
    EXPECT_EQ(editor_->put_BackColor(0x123456), S_OK);
    EXPECT_EQ(editor_->get_BackColor(&colour), S_OK);
    EXPECT_EQ(colour, 0x123456u);
    EXPECT_EQ(editor_->put_BackStyle(3), S_OK);
    EXPECT_EQ(editor_->get_BackStyle(&style), S_OK);
    EXPECT_EQ(style, 3);
    EXPECT_EQ(editor_->get_HWND(&window), S_OK);
    EXPECT_EQ(static_cast<HWND>(window), hwnd_);
    EXPECT_EQ(editor_->get_BackColor(nullptr), E_POINTER);
    EXPECT_EQ(editor_->get_BackStyle(nullptr), E_POINTER);
    EXPECT_EQ(editor_->get_HWND(nullptr), E_POINTER);
    EXPECT_EQ(editor_->get_xflags(nullptr), E_POINTER);
}

// Option 1 is the untrusted-caller option. It is the only one supported and none is enabled at
// first; asking for options 1 and 2 together fails, while option 1 alone succeeds.
TEST_F(MotionEditor, AnswersTheWholeInterfaceTableAndSafeForUntrustedCallersOnly) {
    nvr::testing::expectControlInterfaceTable(host_->control().unknown(), IID_Imotionsetup);
    auto safety = host_->control().as<IObjectSafety>();
    DWORD supported = 0, enabled = 9;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 1u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), E_FAIL);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 1), S_OK);
    // The default source interface must be the events interface the sink was advised on.
    GUID source{};
    EXPECT_EQ(host_->control().as<IProvideClassInfo2>()->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID,
                                                                 &source),
              S_OK);
    EXPECT_EQ(source, DIID__ImotionsetupEvents);
}

// The drag cases in order, each starting from the grid the previous one left, with the grid
// read back after every step.
TEST_F(MotionEditor, MouseDragsPaintTheCellsTheRectangleTouches) {
    editor_->SetAllFlag(0);
    click(QPoint(0, 0));
    EXPECT_EQ(xflags(), "80" + zeros(298)) << "a click at (0, 0) sets cell (0, 0)";

    editor_->SetAllFlag(0);
    // 20 / 8 = 2 and 9 / 8 = 1, so the rectangle covers columns 0 to 2 and rows 0 to 1.
    drag(QPoint(5, 5), QPoint(20, 9));
    EXPECT_EQ(xflags(), maskOf(block(0, 0, 2, 1))) << "columns 0 to 2, rows 0 and 1";

    // Moving back toward the start clears what the rectangle no longer covers, back to the
    // state before the drag (which held the block above and cell (30, 20)).
    setXflags(maskOf({{30, 20}, {0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
    // The press alone paints its own cell: 100 / 8 = 12 and 60 / 8 = 7.
    QTest::mousePress(widget_, Qt::LeftButton, {}, QPoint(100, 60));
    EXPECT_EQ(xflags(),
              maskOf({{30, 20}, {0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {12, 7}}));
    // 300 / 8 = 37 and 200 / 8 = 25, so cells 12 to 37 by 7 to 25 are set; (30, 20) lies inside
    // them.
    QTest::mouseMove(widget_, QPoint(300, 200));
    auto big = block(12, 7, 37, 25);
    big.insert(big.end(), {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}});
    EXPECT_EQ(xflags(), maskOf(big));
    // 90 / 8 = 11 and 50 / 8 = 6, and the base puts (30, 20) back.
    QTest::mouseMove(widget_, QPoint(90, 50));
    auto small = block(11, 6, 12, 7);
    small.insert(small.end(), {{30, 20}, {0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}});
    EXPECT_EQ(xflags(), maskOf(small));
    QTest::mouseRelease(widget_, Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_EQ(xflags(), maskOf(small)) << "the release position is not painted";

    // A move without the left button down paints nothing.
    QTest::mouseMove(widget_, QPoint(200, 200));
    EXPECT_EQ(xflags(), maskOf(small));

    // Mode 0 clears.
    editor_->SetAllFlag(1);
    editor_->SetMode(0);
    // Columns 0 to 1 and rows 0 to 1 are cleared, so the first byte of rows 0 and 1 (digits 0 and
    // 10) loses bits 7 and 6 and reads 3F.
    drag(QPoint(0, 0), QPoint(15, 15));
    std::string mask(300, 'F');
    mask.replace(0, 2, "3F");
    mask.replace(10, 2, "3F");
    EXPECT_EQ(xflags(), mask);
    EXPECT_EQ(sink_->calls, 0) << "the editor raises no events";
}

// The setup form disables both editors until a configuration is loaded: a disabled control
// window takes no mouse input, and editing works again once it is enabled.
TEST_F(MotionEditor, ADisabledEditorTakesNoMouseInput) {
    editor_->SetAllFlag(0);
    // Disabling the widget also disables its window, so the messages QTest sends never reach the
    // editor.
    widget_->setEnabled(false);
    drag(QPoint(5, 5), QPoint(100, 100));
    EXPECT_EQ(xflags(), zeros(300));
    widget_->setEnabled(true);
    drag(QPoint(5, 5), QPoint(20, 9));
    EXPECT_EQ(xflags(), maskOf(block(0, 0, 2, 1)));
}

TEST_F(MotionEditor, AReleaseNeverSeenLeavesTheLastRectangleAndTheNextPressStartsAfresh) {
    editor_->SetAllFlag(0);
    // The window sees the press and the moves, not the release (it happened outside).
    SendMessage(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    SendMessage(hwnd_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(12, 4));
    EXPECT_EQ(xflags(), maskOf({{0, 0}, {1, 0}}));
    // A new drag keeps those cells: its base is the grid as it stands.
    SendMessage(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 100));
    SendMessage(hwnd_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(4, 108));
    SendMessage(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(4, 108));
    EXPECT_EQ(xflags(), maskOf({{0, 0}, {1, 0}, {0, 12}, {0, 13}}));
    // Far-apart positions and positions left of or above the grid stay inside it.
    editor_->SetAllFlag(0);
    // -32768 / 8 = -4096 lies outside the grid, so the press paints nothing.
    SendMessage(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-32768, -32768));
    EXPECT_EQ(xflags(), zeros(300));
    // Positions far outside the grid on both sides are clipped to all 40 columns and 30 rows.
    SendMessage(hwnd_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(32767, 32767));
    SendMessage(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(32767, 32767));
    EXPECT_EQ(xflags(), std::string(300, 'F'));
    // SetCord moves the origin until the next repaint sets it back to the window's corner.
    editor_->SetAllFlag(0);
    // Lets any pending repaint run first; otherwise it could reset the origin right after SetCord.
    nvr::pumpEvents(20);
    editor_->SetCord(16, 8);
    // With the origin at (16, 8), this point falls in cell (0, 0).
    SendMessage(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(16, 8));
    SendMessage(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(16, 8));
    EXPECT_EQ(xflags(), "80" + zeros(298));
}

TEST_F(MotionEditor, DrawsRedCrossesOverThePictureHandedIn) {
    // (100, 100) is in cell (12, 12), which is clear, and (4, 4) is the centre of cell (0, 0).
    EXPECT_EQ(rgb(shot(), 100, 100), 0x000000u) << "a new editor shows a black picture";
    EXPECT_EQ(rgb(shot(), 4, 4), kRed) << "the cross of the cell set by the page";

    zones::MemoryBitmap picture(320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) picture.setPixel(x, y, pictureColour(x, y));
    const std::vector<std::pair<int, int>> set = {{0, 0}, {17, 11}, {39, 29}, {5, 20}, {6, 20}};
    setXflags(maskOf(set));
    // The picture is handed over as its device context handle, cast to LONG.
    EXPECT_EQ(editor_->SetPicture(static_cast<LONG>(picture.dc())), S_OK);
    // A set cell shows red at its centre (8c + 4, 8r + 4), where the cross's diagonals meet. Three
    // pixels above the centre lies off both diagonals, so the picture must show there.
    const auto expectGrid = [&](const QImage& image, const std::vector<std::pair<int, int>>& on) {
        for (int c = 0; c < 40; ++c)
            for (int r = 0; r < 30; ++r) {
                const bool isSet = std::find(on.begin(), on.end(), std::pair(c, r)) != on.end();
                const int x = 8 * c + 4, y = 8 * r + 4;
                EXPECT_EQ(rgb(image, x, y), isSet ? kRed : pictureColour(x, y))
                    << "centre of cell " << c << "," << r;
                // Off both diagonals: the picture shows through (no grid lines).
                EXPECT_EQ(rgb(image, x, y - 3), pictureColour(x, y - 3))
                    << "cell " << c << "," << r;
            }
    };
    expectGrid(shot(), set);
    // The container's request to draw gives the same picture into its own device context.
    zones::MemoryBitmap target(320, 240);
    const RECT bounds{0, 0, 320, 240};
    ASSERT_EQ(host_->control().as<IViewObject>()->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, 0,
                                                       target.dc(), &bounds, nullptr, nullptr, 0),
              S_OK);
    QImage drawn(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const COLORREF c = GetPixel(target.dc(), x, y);
            drawn.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    expectGrid(drawn, set);

    // An unknown handle leaves the picture; clearing the grid takes the crosses away.
    EXPECT_EQ(editor_->SetPicture(0x7FFF1234), S_OK);
    EXPECT_EQ(editor_->SetAllFlag(0), S_OK);
    expectGrid(shot(), {});
}

// ---- the week schedule editor ----

class WeekEditor : public EditorPage {
protected:
    // 408 by 86 pixels: 24 hour columns of 17 pixels each.
    void SetUp() override {
        open("zone_editor.recordmodesetup", DIID__IrecordmodesetupEvents, {}, 408, 86);
        editor_ = host_->control().as<Irecordmodesetup>();
        ASSERT_TRUE(editor_);
    }
    std::string weekhours() {
        BSTR value = nullptr;
        EXPECT_EQ(editor_->get_weekhours(&value), S_OK);
        return text(value);
    }
    static QRgb colourOf(char mark) {
        // Maps each mark to the colour its bar is drawn in; any other character gets the third
        // colour.
        return mark == 'O' ? 0xFE870F : mark == '*' ? 0x55BE56 : 0x595959;
    }
    // Hour h of day d is sampled at (17h + 8, 13d + 4) inside its bar and 6 pixels lower in the
    // grey gap; the last day has no gap below it.
    void expectBars(const QImage& image, const std::string& schedule) {
        for (int d = 0; d < 7; ++d)
            for (int h = 0; h < 24; ++h) {
                EXPECT_EQ(rgb(image, 17 * h + 8, 13 * d + 4), colourOf(schedule[24 * d + h]))
                    << "bar of day " << d << " hour " << h;
                if (d < 6) {
                    EXPECT_EQ(rgb(image, 17 * h + 8, 13 * d + 10), 0xC8C8C8u)
                        << "gap under day " << d << " hour " << h;
                }
            }
    }

    nvr::ComPtr<Irecordmodesetup> editor_;
};

TEST_F(WeekEditor, NewEditorIsNoRecordingDrawnAsDarkGreyBarsOnGrey) {
    EXPECT_EQ(weekhours(), std::string(168, 'X'));
    expectBars(shot(), std::string(168, 'X'));
    EXPECT_EQ(editor_->get_weekhours(nullptr), E_POINTER);
}

TEST_F(WeekEditor, AnswersTheWholeInterfaceTableAndSafeForUntrustedCallersOnly) {
    nvr::testing::expectControlInterfaceTable(host_->control().unknown(), IID_Irecordmodesetup);
    auto safety = host_->control().as<IObjectSafety>();
    DWORD supported = 0, enabled = 9;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 1u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 2, 2), E_FAIL);
    GUID source{};
    EXPECT_EQ(host_->control().as<IProvideClassInfo2>()->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID,
                                                                 &source),
              S_OK);
    EXPECT_EQ(source, DIID__IrecordmodesetupEvents);
}

TEST_F(WeekEditor, TextPropertyRoundTripsAndDrawsDayByDay) {
    std::string schedule;
    // Shifting the pattern by one each day gives every day a different schedule, so a mix-up of
    // days shows.
    for (int i = 0; i < 168; ++i) schedule += "O*X"[(i / 24 + i % 24) % 3];
    ASSERT_EQ(nvr::putProperty(host_->control().dispatch(), "weekhours", schedule), S_OK);
    EXPECT_EQ(weekhours(), schedule);
    // Forces a full repaint so the shot shows the new schedule.
    InvalidateRect(hwnd_, nullptr, TRUE);
    expectBars(shot(), schedule);
}

TEST_F(WeekEditor, MouseDragsPaintTheModesMark) {
    std::string expected(168, 'X');
    // Mode 1 paints '*'.
    editor_->SetMode(1);
    click(QPoint(0, 0));
    expected[0] = '*';
    EXPECT_EQ(weekhours(), expected);

    // A press in the gap between two rows paints nothing; the next move paints from it.
    QTest::mousePress(widget_, Qt::LeftButton, {}, QPoint(0, 10));
    EXPECT_EQ(weekhours(), expected);
    // The span runs from hour 0 to 40 / 17 = 2 on day 0.
    QTest::mouseMove(widget_, QPoint(40, 10));
    expected.replace(0, 3, "***");
    EXPECT_EQ(weekhours(), expected);
    QTest::mouseRelease(widget_, Qt::LeftButton, {}, QPoint(40, 10));

    editor_->SetMode(3);  // ignored: still '*'
    // Hour 85 / 17 = 5 of day 26 / 13 = 2.
    click(QPoint(17 * 5, 13 * 2));
    expected[24 * 2 + 5] = '*';
    EXPECT_EQ(weekhours(), expected);

    // Mode 2 paints 'X', which these hours already hold.
    editor_->SetMode(2);
    drag(QPoint(17 * 20 + 3, 13 * 5 + 12), QPoint(17 * 21, 13 * 6));  // bands touching rows 5, 6
    EXPECT_EQ(weekhours(), expected) << "'X' over 'X' changes nothing";
    // Mode 0 paints 'O'. Hours 343 / 17 = 20 to 357 / 17 = 21 are painted on days 5 and 6.
    editor_->SetMode(0);
    drag(QPoint(17 * 20 + 3, 13 * 5 + 12), QPoint(17 * 21, 13 * 6));
    for (int d : {5, 6})
        for (int h : {20, 21}) expected[24 * d + h] = 'O';
    EXPECT_EQ(weekhours(), expected);
    expectBars(shot(), expected);

    // The window's far corner covers every hour of every day.
    drag(QPoint(0, 0), QPoint(407, 85));
    EXPECT_EQ(weekhours(), std::string(168, 'O'));
    expectBars(shot(), std::string(168, 'O'));
    EXPECT_EQ(sink_->calls, 0) << "the editor raises no events";
}

}  // namespace
