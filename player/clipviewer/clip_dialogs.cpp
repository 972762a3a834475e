/*
 * Qt versions of the clip viewer's dialogs: messages, open and save file pickers, the compression
 * and image enhance options, the about box, and the AVI conversion's progress window. Each option
 * dialog runs modally with exec and copies widget values into the caller's struct only when OK is
 * pressed, so Cancel leaves the struct as it was. The progress dialog works differently: it is
 * shown without exec and returns at once. The conversion, running on the same thread, then calls
 * update for every packet; update repaints, runs pending events and reports whether Abort was
 * asked for.
 */
#include "player/clipviewer/clip_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "player/avi/avi_converter.h"

namespace nvr::clip {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The conversion's progress window. Abort, Esc and the close command only raise the abort flag:
// the window stays open until the conversion, at its next packet, ends and destroys it.
class ProgressWindow : public QDialog {
public:
    explicit ProgressWindow(QWidget* owner) : QDialog(owner) {}
    bool aborted() const { return aborted_; }
    void abort() { aborted_ = true; }
    // Esc calls reject; overriding it keeps the window open and only raises the flag.
    void reject() override { abort(); }

protected:
    void closeEvent(QCloseEvent* event) override {
        abort();
        // Ignoring the close event leaves the window in place until its owner destroys it.
        event->ignore();
    }

private:
    bool aborted_ = false;
};

// The conversion's progress dialog: the progress text, a bar and Abort. Between packets it lets
// the window thread's pending events run, so the dialog repaints and Abort is heard.
class ProgressDialog : public ConvertProgress {
public:
    explicit ProgressDialog(QWidget* owner) : dialog_(owner) {
        dialog_.setWindowTitle("Conversion Progress");
        auto* layout = new QVBoxLayout(&dialog_);
        label_ = new QLabel(&dialog_);
        label_->setAlignment(Qt::AlignCenter);
        bar_ = new QProgressBar(&dialog_);
        bar_->setRange(0, 1000);
        auto* abort = new QPushButton("&Abort", &dialog_);
        abort->setDefault(true);
        layout->addWidget(label_);
        layout->addWidget(bar_);
        layout->addWidget(abort);
        // The button closes nothing; the conversion sees the flag on its next update call.
        QObject::connect(abort, &QPushButton::clicked, [this] { dialog_.abort(); });
        dialog_.setModal(true);
        // show rather than exec, so the constructor returns and the conversion can proceed,
        // keeping control in update.
        dialog_.show();
    }

    bool update(uint64_t done, uint64_t total, uint64_t bytesWritten) override {
        label_->setText(qs(aviProgressText(done, total, bytesWritten)));
        // Progress is scaled to 0..1000: 250 done of 1000 gives 250. A total of 0 shows 0 and
        // avoids dividing by zero.
        bar_->setValue(total ? int(done * 1000 / total) : 0);
        // Without this event pump the dialog would neither repaint nor register the Abort click
        // until the conversion ended. A true return asks the conversion to stop.
        QApplication::processEvents();
        return dialog_.aborted();
    }

private:
    ProgressWindow dialog_;
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

}  // namespace

void QtClipDialogs::message(QWidget* owner, const Message& m) {
    QMessageBox::Icon icon = QMessageBox::Information;
    // Any other icon value keeps the Information icon.
    if (m.icon == MessageIcon::kWarning) icon = QMessageBox::Warning;
    if (m.icon == MessageIcon::kError) icon = QMessageBox::Critical;
    if (m.icon == MessageIcon::kQuestion) icon = QMessageBox::Question;
    QMessageBox box(icon, kProductTitle, qs(m.text), QMessageBox::Ok, owner);
    box.exec();
}

bool QtClipDialogs::confirmReplace(QWidget* owner, const std::string& path) {
    // Any answer but Yes, closing the box included, counts as declining the replacement.
    return QMessageBox::question(owner, kProductTitle, qs(replaceQuestion(path).text)) ==
           QMessageBox::Yes;
}

std::optional<std::string> QtClipDialogs::openFileName(QWidget* owner) {
    const QString name = QFileDialog::getOpenFileName(
        owner, QString(), QString(),
        "KV3 Files (*.kv3);;KV2 Files (*.kv2);;MP4 Files (*.mp4);;WAV Files (*.wav);;All Files (*)",
        nullptr, QFileDialog::ReadOnly);
    // An empty name means the picker was cancelled.
    if (name.isEmpty()) return std::nullopt;
    return name.toStdString();
}

std::optional<std::string> QtClipDialogs::saveFileName(QWidget* owner, SaveKind kind,
                                                       const std::string& suggested) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The window asks about an existing file itself, for every way a name arrives.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (kind == SaveKind::kCapture) {
        dialog.setDefaultSuffix("jpg");
        dialog.setNameFilter("JPEG Files (*.jpg)");
    } else {
        dialog.setDefaultSuffix("avi");
        dialog.setNameFilters({"AVI Files (*.avi)", "All Files (*)"});
        // A suggested name is used only for AVI saves; a capture starts with no name.
        if (!suggested.empty()) dialog.selectFile(qs(suggested));
    }
    // A rejected dialog or an empty selection yields nullopt; otherwise the first selected file is
    // returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

bool QtClipDialogs::chooseCompression(QWidget* owner, avi::CompressionChoice& choice) {
    QDialog dialog(owner);
    dialog.setWindowTitle("Video Compression");
    auto* form = new QFormLayout(&dialog);
    auto* compressor = new QComboBox(&dialog);
    for (const avi::CompressorDescription& d : avi::availableCompressors())
        compressor->addItem(d.name, QVariant::fromValue<uint>(d.handler));
    auto* quality = new QSpinBox(&dialog);
    quality->setRange(1, 31);
    quality->setValue(choice.quantizer);
    auto* keys = new QSpinBox(&dialog);
    keys->setRange(1, 1000);
    // QSpinBox clamps out-of-range values, so an interval above 1000 or below 1 is shown, and
    // returned on OK, as 1000 or 1.
    keys->setValue(choice.keyFrameInterval);
    form->addRow("Compressor:", compressor);
    form->addRow("Quantiser:", quality);
    form->addRow("Key frame every:", keys);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return false;
    // These fields are written only after OK, so a cancel leaves the choice as it was.
    choice.handler = compressor->currentData().toUInt();
    choice.quantizer = quality->value();
    choice.keyFrameInterval = keys->value();
    return true;
}

std::unique_ptr<ConvertProgress> QtClipDialogs::convertProgress(QWidget* owner) {
    return std::make_unique<ProgressDialog>(owner);
}

bool QtClipDialogs::imageEnhance(QWidget* owner, ImageEnhanceOptions& options) {
    QDialog dialog(owner);
    dialog.setWindowTitle("Image Enhance Option");
    auto* layout = new QVBoxLayout(&dialog);
    auto* sharpen = new QCheckBox("Sharpen", &dialog);
    sharpen->setChecked(options.sharpen);
    layout->addWidget(sharpen);
    auto* group = new QButtonGroup(&dialog);
    const char* const names[] = {"None", "Even Only", "Weave"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(names[i], &dialog);
        // The radio whose index equals deinterlace (0 None, 1 Even Only, 2 Weave) starts checked;
        // any other value checks none.
        radio->setChecked(options.deinterlace == i);
        group->addButton(radio, i);
        layout->addWidget(radio);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return false;
    options.sharpen = sharpen->isChecked();
    // With no radio checked, checkedId returns -1, which is stored as 0, None.
    options.deinterlace = group->checkedId() < 0 ? 0 : group->checkedId();
    return true;
}

void QtClipDialogs::about(QWidget* owner) {
    QMessageBox box(QMessageBox::Information, "About Clip Viewer", "Clip Viewer Version 1.0",
                    QMessageBox::Ok, owner);
    box.exec();
}

}  // namespace nvr::clip
