/*
 * Runs a modal camera-and-hour picker over a CameraSelection that holds the rules. The constructor
 * seeds the selection from the setup's split count, pane cameras and recording flags, builds the
 * widgets, fills the hour list and applies the disabling rules. Only then does it attach the
 * list's change handler, write the boxes and paint every minute bar. A box click goes to the
 * selection first, and syncBoxes then writes every box back from it. Choosing an hour reloads
 * maps_ through the loader and repaints the bars.
 */
#include "forms/playback/selcam_dialog.h"

#include <QImage>
#include <QString>
#include <QTreeWidgetItem>
#include <utility>

#include "forms/playback/picture.h"

namespace reeldesk {

using namespace nvr::forms;

namespace {

constexpr int kNodeIcon = Qt::UserRole + 2;  // 2 marks the chosen hour

}  // namespace

// selection_, maps_, hour_ and starred_ are built from setup_ after it has been moved in, so
// setup_ must stay declared ahead of them.
TFORM_SelCam::TFORM_SelCam(QWidget* owner, SelCamSetup setup, MinuteMapLoader loader)
    : TForm(owner),
      setup_(std::move(setup)),
      loader_(std::move(loader)),
      selection_(setup_.splitCount, setup_.panes, setup_.hasRecordings),
      maps_(setup_.maps),
      hour_(setup_.hour),
      starred_(setup_.starred) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    SetCaption("Select Camera");
    resize(531, 516);
    if (owner) move(owner->mapToGlobal(owner->rect().center()) - rect().center());
    buildComponents();

    // The hour list, its change handling attached once the starting node is chosen.
    const bool noData = setup_.hours.empty() || setup_.hours.front().hour < 0;
    QTreeWidgetItem* start = nullptr;
    for (const HourNode& node : setup_.hours) {
        // Each node shows the first five characters of its text, plus a star for the repeated
        // hour's second occurrence. Its hour and starred flag ride in the first two user roles,
        // where the change handler reads them.
        QString text =
            node.hour < 0 ? QString("No Data") : QString::fromStdString(node.text.substr(0, 5));
        if (node.starred) text += QString::fromUtf8(" \u2605");
        auto* item = new QTreeWidgetItem(QStringList(text));
        item->setData(0, Qt::UserRole, node.hour);
        item->setData(0, Qt::UserRole + 1, node.starred);
        TREEVIEW_Union->addTopLevelItem(item);
        // The first node matching the form's hour and starred flag becomes the start; No Data
        // nodes, with a negative hour, never match.
        if (!start && node.hour >= 0 && node.hour == hour_ && node.starred == starred_)
            start = item;
    }
    // With no hours, or a negative hour first, every camera is disabled and no node is selected.
    if (noData) {
        selection_.disableAll();
    } else {
        if (start) {
            TREEVIEW_Union->SetSelected(start);
            start->setData(0, kNodeIcon, 2);
        }
        // Cameras 1-4 always, each further four when the recorder has them: a camera without
        // recordings gets its box cleared and disabled.
        for (int c = 1; c <= kPaneCount; ++c) {
            // Past camera 4, the block start (c - 1) / 4 * 4 must be below cameraCount. With
            // cameraCount 8, camera 5 gives 4 and is listed, while camera 9 gives 8 and is not.
            const bool listed = c <= 4 || setup_.cameraCount > ((c - 1) / 4) * 4;
            if (listed && !setup_.hasRecordings[c - 1]) selection_.disable(c);
        }
        selection_.checkSelectedCameras();
    }
    // Attached only now, so selecting the start node above cannot call the loader, and the first
    // bars are drawn from setup_.maps.
    TREEVIEW_Union->OnChange = [this](TObject*) { TREEVIEW_UnionChange(); };
    syncBoxes();
    for (int c = 1; c <= kPaneCount; ++c) paintBar(c);
    FormShow();
}

// Camera c = p * 4 + r + 1 sits in panel p (panels 100 px apart) at row r (rows 23 px apart). For
// example, panel 2, row 3 holds camera 12, captioned "Cam 12", and single digits are zero-padded
// as in "Cam 07". Each bar sits under its box and starts as a black 300 x 5 picture, whose size
// paintBar later reads.
void TFORM_SelCam::buildComponents() {
    setStyleSheet("background-color: rgb(20, 24, 32);");
    for (int p = 0; p < 4; ++p) {
        auto* panel = new TPanel(this);
        panel->setObjectName(QString("PANEL_caminfo%1").arg(p + 1));
        panel->setStyleSheet("background-color: black;");
        panel->SetBounds(12, 12 + p * 100, 330, 96);
        PANEL_caminfo[p] = panel;
        for (int r = 0; r < 4; ++r) {
            const int c = p * 4 + r + 1;
            auto* box = new TCheckBox(panel);
            box->setObjectName(QString("CHECKBOX_cam%1").arg(c));
            box->SetCaption(QString("Cam %1").arg(c, 2, 10, QChar('0')).toStdString());
            box->setStyleSheet("color: white;");
            box->SetBounds(8, 4 + r * 23, 80, 16);
            box->OnClick = [this, c](TObject*) { CHECKBOX_camClick(c); };
            CHECKBOX_cam[c - 1] = box;
            auto* bar = new TImagePlus(panel);
            bar->setObjectName(QString("IMAGE_Track%1").arg(c));
            bar->SetBounds(20, 4 + r * 23 + 17, 300, 5);
            TPicture blank;
            QImage black(300, 5, QImage::Format_RGB32);
            black.fill(Qt::black);
            blank.Assign(black);
            bar->SetNormalImage(blank);
            IMAGE_Track[c - 1] = bar;
        }
    }
    TREEVIEW_Union = new TTreeView(this);
    TREEVIEW_Union->setObjectName("TREEVIEW_Union");
    TREEVIEW_Union->SetBounds(352, 12, 167, 400);
    TREEVIEW_Union->setHeaderHidden(true);
    TREEVIEW_Union->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TREEVIEW_Union->setSelectionBehavior(QAbstractItemView::SelectRows);
    TREEVIEW_Union->setStyleSheet("background-color: black; color: white;");
    BUTTON_selall = new TSpeedButton(this);
    BUTTON_selall->setObjectName("BUTTON_selall");
    BUTTON_selall->setText("Select All");
    BUTTON_selall->SetBounds(12, 420, 90, 24);
    BUTTON_selall->hide();
    BUTTON_selall->OnClick = [this](TObject*) { BUTTON_selallClick(); };
    ImageBtn1 = new TSpeedButton(this);
    ImageBtn1->setObjectName("ImageBtn1");
    ImageBtn1->setText("Confirm");
    ImageBtn1->SetBounds(330, 470, 80, 28);
    ImageBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
    ImageBtn2 = new TSpeedButton(this);
    ImageBtn2->setObjectName("ImageBtn2");
    ImageBtn2->setText("Exit");
    ImageBtn2->SetBounds(430, 470, 80, 28);
    ImageBtn2->OnClick = [this](TObject*) { ImageBtn2Click(); };
    for (QWidget* w : {static_cast<QWidget*>(BUTTON_selall), static_cast<QWidget*>(ImageBtn1),
                       static_cast<QWidget*>(ImageBtn2)})
        w->setStyleSheet("color: white;");
}

// Panel 0 is always shown; panels 1 to 3 appear once cameraCount reaches 5, 9 and 13, so a count
// of 10 shows cameras 1 to 12.
void TFORM_SelCam::FormShow() {
    BUTTON_selall->setVisible(setup_.splitCount == 16);
    PANEL_caminfo[3]->setVisible(setup_.cameraCount >= 13);
    PANEL_caminfo[2]->setVisible(setup_.cameraCount >= 9);
    PANEL_caminfo[1]->setVisible(setup_.cameraCount >= 5);
}

// syncing_ makes any OnClick raised while the boxes are written return at once, so writing a box
// cannot feed back into the selection.
void TFORM_SelCam::syncBoxes() {
    syncing_ = true;
    for (int c = 1; c <= kPaneCount; ++c) {
        CHECKBOX_cam[c - 1]->SetChecked(selection_.checked(c));
        CHECKBOX_cam[c - 1]->setEnabled(selection_.enabled(c));
    }
    syncing_ = false;
}

void TFORM_SelCam::CHECKBOX_camClick(int camera) {
    if (syncing_) return;
    selection_.click(camera);
    syncBoxes();
}

void TFORM_SelCam::BUTTON_selallClick() {
    selection_.selectAll(setup_.cameraCount);
    syncBoxes();
}

void TFORM_SelCam::BitBtn1Click() {
    selection_.confirm();
    SetModalResult(mrOk);
}

void TFORM_SelCam::ImageBtn2Click() { SetModalResult(mrCancel); }

// Ignores an empty selection and the No Data node, then moves the mark to the chosen node. Without
// a loader, hour_ and starred_ still change, but maps_ keeps the previous hour's maps.
void TFORM_SelCam::TREEVIEW_UnionChange() {
    QTreeWidgetItem* node = TREEVIEW_Union->Selected();
    if (!node || node->text(0) == "No Data" || node->data(0, Qt::UserRole).toInt() < 0) return;
    for (int i = 0; i < TREEVIEW_Union->topLevelItemCount(); ++i)
        TREEVIEW_Union->topLevelItem(i)->setData(0, kNodeIcon, 0);
    node->setData(0, kNodeIcon, 2);
    hour_ = node->data(0, Qt::UserRole).toInt();
    starred_ = node->data(0, Qt::UserRole + 1).toBool();
    if (loader_) maps_ = loader_(hour_, starred_);
    RefreshMinuteBars();
}

void TFORM_SelCam::RefreshMinuteBars() {
    for (int c = 1; c <= kPaneCount; ++c) paintBar(c);
}

// A bar shows minutes only when its camera is both enabled and has recordings; otherwise it is
// painted from the empty string with has false. Invalidate makes the bar repaint its new bits.
void TFORM_SelCam::paintBar(int camera) {
    TImagePlus* bar = IMAGE_Track[camera - 1];
    const bool has = selection_.enabled(camera) && setup_.hasRecordings[camera - 1];
    static const std::string none;
    paintMinuteBar(bar->DibBits(), bar->Picture().Width(), bar->Picture().Height(),
                   has ? maps_[camera - 1] : none, has);
    bar->Invalidate();
}

}  // namespace reeldesk
