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

// The status strip's icons.
enum class StatusIcon { Play, Pause, Stop, ReverseStep, ForwardStep };

QImage buttonPicture(Glyph glyph, Face face, int size = 24);
QImage statusIcon(StatusIcon icon);

}  // namespace reeldesk
