// Dialog units of the live wall's dialog templates ("MS Shell Dlg" 8) in pixels: a horizontal
// unit is a quarter of the font's average character width (6 pixels), a vertical unit an eighth
// of its height (13 pixels).
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace livewall {

inline int dialogX(int units) { return units * 6 / 4; }
inline int dialogY(int units) { return units * 13 / 8; }
inline QRect dialogRect(int x, int y, int w, int h) {
    return QRect(dialogX(x), dialogY(y), dialogX(w), dialogY(h));
}
inline QSize dialogUnits(int w, int h) { return QSize(dialogX(w), dialogY(h)); }
inline QFont dialogFont() {
    QFont font("MS Shell Dlg");
    font.setPixelSize(11);
    return font;
}

}  // namespace livewall
