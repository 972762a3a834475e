/*
 * Builds a fresh Qt dialog on each DoModal call, with a frame that paints the pixels behind the
 * snapshot's device context and Save and Cancel buttons. Save opens the save-file dialog and ends
 * with IDOK only when a name was chosen. The dialog lives in dialog_ only while exec runs.
 */
#include "controls/live/snapshot_dlg.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QPainter>
#include <QPushButton>
#include <mutex>

#include "controls/live/dialog_units.h"
#include "platform/forms/dialogs.h"
#include "platform/window/gdi.h"
#include "platform/window/message_box.h"
#include "platform/window/pixel_store.h"

namespace livewall {

namespace {

// The black frame that shows the bitmap selected into the snapshot's device context at its own
// size.
class PictureFrame : public QFrame {
public:
    PictureFrame(QWidget* parent, HDC picture) : QFrame(parent), picture_(picture) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
    }

protected:
    // The border is drawn first and the picture over it from the frame's top-left corner at its
    // own size. A device context with no pixel store leaves just the border, and the store's mutex
    // is held while its pixels are read.
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        const std::shared_ptr<nvr::PixelStore> store = nvr::dcStore(picture_);
        if (!store) return;
        QPainter painter(this);
        std::lock_guard lock(store->mutex());
        const QRect all(0, 0, store->width(), store->height());
        nvr::PixelStore::drawFrom(painter, QRectF(all), *store, all);
    }

private:
    HDC picture_;
};

}  // namespace

CSnapshotDlg::CSnapshotDlg(HDC picture) : picture_(picture) {}

CSnapshotDlg::~CSnapshotDlg() = default;

int CSnapshotDlg::DoModal() {
    dialog_ = std::make_unique<QDialog>(QApplication::activeWindow(), Qt::Dialog);
    QDialog& d = *dialog_;
    d.setWindowTitle("Snapshot");
    d.setFont(dialogFont());
    d.resize(dialogUnits(229, 186));

    auto* save = new QPushButton("Save", &d);
    save->setObjectName("1");
    save->setDefault(true);
    auto* cancel = new QPushButton("Cancel", &d);
    cancel->setObjectName("2");
    auto* frame = new PictureFrame(&d, picture_);
    frame->setObjectName("223");

    // Initialisation: the template's places rearranged in pixels around a 320 x 240 picture.
    frame->setGeometry(12, 12, 320, 240);
    save->setGeometry(173, 258, 75, 26);
    cancel->setGeometry(257, 258, 75, 26);
    // The fixed size replaces the size set from dialog units, so the dialog is 349 x 329 pixels.
    d.setFixedSize(349, 329);

    QObject::connect(save, &QPushButton::clicked, &d, [this, &d] {
        nvr::forms::TSaveDialog ask;
        ask.Filter = "Image Files (*.jpg)|*.jpg";
        ask.DefaultExt = "jpg";
        if (ask.Execute()) {
            fileName_ = ask.FileName;
            d.done(IDOK);
        } else {
            d.done(IDCANCEL);
        }
    });
    QObject::connect(cancel, &QPushButton::clicked, &d, [&d] { d.done(IDCANCEL); });

    const int result = d.exec();
    dialog_.reset();
    // Any other end, such as closing the window, reports IDCANCEL.
    return result == IDOK ? IDOK : IDCANCEL;
}

}  // namespace livewall
