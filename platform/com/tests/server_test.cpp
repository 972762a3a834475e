// In-process servers through the registry: the registration keys (written and removed exactly),
// creation by ProgID and CLSID through the registered library, and hosting a control in a window
// with a client site, properties by name, events and the browser service.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/example/sample_control.h"
#include "platform/com/tests/test_registry_dir.h"
#include "platform/registry/registry.h"

namespace {

using Lines = std::set<std::string>;

// A dump as a set of "KEY path" and "path | name=type:data" lines (order-free comparison).
Lines dumpLines(nvr::Hive hive = nvr::Hive::ClassesRoot) {
    // Each "KEY " line sets the current key, and every other line loses its two-character prefix
    // and is joined to that key, so "KEY A" followed by a value line "@=sz:x" gives "A | @=sz:x".
    // Being a set, the result ignores order and repeats.
    Lines lines;
    std::istringstream in(nvr::dumpHive(hive));
    std::string line, key;
    while (std::getline(in, line)) {
        if (line.rfind("KEY ", 0) == 0) {
            key = line.substr(4);
            lines.insert(line);
        } else {
            lines.insert(key + " | " + line.substr(2));
        }
    }
    return lines;
}

// Loads the sample server and resolves all four exports. The library is never closed, so it stays
// loaded for the rest of the process.
struct Server {
    void* handle = nullptr;
    HRESULT (*reg)() = nullptr;
    HRESULT (*unreg)() = nullptr;
    Server() {
        handle = dlopen(SAMPLE_SERVER_PATH, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
        reg = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllRegisterServer"));
        unreg = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllUnregisterServer"));
        EXPECT_TRUE(reg && unreg);
        EXPECT_NE(dlsym(handle, "DllGetClassObject"), nullptr);
        EXPECT_NE(dlsym(handle, "DllCanUnloadNow"), nullptr);
    }
};

// Registration writes the resolved module path, so expected values must resolve it the same way; a
// path that can't be resolved is kept as given.
std::string realPath(const char* p) {
    char buf[4096];
    return realpath(p, buf) ? buf : p;
}

// The exact lines one registration of the sample server adds to a hive that already has CLSID,
// Interface and TypeLib. The AppID value is present but empty. folder is the module's directory,
// so "/a/b/x.so" gives "/a/b" for HELPDIR.
Lines expectedSampleKeys(const std::string& module) {
    const std::string clsid = "CLSID\\{6B0F5A2C-3C1D-4E8B-9A57-1D2C3B4A5F60}";
    const std::string libid = "{6B0F5A2C-3C1D-4E8B-9A57-1D2C3B4A5F61}";
    const std::string folder = module.substr(0, module.rfind('/'));
    Lines l = {
        "KEY nvrsample.sample.1",
        "nvrsample.sample.1 | @=sz:Csample Object",
        "KEY nvrsample.sample.1\\CLSID",
        "nvrsample.sample.1\\CLSID | @=sz:{6B0F5A2C-3C1D-4E8B-9A57-1D2C3B4A5F60}",
        "KEY nvrsample.sample",
        "nvrsample.sample | @=sz:Csample Object",
        "KEY nvrsample.sample\\CLSID",
        "nvrsample.sample\\CLSID | @=sz:{6B0F5A2C-3C1D-4E8B-9A57-1D2C3B4A5F60}",
        "KEY nvrsample.sample\\CurVer",
        "nvrsample.sample\\CurVer | @=sz:nvrsample.sample.1",
        "KEY " + clsid,
        clsid + " | @=sz:Csample Object",
        clsid + " | AppID=sz:",
        "KEY " + clsid + "\\ProgID",
        clsid + "\\ProgID | @=sz:nvrsample.sample.1",
        "KEY " + clsid + "\\VersionIndependentProgID",
        clsid + "\\VersionIndependentProgID | @=sz:nvrsample.sample",
        "KEY " + clsid + "\\InprocServer32",
        clsid + "\\InprocServer32 | @=sz:" + module,
        clsid + "\\InprocServer32 | ThreadingModel=sz:apartment",
        "KEY " + clsid + "\\Control",
        "KEY " + clsid + "\\ToolboxBitmap32",
        clsid + "\\ToolboxBitmap32 | @=sz:" + module + ", 1",
        "KEY " + clsid + "\\MiscStatus",
        clsid + "\\MiscStatus | @=sz:0",
        "KEY " + clsid + "\\MiscStatus\\1",
        clsid + "\\MiscStatus\\1 | @=sz:131473",
        "KEY " + clsid + "\\TypeLib",
        clsid + "\\TypeLib | @=sz:" + libid,
        "KEY " + clsid + "\\Version",
        clsid + "\\Version | @=sz:1.0",
        "KEY TypeLib\\" + libid,
        "KEY TypeLib\\" + libid + "\\1.0",
        "TypeLib\\" + libid + "\\1.0 | @=sz:nvrsample 1.0 Type Library",
        "KEY TypeLib\\" + libid + "\\1.0\\0",
        "KEY TypeLib\\" + libid + "\\1.0\\0\\linux",
        "TypeLib\\" + libid + "\\1.0\\0\\linux | @=sz:" + module,
        "KEY TypeLib\\" + libid + "\\1.0\\FLAGS",
        "TypeLib\\" + libid + "\\1.0\\FLAGS | @=sz:0",
        "KEY TypeLib\\" + libid + "\\1.0\\HELPDIR",
        "TypeLib\\" + libid + "\\1.0\\HELPDIR | @=sz:" + folder,
    };
    // Each entry is "IID|name", split at the bar; every interface adds three keys and four values.
    for (const char* itf : {"{6B0F5A2C-3C1D-4E8B-9A57-1D2C3B4A5F62}|Isample",
                            "{6B0F5A2C-3C1D-4E8B-9A57-1D2C3B4A5F63}|_IsampleEvents"}) {
        std::string s = itf;
        std::string key = "Interface\\" + s.substr(0, s.find('|'));
        l.insert("KEY " + key);
        l.insert(key + " | @=sz:" + s.substr(s.find('|') + 1));
        l.insert("KEY " + key + "\\ProxyStubClsid32");
        l.insert(key + "\\ProxyStubClsid32 | @=sz:{00020424-0000-0000-C000-000000000046}");
        l.insert("KEY " + key + "\\TypeLib");
        l.insert(key + "\\TypeLib | @=sz:" + libid);
        l.insert(key + "\\TypeLib | Version=sz:1.0");
    }
    return l;
}

// The lines of a that are not in b; used in both directions to see what a step added and what it
// removed.
Lines minus(const Lines& a, const Lines& b) {
    Lines out;
    for (const auto& x : a)
        if (!b.count(x)) out.insert(x);
    return out;
}

// One QApplication for the process, built on first use and never deleted; argc and argv are static
// because Qt keeps referring to them.
QApplication& app() {
    static int argc = 1;
    static char name[] = "com_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

}  // namespace

TEST(Registration, WritesExactlyTheRegistrationKeysAndRemovesThem) {
    useScratchRegistry();
    // Shared parents and an unrelated class, as on a real machine; they must survive.
    nvr::RegistryKey(nvr::Hive::ClassesRoot, "CLSID\\{00000000-1111-2222-3333-444444444444}")
        .setString("", "Other Object");
    nvr::RegistryKey(nvr::Hive::ClassesRoot, "Interface").create();
    nvr::RegistryKey(nvr::Hive::ClassesRoot, "TypeLib").create();
    // The snapshot is taken after the parents exist, so the added lines must not include them.
    Lines before = dumpLines();

    Server server;
    ASSERT_EQ(server.reg(), S_OK);
    Lines after = dumpLines();
    Lines added = minus(after, before);
    Lines expected = expectedSampleKeys(realPath(SAMPLE_SERVER_PATH));
    // Exact equality: no extra entry and no missing entry.
    EXPECT_EQ(added, expected);
    // A changed value would show up here as a removed line, so this also proves nothing that
    // existed before was altered.
    EXPECT_TRUE(minus(before, after).empty());

    // Registering twice changes nothing.
    ASSERT_EQ(server.reg(), S_OK);
    EXPECT_EQ(dumpLines(), after);

    // Unregistration must restore the snapshot exactly, leaving the shared parents and the other
    // class in place.
    ASSERT_EQ(server.unreg(), S_OK);
    EXPECT_EQ(dumpLines(), before);
    // Unregistering what is not there succeeds and changes nothing.
    ASSERT_EQ(server.unreg(), S_OK);
    EXPECT_EQ(dumpLines(), before);
}

TEST(Registration, AppIdEntriesAndCategoriesWhenAServerHasThem) {
    useScratchRegistry();
    // AppID is created beforehand but CLSID is not, so the CLSID parent shows up as an added key.
    nvr::RegistryKey(nvr::Hive::ClassesRoot, "AppID").create();
    Lines before = dumpLines();
    static const nvr::TypeInfo coclass{
        TKIND_COCLASS, "zones", nvr::guid("{E863835F-6285-444A-B951-5CB8EAB2B468}"), "", 0, {}, {}};
    const GUID appId = nvr::guid("{B62C16B8-3DF9-42C9-AA4B-673A323BA281}");
    nvr::ServerInfo info{nullptr,
                         {nvr::ClassEntry{&coclass,
                                          "zone_editor.motionsetup.1",
                                          "zone_editor.motionsetup",
                                          "Cmotionsetup Object",
                                          "{B62C16B8-3DF9-42C9-AA4B-673A323BA281}",
                                          nullptr,
                                          {nvr::CATID_SafeForScripting}}},
                         nvr::AppIdEntry{appId, "zone_editor", "zone_editor.DLL"}};
    // The path passed here is what the ToolboxBitmap32 value below must contain.
    ASSERT_EQ(nvr::registerServer(info, "/opt/x/zone_editor.so"), S_OK);
    Lines added = minus(dumpLines(), before);
    const std::string clsid = "CLSID\\{E863835F-6285-444A-B951-5CB8EAB2B468}";
    EXPECT_TRUE(added.count(clsid + " | AppID=sz:{B62C16B8-3DF9-42C9-AA4B-673A323BA281}"));
    EXPECT_TRUE(added.count("KEY AppID\\{B62C16B8-3DF9-42C9-AA4B-673A323BA281}"));
    EXPECT_TRUE(added.count("AppID\\{B62C16B8-3DF9-42C9-AA4B-673A323BA281} | @=sz:zone_editor"));
    // The AppID is also recorded under the module name given in the AppIdEntry.
    EXPECT_TRUE(
        added.count("AppID\\zone_editor.DLL | AppID=sz:{B62C16B8-3DF9-42C9-AA4B-673A323BA281}"));
    // Each listed category becomes a subkey of Implemented Categories.
    EXPECT_TRUE(added.count("KEY " + clsid +
                            "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"));
    EXPECT_TRUE(added.count(clsid + "\\ToolboxBitmap32 | @=sz:/opt/x/zone_editor.so, 1"));
    EXPECT_FALSE(added.count("KEY " + clsid + "\\TypeLib"));  // no type library given
    ASSERT_EQ(nvr::unregisterServer(info), S_OK);
    Lines after = dumpLines();
    after.erase("KEY CLSID");  // created by the registration as the shared parent
    EXPECT_EQ(after, before);
}

TEST(Creation, ByProgIdAndClsidThroughTheRegisteredLibrary) {
    useScratchRegistry();
    nvr::ComPtr<Isample> sample;
    // Before registration a ProgID is not known at all, while a CLSID lookup reports an
    // unregistered class.
    EXPECT_EQ(nvr::createInstance("nvrsample.sample", sample), CO_E_CLASSSTRING);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"nvrsample.sample.1", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CoCreateInstance(CLSID_sample, nullptr, CLSCTX_INPROC_SERVER, IID_Isample,
                               reinterpret_cast<void**>(sample.out())),
              REGDB_E_CLASSNOTREG);

    Server server;
    ASSERT_EQ(server.reg(), S_OK);
    EXPECT_EQ(CLSIDFromProgID(u"nvrsample.sample.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_sample);
    clsid = GUID_NULL;
    EXPECT_EQ(CLSIDFromProgID(u"nvrsample.sample", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_sample);
    LPOLESTR progId = nullptr;
    // The reverse lookup yields the versioned ProgID, whose string the caller frees with
    // CoTaskMemFree.
    EXPECT_EQ(ProgIDFromCLSID(CLSID_sample, &progId), S_OK);
    EXPECT_EQ(nvr::bstrToUtf8(progId), "nvrsample.sample.1");
    CoTaskMemFree(progId);

    // ProgID lookup ignores case, and a braced CLSID string is also accepted as a name.
    for (const char* name :
         {"nvrsample.sample", "NVRSAMPLE.SAMPLE.1", "{6B0F5A2C-3C1D-4E8B-9A57-1D2C3B4A5F60}"}) {
        ASSERT_EQ(nvr::createInstance(name, sample), S_OK) << name;
        LONG sum = 0;
        EXPECT_EQ(sample->Add(2, 3, &sum), S_OK);
        EXPECT_EQ(sum, 5);
    }
    // Through IDispatch as a script would.
    nvr::ComPtr<IDispatch> disp = sample.as<IDispatch>();
    nvr::Variant result;
    // The text "2" converts to the declared integer type, giving 40 + 2 = 42.
    EXPECT_EQ(nvr::callMethod(disp.get(), "Add", {nvr::Variant(40), nvr::Variant("2")}, &result),
              S_OK);
    EXPECT_EQ(result.lVal, 42);
    nvr::ComPtr<IObjectSafety> safety = sample.as<IObjectSafety>();
    ASSERT_TRUE(safety);
    // Option 2 is unsupported here as well.
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 2, 2), E_FAIL);

    // The class factory refuses aggregation and other CLSIDs.
    nvr::ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_sample, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.outVoid()),
              S_OK);
    nvr::ComPtr<IUnknown> unk;
    // A non-null outer unknown asks for aggregation, which the factory refuses.
    EXPECT_EQ(factory->CreateInstance(sample.get(), IID_IUnknown, unk.outVoid()),
              CLASS_E_NOAGGREGATION);
    auto getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(
        dlsym(server.handle, "DllGetClassObject"));
    // An IID passed as the CLSID is not a class this library serves.
    EXPECT_EQ(getClassObject(IID_Isample, IID_IClassFactory, factory.outVoid()),
              CLASS_E_CLASSNOTAVAILABLE);

    // A registered class whose library is missing.
    nvr::RegistryKey(nvr::Hive::ClassesRoot,
                     "CLSID\\{6B0F5A2C-3C1D-4E8B-9A57-1D2C3B4A5F60}\\InprocServer32")
        .setString("", "/nonexistent/nvrsample.so");
    // With InprocServer32 pointing at a missing file, creation fails to load the library and
    // records a load error.
    EXPECT_EQ(nvr::createInstance("nvrsample.sample", sample), CO_E_DLLNOTFOUND);
    EXPECT_NE(nvr::lastLoadError(), "");
}

namespace {

// Stands in for the hosting browser. Its IDispatch methods are unimplemented; each setter and the
// HWND read append a line to calls in order, while the other getters report 0 without logging.
class FakeBrowser : public nvr::ComObject<FakeBrowser, IWebBrowser2> {
public:
    std::vector<std::string> calls;
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT Quit() override { return log("Quit"); }
    HRESULT get_HWND(SHANDLE_PTR* h) override {
        *h = 77;
        return log("HWND");
    }
    HRESULT get_LocationURL(BSTR* url) override {
        *url = nvr::bstrFromUtf8("http://x/");
        return S_OK;
    }
    HRESULT get_FullScreen(VARIANT_BOOL* v) override {
        *v = 0;
        return S_OK;
    }
    HRESULT put_FullScreen(VARIANT_BOOL v) override {
        return log("FullScreen=" + std::to_string(v));
    }
    HRESULT get_AddressBar(VARIANT_BOOL* v) override {
        *v = 0;
        return S_OK;
    }
    HRESULT put_AddressBar(VARIANT_BOOL v) override {
        return log("AddressBar=" + std::to_string(v));
    }
    HRESULT get_MenuBar(VARIANT_BOOL* v) override {
        *v = 0;
        return S_OK;
    }
    HRESULT put_MenuBar(VARIANT_BOOL v) override { return log("MenuBar=" + std::to_string(v)); }
    HRESULT get_StatusBar(VARIANT_BOOL* v) override {
        *v = 0;
        return S_OK;
    }
    HRESULT put_StatusBar(VARIANT_BOOL v) override { return log("StatusBar=" + std::to_string(v)); }
    HRESULT get_ToolBar(int* v) override {
        *v = 0;
        return S_OK;
    }
    HRESULT put_ToolBar(int v) override { return log("ToolBar=" + std::to_string(v)); }

private:
    HRESULT log(std::string s) {
        calls.push_back(std::move(s));
        return S_OK;
    }
};

}  // namespace

TEST(Hosting, ActivatesInAWindowWithSitePropertiesEventsAndBrowser) {
    useScratchRegistry();
    app();
    Server server;
    ASSERT_EQ(server.reg(), S_OK);

    nvr::ComPtr<FakeBrowser> browser;
    ASSERT_EQ(FakeBrowser::create(browser), S_OK);
    nvr::ComPtr<nvr::ClientSite> site;
    // The site carries the page URL and the browser; the control reads both back below through
    // PageAddress and BrowserMode.
    ASSERT_EQ(nvr::ClientSite::create(site, "http://127.0.0.1:8080/live/index.html",
                                      nvr::ComPtr<IWebBrowser2>(browser.get())),
              S_OK);

    QWidget page;
    page.resize(200, 150);
    nvr::HostedControl control;
    ASSERT_EQ(control.create("nvrsample.sample", site.get()), S_OK);
    EXPECT_EQ(control.setProperty("Value", "16711680"), S_OK);  // 0xFF0000
    EXPECT_EQ(control.setProperty("caption", "hello"), S_OK);
    EXPECT_EQ(control.setProperty("Scale", "2.5"), S_OK);
    // An unknown property name is refused, and text that doesn't convert to Value's type is a type
    // mismatch.
    EXPECT_EQ(control.setProperty("NoSuchThing", "1"), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(control.setProperty("Value", "red"), DISP_E_TYPEMISMATCH);

    std::vector<std::string> events;
    nvr::ComPtr<nvr::EventSink> sink;
    ASSERT_EQ(nvr::EventSink::create(sink, DIID__IsampleEvents), S_OK);
    sink->on(1, [&](int32_t v) { events.push_back("value " + std::to_string(v)); });
    sink->on(2, [&](BSTR s) { events.push_back("text " + nvr::bstrToUtf8(s)); });
    sink->on(4, [&] { events.push_back("click"); });
    ASSERT_EQ(control.advise(sink->identity()), S_OK);  // the default source interface

    // RECT is left, top, right, bottom while QRect is x, y, width, height, so the widget is 74 −
    // 10 = 64 wide and 68 − 20 = 48 tall.
    ASSERT_EQ(control.activate(&page, RECT{10, 20, 74, 68}), S_OK);
    QWidget* w = control.widget();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), &page);
    EXPECT_EQ(w->geometry(), QRect(10, 20, 64, 48));
    page.show();
    QImage shot = w->grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(255, 0, 0));

    auto sample = control.as<Isample>();
    nvr::Bstr address;
    EXPECT_EQ(sample->get_PageAddress(address.out()), S_OK);
    EXPECT_EQ(address.utf8(), "http://127.0.0.1:8080/live/index.html");
    double scale = 0;
    EXPECT_EQ(sample->get_Scale(&scale), S_OK);
    EXPECT_DOUBLE_EQ(scale, 2.5);

    EXPECT_EQ(sample->Raise(2), S_OK);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // Raise(2) and the press together must produce exactly these events in this order; the sink
    // handles only DISPIDs 1, 2 and 4.
    EXPECT_EQ(events, (std::vector<std::string>{"value 1", "value 2", "text hello", "click"}));

    EXPECT_EQ(sample->BrowserMode(0), S_OK);
    // The browser must see the HWND read first, then every bar and full-screen setter called with
    // 0.
    EXPECT_EQ(browser->calls, (std::vector<std::string>{"HWND", "FullScreen=0", "AddressBar=0",
                                                        "MenuBar=0", "StatusBar=0", "ToolBar=0"}));

    EXPECT_EQ(control.move(RECT{0, 0, 100, 100}), S_OK);
    // move replaces the whole geometry with the new rectangle.
    EXPECT_EQ(w->geometry(), QRect(0, 0, 100, 100));
    control.close();
    // Closing removes the control's widget from the page.
    EXPECT_TRUE(page.findChildren<QWidget*>().isEmpty());
}
