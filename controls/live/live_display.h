// The live wall's display objects: the device, the primary surface (the screen, clipped to the
// control window), one 320 x 240 off-screen surface on which each pane is painted before it is
// stretched to its place, and the clipper. Window thread only.
#pragma once

#include <functional>
#include <memory>

#include "controls/live/pane_drawing.h"
#include "platform/surface/surface.h"

namespace livewall {

class LiveDisplay {
public:
    enum class Setup {
        ready,     // every object is there
        noDevice,  // the device could not be made
        failed,    // cooperative level, primary or off-screen surface failed; all released
    };

    // The display set-up when the control window is created; nothing when already set up.
    Setup create(HWND window);
    bool ready() const { return device_ != nullptr; }
    void release();

    // Paints a pane through paint(hdc) at 320 x 240 on the off-screen surface, stretches it
    // onto the primary surface at placement and fills its border lines white. A lost surface is
    // restored and the step tried once more; any other failure ends this pane's drawing.
    void drawPane(const std::function<void(HDC)>& paint, const PanePlacement& placement);

private:
    bool paintOffscreen(const std::function<void(HDC)>& paint);
    bool stretchToPrimary(const PanePlacement& placement);

    std::shared_ptr<nvr::DirectDraw> device_;
    std::shared_ptr<nvr::DirectDrawSurface> primary_;
    std::shared_ptr<nvr::DirectDrawSurface> offscreen_;
    std::shared_ptr<nvr::DirectDrawClipper> clipper_;
};

}  // namespace livewall
