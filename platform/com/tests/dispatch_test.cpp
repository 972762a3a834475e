// The component model's object, dispatch, connection-point and IObjectSafety contracts, on a small
// object defined here (no registry, no server library).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/com/com.h"

namespace {

// Two source interfaces; TestObject exposes a connection point for each, and sinks are made for
// one or the other to test how they are matched.
inline constexpr IID DIID_ITestEvents = nvr::guid("{11111111-2222-3333-4444-555555555556}");
inline constexpr IID DIID_IOtherEvents = nvr::guid("{11111111-2222-3333-4444-555555555557}");

// Dual interface: these methods follow IDispatch's in the vtable, and itestInfo reaches each one
// through dispatchTo under the DISPID a script uses.
struct ITest : IDispatch {
    NVR_COM_INTERFACE(IDispatch, "{11111111-2222-3333-4444-555555555555}")
    virtual HRESULT Scale(LONG value, DOUBLE factor, LONG* result) = 0;
    virtual HRESULT get_Name(BSTR* pVal) = 0;
    virtual HRESULT put_Name(BSTR newVal) = 0;
    virtual HRESULT Fire(LONG id) = 0;
    virtual HRESULT Flag(VARIANT_BOOL on, ULONG mask, ULONG* result) = 0;
    virtual HRESULT get_Item(LONG index, LONG* pVal) = 0;
    virtual HRESULT Size(ULONG hdc, ULONG* width, ULONG* height) = 0;
};

const nvr::TypeInfo& itestInfo() {
    using nvr::dispatchTo;
    // Built once on first call and returned by reference, so every TestObject shares it. Name's
    // get and put share DISPID 2 and differ only in invoke kind. Item is written out as a
    // MemberInfo to declare an indexed property get whose last parameter is the retval.
    static const nvr::TypeInfo info{
        TKIND_INTERFACE,
        "ITest",
        ITest::iid,
        "ITest Interface",
        TYPEFLAG_FDUAL,
        {nvr::method(1, "Scale",
                     {{"value", VT_I4}, {"factor", VT_R8}, nvr::retval("result", VT_I4)},
                     dispatchTo<&ITest::Scale>),
         nvr::propertyGet(2, "Name", VT_BSTR, dispatchTo<&ITest::get_Name>),
         nvr::propertyPut(2, "Name", VT_BSTR, dispatchTo<&ITest::put_Name>),
         nvr::method(3, "Fire", {{"id", VT_I4}}, dispatchTo<&ITest::Fire>),
         nvr::method(4, "Flag", {{"on", VT_BOOL}, {"mask", VT_UI4}, nvr::retval("result", VT_UI4)},
                     dispatchTo<&ITest::Flag>),
         nvr::MemberInfo{5,
                         "Item",
                         INVOKE_PROPERTYGET,
                         {{"index", VT_I4}, nvr::retval("pVal", VT_I4)},
                         VT_HRESULT,
                         "property Item",
                         dispatchTo<&ITest::get_Item>},
         nvr::method(6, "Size",
                     {{"hdc", VT_UI4}, nvr::out("width", VT_UI4), nvr::out("height", VT_UI4)},
                     dispatchTo<&ITest::Size>)},
        {}};
    return info;
}

// Counted across objects and threads, so tests compare it against a value read beforehand rather
// than against an absolute count.
std::atomic<int> g_finalReleases{0};

class TestObject : public nvr::ComObject<
                       TestObject, nvr::DispatchImpl<ITest, &itestInfo>, nvr::ObjectSafetyImpl<>,
                       nvr::ConnectionPointContainerImpl<DIID_ITestEvents, DIID_IOtherEvents>> {
public:
    // The cast truncates toward zero: 10 × 2.5 gives 25, and 3 × 0.5 would give 1.
    HRESULT Scale(LONG value, DOUBLE factor, LONG* result) override {
        *result = static_cast<LONG>(value * factor);
        return S_OK;
    }
    // Hands out a copy, so name_ keeps its own string and the caller owns the result.
    HRESULT get_Name(BSTR* pVal) override {
        *pVal = name_.copy();
        return S_OK;
    }
    HRESULT put_Name(BSTR newVal) override {
        name_ = nvr::Bstr(newVal);
        return S_OK;
    }
    // The id becomes the event's DISPID with no arguments, and the result is whatever delivery
    // reports, such as a sink's failure.
    HRESULT Fire(LONG id) override { return fireEvent(id); }
    // Only VARIANT_TRUE counts as on; any other value yields 0.
    HRESULT Flag(VARIANT_BOOL on, ULONG mask, ULONG* result) override {
        *result = on == VARIANT_TRUE ? mask : 0;
        return S_OK;
    }
    HRESULT get_Item(LONG index, LONG* pVal) override {
        *pVal = index * 10;
        return S_OK;
    }
    // The out values are fixed offsets of the input, so hdc 7 gives width 8 and height 9, and
    // tests can check what was written back.
    HRESULT Size(ULONG hdc, ULONG* width, ULONG* height) override {
        *width = hdc + 1;
        *height = hdc + 2;
        return S_OK;
    }
    void FinalRelease() { ++g_finalReleases; }

private:
    nvr::Bstr name_;
};

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void; on failure an empty pointer is returned.
nvr::ComPtr<TestObject> makeObject() {
    nvr::ComPtr<TestObject> obj;
    EXPECT_EQ(TestObject::create(obj), S_OK);
    return obj;
}

nvr::ComPtr<nvr::EventSink> makeSink(const IID& iid = DIID_ITestEvents) {
    nvr::ComPtr<nvr::EventSink> sink;
    EXPECT_EQ(nvr::EventSink::create(sink, iid), S_OK);
    return sink;
}

}  // namespace

TEST(ComObject, QueryInterfaceWalksTheListAndKeepsOneIdentity) {
    int before = g_finalReleases;
    {
        auto obj = makeObject();
        nvr::ComPtr<IUnknown> unk1 = obj.as<IUnknown>();
        nvr::ComPtr<IDispatch> disp = obj.as<IDispatch>();
        nvr::ComPtr<ITest> test = obj.as<ITest>();
        nvr::ComPtr<IObjectSafety> safety = obj.as<IObjectSafety>();
        nvr::ComPtr<IConnectionPointContainer> cpc = obj.as<IConnectionPointContainer>();
        ASSERT_TRUE(unk1 && disp && test && safety && cpc);
        // ITest derives from IDispatch, so both interfaces are served by one pointer.
        EXPECT_EQ(static_cast<void*>(disp.get()), static_cast<void*>(test.get()));
        // Every interface must report the same IUnknown, the object's identity.
        EXPECT_EQ(safety.as<IUnknown>().get(), unk1.get());
        EXPECT_EQ(cpc.as<IUnknown>().get(), unk1.get());
        // Set to a non-null value first, to show that a refused query clears the out pointer.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(obj->QueryInterface(IClassFactory::iid, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(obj->QueryInterface(IUnknown::iid, nullptr), E_POINTER);
        // FinalRelease must not run while any pointer above is held, and must run exactly once
        // when the block drops the last one.
        EXPECT_EQ(g_finalReleases, before);
    }
    EXPECT_EQ(g_finalReleases, before + 1);
}

TEST(Dispatch, TypeTableIsConsistent) {
    EXPECT_TRUE(nvr::validateTypeInfo(itestInfo()).empty());
    // Works on a copy so the shared table stays valid; dropping Scale's retval parameter must make
    // the validator report a problem.
    nvr::TypeInfo broken = itestInfo();
    broken.members[0].params.pop_back();
    EXPECT_FALSE(nvr::validateTypeInfo(broken).empty());
}

TEST(Dispatch, NamesMethodsPropertiesAndConversions) {
    auto obj = makeObject();
    IDispatch* disp = obj.as<IDispatch>().get();
    DISPID id = 0;
    // Name lookup ignores case, and a miss also sets the id to DISPID_UNKNOWN.
    EXPECT_EQ(nvr::getDispId(disp, "scale", &id), S_OK);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(nvr::getDispId(disp, "Missing", &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);

    nvr::Variant result;
    // Text arguments convert to the declared types (VT_I4, VT_R8), in the "C" locale.
    EXPECT_EQ(nvr::callMethod(disp, "Scale", {nvr::Variant("10"), nvr::Variant("2.5")}, &result),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 25);
    // Scale takes two non-retval parameters, so a single argument is a count error, while text
    // that is not a number is a type error.
    EXPECT_EQ(nvr::callMethod(disp, "Scale", {nvr::Variant(1)}, &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(nvr::callMethod(disp, "Scale", {nvr::Variant("x"), nvr::Variant(1.0)}, &result),
              DISP_E_TYPEMISMATCH);
    // The text "true" converts to VARIANT_TRUE, so the mask 6 comes back unchanged.
    EXPECT_EQ(nvr::callMethod(disp, "Flag", {nvr::Variant("true"), nvr::Variant(6)}, &result),
              S_OK);
    EXPECT_EQ(result.vt, VT_UI4);
    EXPECT_EQ(result.ulVal, 6u);

    EXPECT_EQ(nvr::putProperty(disp, "Name", nvr::Variant("ä name")), S_OK);
    EXPECT_EQ(nvr::getProperty(disp, "NAME", &result), S_OK);
    EXPECT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(result.toUtf8(), "ä name");
    // A number put to a BSTR property arrives as its text.
    EXPECT_EQ(nvr::putProperty(disp, "Name", nvr::Variant(12)), S_OK);
    EXPECT_EQ(nvr::getProperty(disp, "Name", &result), S_OK);
    EXPECT_EQ(result.toUtf8(), "12");

    EXPECT_EQ(nvr::invoke(disp, 99, DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);
    // DISPID 1 exists only as a method, so a property put finds no member: lookup matches the
    // DISPID and the invoke kind together.
    EXPECT_EQ(nvr::invoke(disp, 1, DISPATCH_PROPERTYPUT, {nvr::Variant(1)}), DISP_E_MEMBERNOTFOUND);

    // An indexed property get, and [out] parameters written through by-reference arguments.
    EXPECT_EQ(nvr::invoke(disp, 5, DISPATCH_PROPERTYGET, {nvr::Variant(3)}, &result), S_OK);
    EXPECT_EQ(result.lVal, 30);
    ULONG width = 0, height = 0;
    EXPECT_EQ(nvr::invoke(disp, 6, DISPATCH_METHOD,
                          {nvr::Variant(uint32_t{7}), nvr::Variant::byRef(VT_UI4, &width),
                           nvr::Variant::byRef(VT_UI4, &height)}),
              S_OK);
    EXPECT_EQ(width, 8u);
    EXPECT_EQ(height, 9u);
    // A by-reference argument must match the declared out type exactly; VT_I2 for a VT_UI4
    // parameter is refused rather than converted.
    EXPECT_EQ(nvr::invoke(disp, 6, DISPATCH_METHOD,
                          {nvr::Variant(uint32_t{7}), nvr::Variant::byRef(VT_I2, &width),
                           nvr::Variant::byRef(VT_UI4, &height)}),
              DISP_E_TYPEMISMATCH);

    ITypeInfo* ti = nullptr;
    EXPECT_EQ(disp->GetTypeInfo(0, 0, &ti), S_OK);
    ASSERT_NE(ti, nullptr);
    EXPECT_EQ(ti->name, "ITest");
    EXPECT_EQ(ti->find(1, INVOKE_FUNC)->help, "method Scale");
    EXPECT_EQ(ti->find(2, INVOKE_PROPERTYGET)->help, "property Name");
}

// Sinks run in the order they were advised. s2's E_FAIL stops delivery before s3 is reached and
// becomes Fire's result.
TEST(ConnectionPoints, SinksAreCalledInOrderAndDeliveryStopsAtTheFirstFailure) {
    auto obj = makeObject();
    std::vector<int> calls;
    auto s1 = makeSink(), s2 = makeSink(), s3 = makeSink();
    s1->on(7, [&] { calls.push_back(1); });
    s2->on(7, [&]() -> HRESULT {
        calls.push_back(2);
        return E_FAIL;
    });
    s3->on(7, [&] { calls.push_back(3); });
    DWORD c1 = 0, c2 = 0, c3 = 0;
    IUnknown* unk = obj->identity();
    ASSERT_EQ(nvr::advise(unk, s1->identity(), DIID_ITestEvents, &c1), S_OK);
    ASSERT_EQ(nvr::advise(unk, s2->identity(), DIID_ITestEvents, &c2), S_OK);
    ASSERT_EQ(nvr::advise(unk, s3->identity(), DIID_ITestEvents, &c3), S_OK);
    // Cookies are distinct from one another and never 0.
    EXPECT_TRUE(c1 != c2 && c2 != c3 && c1 != 0);

    EXPECT_EQ(obj->Fire(7), E_FAIL);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    calls.clear();
    EXPECT_EQ(nvr::unadvise(unk, DIID_ITestEvents, c2), S_OK);
    // A cookie is good for one unadvise only.
    EXPECT_EQ(nvr::unadvise(unk, DIID_ITestEvents, c2), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(obj->Fire(7), S_OK);
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));

    // An unhandled event succeeds; a sink may be told to fail it.
    calls.clear();
    s3->setUnhandledResult(E_NOTIMPL);
    // s1 has no handler for 8 and succeeds by default; s3 now reports E_NOTIMPL, which becomes
    // Fire's result.
    EXPECT_EQ(obj->Fire(8), E_NOTIMPL);
}

TEST(ConnectionPoints, AdviseChecksTheSinkAndTheInterface) {
    auto obj = makeObject();
    nvr::ComPtr<IConnectionPointContainer> cpc = obj.as<IConnectionPointContainer>();
    nvr::ComPtr<IConnectionPoint> cp;
    EXPECT_EQ(
        cpc->FindConnectionPoint(nvr::guid("{11111111-2222-3333-4444-000000000000}"), cp.out()),
        CONNECT_E_NOCONNECTION);
    ASSERT_EQ(cpc->FindConnectionPoint(DIID_IOtherEvents, cp.out()), S_OK);
    IID iid{};
    EXPECT_EQ(cp->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID_IOtherEvents);
    nvr::ComPtr<IConnectionPointContainer> back;
    EXPECT_EQ(cp->GetConnectionPointContainer(back.out()), S_OK);
    // The connection point leads back to the same container pointer.
    EXPECT_EQ(back.get(), cpc.get());

    auto wrongSink = makeSink(DIID_ITestEvents);  // does not answer DIID_IOtherEvents
    DWORD cookie = 99;
    EXPECT_EQ(cp->Advise(wrongSink->identity(), &cookie), CONNECT_E_CANNOTCONNECT);
    // A refused Advise resets the cookie to 0; starting it at 99 shows that it was written.
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(cp->Advise(nullptr, &cookie), E_POINTER);
}

TEST(ConnectionPoints, ArgumentsStringsAndReferences) {
    auto obj = makeObject();
    auto sink = makeSink();
    BSTR seen = nullptr;
    std::string text;
    int32_t number = 0;
    // The handler's parameter types decide how each event argument is unpacked.
    sink->on(1, [&](int32_t n, BSTR s) {
        number = n;
        seen = s;
        text = nvr::bstrToUtf8(s);
    });
    sink->on(2, [&](LONG* answer) { *answer *= 2; });
    sink->on(3, [&](double d, bool b) { number = static_cast<int32_t>(d) + (b ? 1000 : 0); });
    DWORD cookie;
    ASSERT_EQ(nvr::advise(obj->identity(), sink->identity(), DIID_ITestEvents, &cookie), S_OK);

    nvr::Bstr message("status text");
    EXPECT_EQ(obj->fireEvent(1, int32_t{42}, message), S_OK);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(text, "status text");
    EXPECT_EQ(seen, message.get());  // an event's string is the control's, not a copy

    LONG answer = 21;
    // A pointer argument travels by reference, so the handler's doubling (21 to 42) reaches the
    // caller.
    EXPECT_EQ(obj->fireEvent(2, &answer), S_OK);
    EXPECT_EQ(answer, 42);

    EXPECT_EQ(obj->fireEvent(3, 2.0, true), S_OK);
    // 2.0 truncates to 2, and true adds 1000.
    EXPECT_EQ(number, 1002);
    // Too few arguments for the handler.
    EXPECT_EQ(obj->fireEvent(3, 2.0), DISP_E_BADPARAMCOUNT);
}

TEST(ConnectionPoints, EventsMayBeRaisedFromAnyThread) {
    auto obj = makeObject();
    std::atomic<int> received{0};
    auto sink = makeSink();
    sink->on(5, [&](int32_t) { ++received; });
    DWORD cookie;
    ASSERT_EQ(nvr::advise(obj->identity(), sink->identity(), DIID_ITestEvents, &cookie), S_OK);
    std::atomic<bool> stop{false};
    // A second sink comes and goes while the events fly.
    std::thread churn([&] {
        // The churn sink has no handler for 5, so it adds nothing to received.
        while (!stop) {
            auto other = makeSink();
            DWORD c;
            if (SUCCEEDED(nvr::advise(obj->identity(), other->identity(), DIID_ITestEvents, &c)))
                nvr::unadvise(obj->identity(), DIID_ITestEvents, c);
        }
    });
    std::vector<std::thread> raisers;
    for (int t = 0; t < 4; ++t)
        raisers.emplace_back([&] {
            for (int i = 0; i < 500; ++i) obj->fireEvent(5, int32_t{i});
        });
    for (auto& t : raisers) t.join();
    stop = true;
    churn.join();
    // Four threads of 500 events each: every event must reach the steady sink exactly once despite
    // the churn.
    EXPECT_EQ(received, 2000);
}

// One SetInterfaceSafetyOptions call, its expected result, and the enabled options expected
// afterward when read through IID_IDispatch.
struct SafetyCase {
    IID iid;
    DWORD mask;
    DWORD options;
    HRESULT setResult;
    DWORD enabledAfter;
};

TEST(ObjectSafety, OptionsTable) {
    auto obj = makeObject();
    nvr::ComPtr<IObjectSafety> safety = obj.as<IObjectSafety>();
    DWORD supported = 77, enabled = 77;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, nullptr), E_POINTER);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    // This is the only supported option; bit 2 is refused in the cases below.
    EXPECT_EQ(supported, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
    EXPECT_EQ(enabled, 0u);  // enabled options start at 0
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled),
              E_NOINTERFACE);
    // A refused interface also sets both outputs to 0.
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(enabled, 0u);

    const SafetyCase cases[] = {
        {IID_IDispatch, 1, 1, S_OK, 1},
        {IID_IDispatch, 2, 2, E_FAIL, 1},  // an unsupported option
        {IID_IDispatch, 3, 3, E_FAIL, 1},
        {IID_IDispatch, 2, 0, E_FAIL, 1},  // even clearing one
        {IID_IClassFactory, 1, 0, E_NOINTERFACE, 1},
        {IID_IClassFactory, 2, 2, E_NOINTERFACE, 1},  // the interface is checked first
        {ITest::iid, 0, 1, S_OK, 1},                  // mask 0 changes nothing
        {ITest::iid, 1, 0, S_OK, 0},
        {IID_IUnknown, 1, 3, S_OK, 1},  // only masked bits are taken
    };
    // The enabled state is read through IID_IDispatch after every case, even cases set through
    // ITest or IUnknown, so it is one value for the whole object. The ITest case with mask 1 and
    // options 0 clears it to 0, and the IUnknown case sets it back to 3 & 1 = 1.
    for (const SafetyCase& c : cases) {
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(c.iid, c.mask, c.options), c.setResult)
            << nvr::guidToString(c.iid) << " mask " << c.mask;
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
        EXPECT_EQ(enabled, c.enabledAfter) << "mask " << c.mask << " options " << c.options;
    }
}
