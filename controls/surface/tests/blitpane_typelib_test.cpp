/*
 * Checks the blitpane type library tables against what scripts rely on. Each interface table must
 * pass nvr::validateTypeInfo without complaint, and the library and coclass must carry their name,
 * version, help text and default interfaces. Every interface member and event must also have its
 * DISPID, invoke kind, parameter types, result type and help string.
 */
#include <gtest/gtest.h>

#include "controls/surface/dxsurface_typelib.h"

namespace {

TEST(BlitpaneTypeLib, TablesAreConsistent) {
    // An empty result from validateTypeInfo is taken to mean a consistent table.
    EXPECT_TRUE(nvr::validateTypeInfo(blitpane::idxsurfaceInfo()).empty());
    EXPECT_TRUE(nvr::validateTypeInfo(blitpane::dxsurfaceEventsInfo()).empty());
    const nvr::TypeLibInfo& lib = blitpane::typeLib();
    EXPECT_EQ(lib.name, "blitpane");
    EXPECT_EQ(lib.libid, LIBID_blitpane);
    EXPECT_EQ(lib.major, 1);
    EXPECT_EQ(lib.minor, 0);
    EXPECT_EQ(lib.help, "blitpane 1.0 Type Library");
    EXPECT_EQ(blitpane::dxsurfaceCoClass().help, "dxsurface Class");
    // Pointers are compared, which works because each accessor returns the same static object;
    // true selects the source side, which is the events interface.
    EXPECT_EQ(blitpane::dxsurfaceCoClass().defaultInterface(true),
              &blitpane::dxsurfaceEventsInfo());
    EXPECT_EQ(blitpane::dxsurfaceCoClass().defaultInterface(false), &blitpane::idxsurfaceInfo());
}

TEST(BlitpaneTypeLib, MembersHaveTheirDispidsTypesAndHelpStrings) {
    struct Row {
        DISPID id;
        const char* name;
        INVOKEKIND kind;
        std::vector<VARTYPE> params;
        const char* help;
    };
    // The table sets no member help, so these rows fix the text it gets without one: "method " or
    // "property " followed by the name.
    const Row rows[] = {
        {1, "Initialize", INVOKE_FUNC, {VT_INT, VT_INT}, "method Initialize"},
        {2, "DxDrawDC", INVOKE_FUNC, {VT_UI4}, "method DxDrawDC"},
        {3, "Clear", INVOKE_FUNC, {VT_UI4}, "method Clear"},
        {4, "SetFocus", INVOKE_FUNC, {}, "method SetFocus"},
        {5, "SetScale", INVOKE_FUNC, {VT_R8}, "method SetScale"},
        {6, "ImageWidth", INVOKE_PROPERTYGET, {VT_I4}, "property ImageWidth"},
        {7, "ImageHeight", INVOKE_PROPERTYGET, {VT_I4}, "property ImageHeight"},
    };
    const nvr::TypeInfo& info = blitpane::idxsurfaceInfo();
    EXPECT_EQ(info.help, "Idxsurface Interface");
    // An equal count plus a match for each distinct row means the interface has no member beyond
    // these seven.
    EXPECT_EQ(info.members.size(), std::size(rows));
    for (const Row& r : rows) {
        // Members are looked up by DISPID together with invoke kind, the pair a caller passes to
        // Invoke.
        const nvr::MemberInfo* m = info.find(r.id, r.kind);
        ASSERT_NE(m, nullptr) << r.name;
        EXPECT_EQ(m->name, r.name);
        EXPECT_EQ(m->help, r.help);
        ASSERT_EQ(m->params.size(), r.params.size()) << r.name;
        for (size_t i = 0; i < r.params.size(); ++i) EXPECT_EQ(m->params[i].vt, r.params[i]);
    }
    struct Event {
        DISPID id;
        const char* name;
        VARTYPE result;
        size_t params;
        const char* help;
    };
    // The mouse, capture and double-click events declare no result or help, so VT_HRESULT and the
    // "method" text here are what they get by default; the key events' help names OnKeyDown and
    // OnKeyUp.
    const Event events[] = {
        {1, "OnResolutionChange", VT_VOID, 0, "method OnResolutionChange"},
        {2, "OnSurfaceKeyDown", VT_HRESULT, 0, "method OnKeyDown"},
        {3, "OnSurfaceKeyUp", VT_HRESULT, 0, "method OnKeyUp"},
        {4, "OnLMouseDown", VT_HRESULT, 0, "method OnLMouseDown"},
        {5, "OnLMouseUp", VT_HRESULT, 0, "method OnLMouseUp"},
        {6, "OnSurfaceCaptureChange", VT_HRESULT, 0, "method OnSurfaceCaptureChange"},
        {7, "OnSurfaceDblClick", VT_HRESULT, 1, "method OnSurfaceDblClick"},
    };
    const nvr::TypeInfo& ev = blitpane::dxsurfaceEventsInfo();
    EXPECT_EQ(ev.kind, TKIND_DISPATCH);
    EXPECT_EQ(ev.help, "_IdxsurfaceEvents Interface");
    for (const Event& e : events) {
        const nvr::MemberInfo* m = ev.find(e.id, INVOKE_FUNC);
        ASSERT_NE(m, nullptr) << e.name;
        EXPECT_EQ(m->name, e.name);
        EXPECT_EQ(m->result, e.result);
        EXPECT_EQ(m->params.size(), e.params);
        EXPECT_EQ(m->help, e.help);
    }
    // The only event parameter, the double click's RL, is a 32-bit integer.
    EXPECT_EQ(ev.find(7, INVOKE_FUNC)->params[0].vt, VT_I4);
}

}  // namespace
