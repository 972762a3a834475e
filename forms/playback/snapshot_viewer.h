// TSaveImage, the snapshot viewer of the playback form: the frames of the shown panes (1, 4 or 16
// pictures) taken when the Snapshot button was pressed, each a clean copy and the picture shown;
// a click on a picture deselects it (shown hatched) or selects it again; Save writes the selected
// pictures as JPEG files (quality 85) named after the chosen name, asking before one is replaced;
// Print prints each selected picture on a page of its own and reports how that went; Exit closes.
//
// Contract: GUI thread only. The file, print and message dialogs are the form kit's.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "forms/playback/pane_layout.h"
#include "platform/forms/form.h"
#include "platform/forms/std_controls.h"

namespace reeldesk {

// One picture of the viewer: stretched over its box, a click reported to the viewer.
class SnapshotImage : public QWidget {
public:
    explicit SnapshotImage(QWidget* parent);
    QImage picture;  // what is shown
    QImage copy;     // the frame as taken
    int Tag = 0;     // 0 selected, 1 deselected
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

struct SnapshotSet {
    int count = 1;                                    // 1, 4 or 16
    std::vector<QImage> frames;                       // per position; a null image: no frame
    PaneCameras cameras{};                            // the pane cameras
    std::array<std::string, kPaneCount> cameraNames;  // by camera number - 1
};

class TSaveImage : public nvr::forms::TForm {
public:
    TSaveImage(QWidget* owner, SnapshotSet set);

    nvr::forms::TPanel* PANEL_Border;
    std::array<SnapshotImage*, kPaneCount> IMAGE_Snapshot{};
    nvr::forms::TSpeedButton* ImageBtn1;  // Exit
    nvr::forms::TSpeedButton* ImageBtn2;  // Save
    nvr::forms::TSpeedButton* ImageBtn3;  // Print

    void LayoutSnapshots();
    void IMAGE_SnapshotClick(int position);  // 1-based
    void ImageBtn1Click();
    void ImageBtn2Click();
    void ImageBtn3Click();

    int count() const { return set_.count; }

private:
    SnapshotSet set_;
};

// A frame as the viewer shows it: a 640 x 240 frame doubled in height.
QImage shownPicture(const QImage& frame);

}  // namespace reeldesk
