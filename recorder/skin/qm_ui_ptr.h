// Owning handles for the module's records and the GLib objects it uses, so that every exit path
// releases them.
#ifndef QM_UI_PTR_H
#define QM_UI_PTR_H

#include <memory>

#include "recorder/skin/qm_ui.h"

namespace skin {

struct PlaneFree {
    void operator()(ui_plane* plane) const { qm_ui_plane_free(plane); }
};
struct SkinFree {
    void operator()(ui_skin* skin) const { qm_ui_skin_free(skin); }
};
struct PixbufUnref {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

using PlanePtr = std::unique_ptr<ui_plane, PlaneFree>;
using SkinPtr = std::unique_ptr<ui_skin, SkinFree>;
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

}  // namespace skin

#endif  // QM_UI_PTR_H
