// The playback form's own artwork, drawn in code: the transport, layout, zoom and title-strip
// buttons (24 x 24, normal, over and down faces) and the 11 x 11 status icons.
#pragma once

#include <QImage>

namespace reeldesk {

enum class Glyph {
    Play,
    Pause,
    Stop,
    Slow,
    Fast,
    Last,
    Next,
    SelCam,
    Split,
    Save,
    SnapShot,
    Fullscreen,
    Zoom,
    Zoom1x,
    Zoom2x,
    ZoomWide,
    ZoomFit,
    Close,
    Restore
};
enum class Face { Normal, Over, Down };

QImage buttonPicture(Glyph glyph, Face face, int size = 24);
// Status icons: 0 play, 1 pause, 2 stop, 3 reverse step, 4 forward step.
QImage statusIcon(int index);

}  // namespace reeldesk
