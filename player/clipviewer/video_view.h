// VideoView: the child window that shows the picture. It paints with Qt straight from the
// player's presentation core: the background bands, then the picture stretched into the
// letterboxed destination rectangle. Its size is the player's client rectangle.
#pragma once

#include <QWidget>

namespace nvr::clip {

class VideoPlayer;

class VideoView : public QWidget {
public:
    explicit VideoView(QWidget* parent = nullptr);
    // The player to paint from (none: background only). Set by the main window.
    void setPlayer(VideoPlayer* player);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    VideoPlayer* player_ = nullptr;
};

}  // namespace nvr::clip
