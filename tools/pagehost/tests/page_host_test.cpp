// The page host: hosting a control in-process (site, parameters, browser services, quit), and the
// pagehost program's --register / --unregister and headless page runs.
#include "tools/pagehost/page_host.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <filesystem>
#include <string>

#include "platform/com/example/sample_control.h"
#include "platform/registry/registry.h"

namespace {

// Each test gets a fresh directory named after it, emptied on every run. NVR_REGISTRY_DIR points
// registration there, so tests do not share registry state. SUITE_TEST_SCRATCH moves the base
// directory.
std::string scratch() {
    const char* s = getenv("SUITE_TEST_SCRATCH");
    std::string base = s ? s : std::filesystem::temp_directory_path().string() + "/pagehost-test";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = base + "/" + info->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    setenv("NVR_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
    return dir;
}

QApplication& app() {
    // Qt requires argc and argv to outlive the application, hence statics. The application is
    // created on first use and never deleted, so every test in the process shares it.
    static int argc = 1;
    static char name[] = "pagehost_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

int run(const std::string& command) {
    // Returns the shell's exit code, or -1 when the command ended without exiting normally, such
    // as through a signal.
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool sampleRegistered() {
    // The sample server counts as registered while the InprocServer32 key of its class ID has a
    // default string value.
    return nvr::RegistryKey(nvr::Hive::ClassesRoot,
                            "CLSID\\{6B0F5A2C-3C1D-4E8B-9A57-1D2C3B4A5F60}\\InprocServer32")
        .getString()
        .has_value();
}

template <class W>
bool shown(nvr::PageHost& host) {
    // Looks only at the first child of type W; having no such widget counts as not shown.
    W* w = host.window()->findChild<W*>();
    return w && w->isVisible();
}

}  // namespace

TEST(PageHost, RegistersAndUnregistersAServerLibrary) {
    scratch();
    std::string error;
    // A path that cannot be loaded gives CO_E_DLLNOTFOUND, and the error text names that path.
    EXPECT_EQ(nvr::registerServerLibrary("/nonexistent/lib.so", false, &error), CO_E_DLLNOTFOUND);
    EXPECT_NE(error.find("/nonexistent/lib.so"), std::string::npos);
    ASSERT_EQ(nvr::registerServerLibrary(SAMPLE_SERVER_PATH, false), S_OK);
    EXPECT_TRUE(sampleRegistered());
    ASSERT_EQ(nvr::registerServerLibrary(SAMPLE_SERVER_PATH, true), S_OK);
    EXPECT_FALSE(sampleRegistered());
}

TEST(PageHost, HostsTheControlWithPageAddressParametersAndBrowser) {
    scratch();
    app();
    ASSERT_EQ(nvr::registerServerLibrary(SAMPLE_SERVER_PATH, false), S_OK);
    nvr::PageHost host("http://127.0.0.1:8081/playback.html");
    int quits = 0;
    host.setQuitHandler([&] { ++quits; });
    std::string failed;
    // Value is accepted and Oops is refused, so opening stops with that name in failed; the second
    // open below then succeeds on the same host.
    EXPECT_EQ(host.open("nvrsample.sample", {{"Value", "65280"}, {"Oops", "1"}}, 80, 60, &failed),
              DISP_E_UNKNOWNNAME);
    EXPECT_EQ(failed, "Oops");
    ASSERT_EQ(host.open("nvrsample.sample", {{"Value", "65280"}, {"Caption", "page"}}, 80, 60),
              S_OK);
    host.show();

    auto sample = host.control().as<Isample>();
    ASSERT_TRUE(sample);
    nvr::Bstr address;
    ASSERT_EQ(sample->get_PageAddress(address.out()), S_OK);
    EXPECT_EQ(address.utf8(), "http://127.0.0.1:8081/playback.html");
    nvr::Bstr caption;
    ASSERT_EQ(sample->get_Caption(caption.out()), S_OK);
    EXPECT_EQ(caption.utf8(), "page");

    // The control shows in the page area at its size.
    QWidget* w = host.control().widget();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), host.page());
    EXPECT_EQ(w->size(), QSize(80, 60));
    QImage shot = host.grab();
    // The point 40,30 is the centre of the 80x60 control, mapped into window coordinates so it
    // indexes the grabbed image.
    QPoint inside = w->mapTo(host.window(), QPoint(40, 30));
    EXPECT_EQ(shot.pixelColor(inside), QColor(0, 255, 0));

    // The browser service: window handle, bars, full screen.
    IWebBrowser2* browser = host.browser();
    SHANDLE_PTR hwnd = 0;
    EXPECT_EQ(browser->get_HWND(&hwnd), S_OK);
    EXPECT_EQ(static_cast<HWND>(hwnd), host.hwnd());
    EXPECT_EQ(nvr::windowWidget(static_cast<HWND>(hwnd)), host.window());
    EXPECT_TRUE(shown<QMenuBar>(host) && shown<QToolBar>(host) && shown<QLineEdit>(host) &&
                shown<QStatusBar>(host));

    // The test expects BrowserMode(1) to reach put_FullScreen through the site's browser service
    // and, because the call comes from the GUI thread, to take effect at once.
    EXPECT_EQ(sample->BrowserMode(1), S_OK);
    VARIANT_BOOL full = 0;
    browser->get_FullScreen(&full);
    EXPECT_EQ(full, VARIANT_TRUE);
    EXPECT_TRUE(host.window()->isFullScreen());
    EXPECT_FALSE(shown<QMenuBar>(host) || shown<QToolBar>(host) || shown<QLineEdit>(host) ||
                 shown<QStatusBar>(host));

    EXPECT_EQ(sample->BrowserMode(0), S_OK);
    EXPECT_FALSE(host.window()->isFullScreen());
    VARIANT_BOOL bar = -1;
    browser->get_AddressBar(&bar);
    EXPECT_EQ(bar, VARIANT_FALSE);
    // Leaving full screen does not bring the bars back, since their own flags are now off, as the
    // address bar's shows.
    EXPECT_FALSE(shown<QMenuBar>(host) || shown<QToolBar>(host) || shown<QLineEdit>(host) ||
                 shown<QStatusBar>(host));
    browser->put_StatusBar(VARIANT_TRUE);
    EXPECT_TRUE(shown<QStatusBar>(host));

    // Set from another thread: carried out on the GUI thread without waiting.
    std::thread([&] { browser->put_AddressBar(VARIANT_TRUE); }).join();
    EXPECT_FALSE(shown<QLineEdit>(host));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown<QLineEdit>(host));

    nvr::Bstr location;
    EXPECT_EQ(browser->get_LocationURL(location.out()), S_OK);
    EXPECT_EQ(location.utf8(), "http://127.0.0.1:8081/playback.html");
    // Quit is called on the GUI thread, so the handler has already run by the time it returns.
    EXPECT_EQ(browser->Quit(), S_OK);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(host.quitRequested());
}

TEST(PageHostProgram, RegistersOpensHeadlessAndUnregisters) {
    std::string dir = scratch();
    // The offscreen platform lets the program run without a display, and the registry directory
    // matches the one sampleRegistered reads.
    std::string env = "NVR_REGISTRY_DIR='" + dir + "/registry' QT_QPA_PLATFORM=offscreen ";
    std::string exe = std::string(PAGEHOST_PATH);
    // Exit codes: 1 when an operation fails, 2 for usage errors.
    EXPECT_EQ(run(env + exe + " --register /nonexistent.so 2>/dev/null"), 1);
    EXPECT_EQ(run(env + exe + " --bogus 2>/dev/null"), 2);
    ASSERT_EQ(run(env + exe + " --register " + SAMPLE_SERVER_PATH + " >/dev/null"), 0);
    EXPECT_TRUE(sampleRegistered());

    std::string png = dir + "/page.png";
    ASSERT_EQ(run(env + exe +
                  " --url http://127.0.0.1:1/x --progid nvrsample.sample --width 50 --height 40" +
                  " --offscreen-seconds 0.2 --grab " + png + " Value=255 Caption=hi"),
              0);
    QImage shot(QString::fromStdString(png));
    ASSERT_FALSE(shot.isNull());
    // The page's control is somewhere in the window: find its blue.
    int blue = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == QColor(0, 0, 255)) ++blue;
    // 50 * 40 = 2000 blue pixels means the whole control at its requested size is blue and nothing
    // else in the window is.
    EXPECT_EQ(blue, 50 * 40);

    // An unknown ProgID makes open() fail, so the program exits with 1 before the timer would
    // start.
    EXPECT_EQ(run(env + exe +
                  " --url http://127.0.0.1:1/x --progid no.such.control --offscreen-seconds 0 "
                  "2>/dev/null"),
              1);
    // The sample refuses the text "blue" for Value, so opening fails on that parameter.
    EXPECT_EQ(run(env + exe +
                  " --url http://127.0.0.1:1/x --progid nvrsample.sample --offscreen-seconds 0 "
                  "Value=blue 2>/dev/null"),
              1);

    ASSERT_EQ(run(env + exe + " --unregister " + SAMPLE_SERVER_PATH + " >/dev/null"), 0);
    EXPECT_FALSE(sampleRegistered());
}
