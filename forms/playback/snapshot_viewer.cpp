/*
 * Shows up to 16 snapshot pictures in a modal viewer and saves or prints the ones left selected.
 * Each SnapshotImage keeps copy, the frame as captured, and picture, what it shows, which a click
 * can hatch over; Tag 1 marks a deselected picture. The constructor loads the frames, lays out the
 * images through snapshotRects and wires the buttons. Save uses snapshot_core's positions, file
 * names and JPEG writer; Print sends every picture into a single job.
 */
#include "forms/playback/snapshot_viewer.h"

#include <unistd.h>

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "forms/playback/snapshot_core.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/print_dialog.h"
#include "platform/window/message_box.h"

namespace reeldesk {

using namespace nvr::forms;

SnapshotImage::SnapshotImage(QWidget* parent) : QWidget(parent) {}

// The picture is stretched to the widget's rectangle; a pane without one is black.
void SnapshotImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (picture.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(rect(), picture);
}

void SnapshotImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onClick) onClick();
}

// A 640 x 240 frame is shown stretched to 640 x 480; any other size is shown as it is.
QImage shownPicture(const QImage& frame) {
    if (frame.width() == 640 && frame.height() == 240)
        return frame.scaled(640, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return frame;
}

TSaveImage::TSaveImage(QWidget* owner, SnapshotSet set) : TForm(owner), set_(std::move(set)) {
    // Any count but 1 or 4 becomes kPaneCount, matching the 16-picture layout snapshotRects uses
    // for it.
    if (set_.count != 1 && set_.count != 4) set_.count = kPaneCount;
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    SetCaption("Snapshot");
    resize(593, 527);
    if (owner) move(owner->mapToGlobal(owner->rect().center()) - rect().center());
    setStyleSheet("background-color: rgb(20, 24, 32);");
    PANEL_Border = new TPanel(this);
    PANEL_Border->setObjectName("PANEL_Border");
    PANEL_Border->setStyleSheet("background-color: white;");
    PANEL_Border->SetBounds(4, 4, 585, 485);
    for (int i = 0; i < kPaneCount; ++i) {
        auto* image = new SnapshotImage(PANEL_Border);
        image->setObjectName(QString("IMAGE_Snapshot%1").arg(i + 1));
        image->hide();
        image->onClick = [this, i] { IMAGE_SnapshotClick(i + 1); };
        // copy keeps the frame in RGB32 so a deselected picture can later be rebuilt from it.
        if (i < static_cast<int>(set_.frames.size()) && !set_.frames[i].isNull()) {
            image->copy = set_.frames[i].convertToFormat(QImage::Format_RGB32);
            image->picture = shownPicture(image->copy);
        } else {
            // Pane 0, panes past count and panes without a camera are never marked this way.
            const int c = set_.cameras[i];
            // A pane with a camera whose frame was not there stays black and deselected.
            if (c >= 1 && c <= kPaneCount && i > 0 && i < set_.count) image->Tag = 1;
        }
        IMAGE_Snapshot[i] = image;
    }
    auto button = [this](const char* name, const char* text, int x) {
        auto* b = new TSpeedButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setStyleSheet("color: white;");
        b->SetBounds(x, 494, 80, 28);
        return b;
    };
    // Left to right: Save at 325, Print at 415, Exit at 505.
    ImageBtn1 = button("ImageBtn1", "Exit", 505);
    ImageBtn2 = button("ImageBtn2", "Save", 325);
    ImageBtn3 = button("ImageBtn3", "Print", 415);
    ImageBtn1->OnClick = [this](TObject*) { ImageBtn1Click(); };
    ImageBtn2->OnClick = [this](TObject*) { ImageBtn2Click(); };
    ImageBtn3->OnClick = [this](TObject*) { ImageBtn3Click(); };
    LayoutSnapshots();
}

// Only the first rects.size() images are placed and shown, so with 4 pictures images 5 to 16 stay
// hidden.
void TSaveImage::LayoutSnapshots() {
    const auto rects = snapshotRects(set_.count, PANEL_Border->Width(), PANEL_Border->Height());
    for (std::size_t i = 0; i < rects.size() && i < IMAGE_Snapshot.size(); ++i) {
        IMAGE_Snapshot[i]->setGeometry(rects[i].left, rects[i].top, rects[i].width,
                                       rects[i].height);
        IMAGE_Snapshot[i]->show();
    }
}

// A single picture never toggles. Deselecting hatches the shown picture in place. Selecting again
// rebuilds it from copy, so a pane without a frame returns to a null, black picture.
void TSaveImage::IMAGE_SnapshotClick(int position) {
    if (set_.count == 1 || position < 1 || position > set_.count) return;
    SnapshotImage* image = IMAGE_Snapshot[position - 1];
    if (image->Tag == 1) {
        image->picture = shownPicture(image->copy);
        image->Tag = 0;
    } else {
        if (!image->picture.isNull()) {
            QPainter p(&image->picture);
            p.fillRect(image->picture.rect(), QBrush(Qt::black, Qt::DiagCrossPattern));
        }
        image->Tag = 1;
    }
    image->update();
}

void TSaveImage::ImageBtn1Click() { SetModalResult(mrCancel); }

// close turns true once any position is due, even if every overwrite is declined. With no
// positions, the viewer stays open without a message.
void TSaveImage::ImageBtn2Click() {
    TSaveDialog dialog;
    dialog.Title = "Save";
    dialog.Filter = "Jpeg|*.jpg";
    dialog.DefaultExt = "JPG";
    if (!dialog.Execute()) return;
    std::vector<bool> deselected;
    for (int i = 0; i < set_.count; ++i) deselected.push_back(IMAGE_Snapshot[i]->Tag == 1);
    bool close = false;
    std::string failed;
    for (int p : snapshotSavePositions(set_.count, set_.cameras, deselected)) {
        close = true;
        const std::string file = snapshotFileName(dialog.FileName, p);
        const int camera = set_.cameras[p - 1];
        const std::string question =
            set_.cameraNames[camera - 1] + "\n" + file + "\nFile exist. Overwrite ?";
        // A declined overwrite skips only that file; the run goes on.
        if (access(file.c_str(), F_OK) == 0 &&
            MessageBox(0, question.c_str(), "Save", MB_YESNO | MB_ICONQUESTION) != IDYES)
            continue;
        // The shown picture is saved, so a 640 x 240 frame is written at 640 x 480.
        QImage picture = IMAGE_Snapshot[p - 1]->picture.convertToFormat(QImage::Format_RGB32);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(picture.width()) *
                                          picture.height());
        // The mask clears each word's top byte, which Format_RGB32 sets to 0xFF, giving saveJpeg
        // its 0x00RRGGBB words.
        for (int y = 0; y < picture.height(); ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                pixels[static_cast<std::size_t>(y) * picture.width() + x] = row[x] & 0xFFFFFF;
        }
        if (!saveJpeg(file, pixels.data(), picture.width(), picture.height()))
            failed += (failed.empty() ? "" : "\n") + file;
    }
    // A write that failed is reported; the viewer stays open so the user can try elsewhere.
    if (!failed.empty()) {
        MessageBox(0, ("Save failed:\n" + failed).c_str(), "Save", MB_OK | MB_ICONERROR);
        return;
    }
    if (close) SetModalResult(mrOk);
}

void TSaveImage::ImageBtn3Click() {
    TPrintDialog dialog;
    dialog.Options = 0;
    dialog.FromPage = dialog.ToPage = dialog.MinPage = dialog.MaxPage = 1;
    if (!dialog.Execute()) return;
    // One job, a page per picture: a PDF file chosen once holds them all (a job per picture
    // would write each over the one before).
    PrintJob job(dialog, "Picture");
    bool ok = true;
    // Only pictures with Tag 0 are printed. A null one is replaced by a black picture the size of
    // its widget, at least 1 x 1.
    for (int p = 1; p <= set_.count; ++p) {
        SnapshotImage* image = IMAGE_Snapshot[p - 1];
        if (image->Tag != 0) continue;
        QImage picture = image->picture;
        if (picture.isNull()) {
            picture = QImage(std::max(image->width(), 1), std::max(image->height(), 1),
                             QImage::Format_RGB32);
            picture.fill(Qt::black);
        }
        // printPicture runs before && ok, so a failed page does not stop the later ones; finish is
        // called either way.
        ok = job.printPicture(picture, quarterMarginBox(job.pageSize(), picture.size())) && ok;
    }
    ok = job.finish() && ok;
    std::string error;
    // A failure without an error text from the job gets a generic message.
    if (!ok) error = job.error().empty() ? "the printer failed" : job.error();
    const std::string text = error.empty() ? "Print OK" : "Print failed: " + error;
    MessageBox(0, text.c_str(), "Print Picture", error.empty() ? MB_OK : MB_OK | MB_ICONERROR);
}

}  // namespace reeldesk
