/*
 * Builds the blitpane type library as four constant tables: the dual Idxsurface interface, whose
 * members dispatch straight to the Idxsurface methods, the _IdxsurfaceEvents dispinterface, the
 * dxsurface coclass and the library listing all three. Each accessor returns a function-local
 * static, so a table is built on the first call and every later call yields the same object. The
 * coclass and the library hold pointers to those objects, which the type library tests compare by
 * address.
 */
#include "controls/surface/dxsurface_typelib.h"

namespace blitpane {

const nvr::TypeInfo& idxsurfaceInfo() {
    using nvr::dispatchTo;
    // DISPIDs 1 to 7 are the numbers scripts pass to Invoke: the tests call dispid 1 as
    // Initialize, width then height, and read dispid 6 as the ImageWidth property.
    static const nvr::TypeInfo info{
        TKIND_INTERFACE,
        "Idxsurface",
        IID_Idxsurface,
        "Idxsurface Interface",
        TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
        {
            nvr::method(1, "Initialize", {{"width", VT_INT}, {"height", VT_INT}},
                        dispatchTo<&Idxsurface::Initialize>),
            nvr::method(2, "DxDrawDC", {{"hdc", VT_UI4}}, dispatchTo<&Idxsurface::DxDrawDC>),
            nvr::method(3, "Clear", {{"color", VT_UI4}}, dispatchTo<&Idxsurface::Clear>),
            nvr::method(4, "SetFocus", {}, dispatchTo<&Idxsurface::SetFocus>),
            nvr::method(5, "SetScale", {{"scale", VT_R8}}, dispatchTo<&Idxsurface::SetScale>),
            nvr::propertyGet(6, "ImageWidth", VT_I4, dispatchTo<&Idxsurface::get_ImageWidth>),
            nvr::propertyGet(7, "ImageHeight", VT_I4, dispatchTo<&Idxsurface::get_ImageHeight>),
        },
        {}};
    return info;
}

const nvr::TypeInfo& dxsurfaceEventsInfo() {
    // Events given no result or help string get VT_HRESULT and "method " plus the name, as the
    // type library tests expect. OnResolutionChange spells out VT_VOID, and the two key events
    // spell out help that names OnKeyDown and OnKeyUp rather than themselves.
    static const nvr::TypeInfo info{
        TKIND_DISPATCH,
        "_IdxsurfaceEvents",
        DIID__IdxsurfaceEvents,
        "_IdxsurfaceEvents Interface",
        0,
        {
            nvr::event(DISPID_OnResolutionChange, "OnResolutionChange", {}, VT_VOID),
            nvr::event(DISPID_OnSurfaceKeyDown, "OnSurfaceKeyDown", {}, VT_HRESULT,
                       "method OnKeyDown"),
            nvr::event(DISPID_OnSurfaceKeyUp, "OnSurfaceKeyUp", {}, VT_HRESULT, "method OnKeyUp"),
            nvr::event(DISPID_OnLMouseDown, "OnLMouseDown", {}),
            nvr::event(DISPID_OnLMouseUp, "OnLMouseUp", {}),
            nvr::event(DISPID_OnSurfaceCaptureChange, "OnSurfaceCaptureChange", {}),
            nvr::event(DISPID_OnSurfaceDblClick, "OnSurfaceDblClick", {{"RL", VT_I4}}),
        },
        {}};
    return info;
}

const nvr::TypeInfo& dxsurfaceCoClass() {
    // Marking the events interface both default and source makes defaultInterface(true) return it,
    // while defaultInterface(false) returns Idxsurface.
    static const nvr::TypeInfo info{
        TKIND_COCLASS,
        "dxsurface",
        CLSID_dxsurface,
        "dxsurface Class",
        TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
        {},
        {{&idxsurfaceInfo(), IMPLTYPEFLAG_FDEFAULT},
         {&dxsurfaceEventsInfo(), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
    return info;
}

const nvr::TypeLibInfo& typeLib() {
    static const nvr::TypeLibInfo lib{
        "blitpane",
        LIBID_blitpane,
        1,
        0,
        0,
        "blitpane 1.0 Type Library",
        {&idxsurfaceInfo(), &dxsurfaceEventsInfo(), &dxsurfaceCoClass()}};
    return lib;
}

}  // namespace blitpane
