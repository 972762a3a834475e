/*
 * Paints the player's presentation with QPainter. Each paint asks the presentation for a plan
 * covering the exposed rectangle, fills the plan's background bands black, then draws the 24-bit
 * RGB picture scaled into the destination, clipped to the exposed area. Without a player, the
 * exposed area is simply filled black. Every resize is passed to the player as its new client
 * rectangle.
 */
#include "player/clipviewer/video_view.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include "player/clipviewer/video_player.h"

namespace nvr::clip {

namespace {

// present::Rect holds edges (left, top, right, bottom), while QRect is built from an origin and a
// size.
QRect toQRect(const present::Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

}  // namespace

VideoView::VideoView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(1, 1);
}

void VideoView::setPlayer(VideoPlayer* player) {
    player_ = player;
    if (player_) player_->SetClientRect({0, 0, width(), height()});
    update();
}

void VideoView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect r = event->rect();
    if (!player_) {
        painter.fillRect(r, Qt::black);
        return;
    }
    const present::PaintPlan plan = player_->presentation().plan(
        {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
    for (const present::Rect& band : plan.background) painter.fillRect(toQRect(band), Qt::black);
    if (plan.destination.empty() || plan.picture.empty()) return;
    const QImage image(plan.picture.data(), plan.width, plan.height, plan.width * 3,
                       QImage::Format_RGB888);
    painter.setClipRect(r);
    painter.drawImage(toQRect(plan.destination), image);
}

void VideoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (player_) player_->SetClientRect({0, 0, width(), height()});
}

}  // namespace nvr::clip
