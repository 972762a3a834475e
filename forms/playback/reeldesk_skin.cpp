/*
 * Renders the playback form's button faces and status icons into QImages with QPainter.
 * buttonPicture paints a square face whose background, frame and ink depend on the Face. It then
 * hands the painter to drawGlyph, which draws the glyph on a 24-unit grid scaled to the requested
 * size, using filled rectangles, triangles, an ellipse or a stroked cross. statusIcon draws fixed
 * 11 x 11 pictures in plain pixel coordinates. Both share triangle, which fills with whatever pen
 * and brush the painter currently holds.
 */
#include "forms/playback/reeldesk_skin.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace reeldesk {

namespace {

// Fills a triangle in the box x, y, w, h. With right set, the apex sits at the middle of the right
// edge; otherwise it sits at the middle of the left edge. For example, statusIcon's Play,
// triangle(3, 2, 6, 7, true), gives (3, 2), (9, 5.5), (3, 9).
void triangle(QPainter& p, double x, double y, double w, double h, bool right) {
    QPolygonF t;
    if (right)
        t << QPointF(x, y) << QPointF(x + w, y + h / 2) << QPointF(x, y + h);
    else
        t << QPointF(x + w, y) << QPointF(x, y + h / 2) << QPointF(x + w, y + h);
    p.drawPolygon(t);
}

// Every coordinate is grid units times u. With s = 48, u = 2, so Pause's second bar r(14, 6, 3,
// 12) becomes the rectangle at (28, 12), 6 x 24. The caller must set the ink brush first.
void drawGlyph(QPainter& p, Glyph g, double s) {
    const double u = s / 24.0;  // drawn on a 24-unit grid
    auto r = [&](double x, double y, double w, double h) {
        p.drawRect(QRectF(x * u, y * u, w * u, h * u));
    };
    switch (g) {
        case Glyph::Play:
            triangle(p, 8 * u, 6 * u, 10 * u, 12 * u, true);
            break;
        case Glyph::Pause:
            r(7, 6, 3, 12);
            r(14, 6, 3, 12);
            break;
        case Glyph::Stop:
            r(7, 7, 10, 10);
            break;
        case Glyph::Slow:
            triangle(p, 3 * u, 7 * u, 8 * u, 10 * u, false);
            triangle(p, 12 * u, 7 * u, 8 * u, 10 * u, false);
            break;
        case Glyph::Fast:
            triangle(p, 4 * u, 7 * u, 8 * u, 10 * u, true);
            triangle(p, 13 * u, 7 * u, 8 * u, 10 * u, true);
            break;
        case Glyph::Last:
            r(5, 7, 2, 10);
            triangle(p, 8 * u, 7 * u, 10 * u, 10 * u, false);
            break;
        case Glyph::Next:
            triangle(p, 6 * u, 7 * u, 10 * u, 10 * u, true);
            r(17, 7, 2, 10);
            break;
        case Glyph::SelCam:
            r(4, 8, 11, 9);
            triangle(p, 15 * u, 9 * u, 5 * u, 7 * u, false);
            break;
        case Glyph::Split:
            r(5, 5, 6, 6);
            r(13, 5, 6, 6);
            r(5, 13, 6, 6);
            r(13, 13, 6, 6);
            break;
        case Glyph::Save:
            r(6, 14, 12, 4);
            r(10, 5, 4, 7);
            triangle(p, 7 * u, 11 * u, 10 * u, 4 * u, true);
            break;
        case Glyph::SnapShot:
            r(4, 8, 16, 10);
            r(9, 5, 6, 3);
            break;
        case Glyph::Fullscreen:
            r(4, 4, 6, 2);
            r(4, 4, 2, 6);
            r(14, 18, 6, 2);
            r(18, 14, 2, 6);
            break;
        case Glyph::Zoom:
            p.drawEllipse(QRectF(5 * u, 5 * u, 10 * u, 10 * u));
            r(14, 14, 6, 3);
            break;
        case Glyph::Zoom1x:
            r(9, 6, 3, 12);
            r(7, 6, 2, 3);
            break;
        case Glyph::Zoom2x:
            r(5, 6, 3, 12);
            r(12, 6, 3, 12);
            break;
        case Glyph::ZoomWide:
            r(3, 8, 18, 8);
            break;
        case Glyph::ZoomFit:
            r(4, 4, 16, 2);
            r(4, 18, 16, 2);
            r(4, 4, 2, 16);
            r(18, 4, 2, 16);
            break;
        case Glyph::Close: {
            QPainterPath x;
            // The cross is stroked rather than filled, 3 units wide, with a pen built from the
            // current brush so it takes the ink colour; strokePath leaves the painter's own pen
            // unchanged.
            x.moveTo(6 * u, 6 * u), x.lineTo(18 * u, 18 * u), x.moveTo(18 * u, 6 * u),
                x.lineTo(6 * u, 18 * u);
            p.strokePath(x, QPen(p.brush(), 3 * u));
            break;
        }
        case Glyph::Restore:
            r(6, 9, 9, 9);
            r(9, 6, 9, 2);
            break;
    }
}

}  // namespace

QImage buttonPicture(Glyph glyph, Face face, int size) {
    QImage image(size, size, QImage::Format_RGB32);
    const QColor back = face == Face::Down   ? QColor(40, 52, 70)
                        : face == Face::Over ? QColor(86, 104, 130)
                                             : QColor(60, 74, 96);
    const QColor ink = face == Face::Over ? QColor(255, 220, 120) : QColor(225, 232, 240);
    image.fill(back);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(face == Face::Down ? QColor(20, 26, 36) : QColor(120, 138, 160));
    p.setBrush(Qt::NoBrush);
    // The frame is drawn with the outline pen and no brush before the pen is cleared, so the
    // glyph's shapes get no outline.
    p.drawRect(0, 0, size - 1, size - 1);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // The shift comes after the frame, so only the glyph moves one pixel down and right on a
    // pressed face.
    if (face == Face::Down) p.translate(1, 1);
    drawGlyph(p, glyph, size);
    return image;
}

// Each case picks its own brush, and the two step icons share one blue. A step icon is two
// 4-pixel-wide triangles side by side; ReverseStep's start at x 1 and 5 and together span x 1 to
// 9.
QImage statusIcon(StatusIcon icon) {
    QImage image(11, 11, QImage::Format_RGB32);
    image.fill(QColor(30, 30, 30));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor step(90, 170, 240);
    switch (icon) {
        case StatusIcon::Play:
            p.setBrush(QColor(80, 220, 90));
            triangle(p, 3, 2, 6, 7, true);
            break;
        case StatusIcon::Pause:
            p.setBrush(QColor(240, 200, 60));
            p.drawRect(2, 2, 2, 7), p.drawRect(7, 2, 2, 7);
            break;
        case StatusIcon::Stop:
            p.setBrush(QColor(230, 70, 60));
            p.drawRect(2, 2, 7, 7);
            break;
        case StatusIcon::ReverseStep:
            p.setBrush(step);
            triangle(p, 1, 2, 4, 7, false), triangle(p, 5, 2, 4, 7, false);
            break;
        case StatusIcon::ForwardStep:
            p.setBrush(step);
            triangle(p, 2, 2, 4, 7, true), triangle(p, 6, 2, 4, 7, true);
            break;
    }
    return image;
}

}  // namespace reeldesk
