/*
 * Builds the DI/DO page from three parts: a count list, one status row per input and output, and a
 * 16 by 16 matrix of toggle cells whose meaning depends on the setup type. Show builds counts_
 * from the recorder's pairs or its channel count, selects the configured entry, and then fills the
 * status rows and the matrix from the configuration copy. Changing the count or the type first
 * stores what is shown and then shows again, so marks survive the switch. shownType_ remembers
 * which type the cells were drawn for, and counts_ holds the entries behind COMBOBOX_DIDO's items.
 */
#include "forms/setup/pages/dido_page.h"

#include <QComboBox>
#include <QGroupBox>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "forms/setup/configdesk_form.h"
#include "forms/setup/pages/dido_rules.h"
#include "forms/setup/pages/page_widgets.h"
#include "platform/com/bstr.h"

namespace configdesk {

namespace {

constexpr int kHeaderHeight = 33;  // the matrix header above row 1
constexpr int kRowHeight = 25;
constexpr int kCellWidth = 25;
constexpr int kCellHeight = 23;
constexpr int kTitleWidth = 100;
constexpr int kStripLeft = kTitleWidth + 2;  // the cell strip of a matrix row
constexpr int kStatusTop = 20;               // the status rows below their header labels

// A null BSTR, left by a skipped or empty read, becomes "".
std::string text(const nvr::Bstr& value) {
    return value.get() ? nvr::bstrToUtf8Len(value.get()) : std::string();
}

// Reads of an input's or output's attribute; a failed read gives "" (never an older value).
std::string readEntry(IVovuraDadiv* config, bool input, int entry, const char* attribute) {
    nvr::Bstr value;
    // The holder is fresh on each call, so both a missing control and a failed get read as "".
    if (!config) return {};
    if (input)
        config->GetDI(entry, nvr::Bstr(attribute).get(), value.out());
    else
        config->GetDO(entry, nvr::Bstr(attribute).get(), value.out());
    return text(value);
}

void writeEntry(IVovuraDadiv* config, bool input, int entry, const char* attribute,
                const std::string& value) {
    if (!config) return;
    if (input)
        config->SetDI(entry, nvr::Bstr(attribute).get(), nvr::Bstr(value).get());
    else
        config->SetDO(entry, nvr::Bstr(attribute).get(), nvr::Bstr(value).get());
}

// The (DI, DO) texts of the recorder's pairs 1 to count - 1; pair 0 is not read.
std::vector<std::pair<std::string, std::string>> readPairs(IRemoteInfo* info) {
    std::vector<std::pair<std::string, std::string>> pairs;
    LONG count = 0;
    if (!info || FAILED(info->GetDIDOPairCount(&count))) return pairs;
    // Reads pairs 1 to count - 1, stopping at index 64. A failed count call gives an empty list,
    // and a failed pair call adds a pair of empty texts.
    for (LONG j = 1; j < count && j <= 64; ++j) {
        nvr::Bstr di, dout;
        info->GetDIDOPair(j, di.out(), dout.out());
        pairs.emplace_back(text(di), text(dout));
    }
    return pairs;
}

QWidget* makePanel(QWidget* parent, const QString& name, QRect at) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setGeometry(at);
    return panel;
}

QString numbered(const char* prefix, int n) { return QString("%1%2").arg(prefix).arg(n); }
// Pads to two digits: ("PANEL_DIDOState", 3) gives "PANEL_DIDOState03", while numbered gives
// "...3".
QString numbered2(const char* prefix, int n) {
    return QString("%1%2").arg(prefix).arg(n, 2, 10, QChar('0'));
}

}  // namespace

MatrixCell::MatrixCell(QWidget* parent, const QString& caption) : QLabel(caption, parent) {
    setAlignment(Qt::AlignCenter);
    setLineWidth(1);
    SetLook();
}

void MatrixCell::SetTag(int tag) {
    tag_ = tag;
    setProperty("tag", tag);
}

void MatrixCell::SetLook() {
    // A nonzero tag draws sunken and bold, and a zero tag raised and plain. SetTag does not change
    // the look, so callers follow it with SetLook.
    setFrameStyle(QFrame::Panel | (tag_ != 0 ? QFrame::Sunken : QFrame::Raised));
    QFont bold = font();
    bold.setBold(tag_ != 0);
    setFont(bold);
}

void MatrixCell::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Counts as a click only when the left button is released inside the cell, so moving off the
    // cell before release cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        OnClick)
        OnClick();
}

DidoPage::DidoPage(TConfigDesk& form, QWidget* sheet) : form_(form) {
    MakeLabel(sheet, "LABEL_DIDOCount", "DI/DO Count", {16, 18, 90, 16});
    COMBOBOX_DIDO = MakeList(sheet, "COMBOBOX_DIDO", {}, {110, 14, 150, 22});
    QObject::connect(COMBOBOX_DIDO, &QComboBox::currentIndexChanged, sheet,
                     [this](int) { COMBOBOX_DIDOChange(); });

    PANEL_DIDOStatus =
        makePanel(sheet, "PANEL_DIDOStatus", {16, 48, 284, kStatusTop + kSourceCount * kRowHeight});
    MakeLabel(PANEL_DIDOStatus, "LABEL_DIHead", "DI", {32, 0, 76, 16});
    MakeLabel(PANEL_DIDOStatus, "LABEL_DOHead", "DO", {112, 0, 76, 16});
    MakeLabel(PANEL_DIDOStatus, "LABEL_DurationHead", "Duration (sec)", {192, 0, 92, 16});
    const QStringList durations{"5", "10", "30", "60", "120", "300", "600", "1800", "3600"};
    for (int n = 1; n <= kSourceCount; ++n) {
        const std::size_t i = static_cast<std::size_t>(n - 1);
        QWidget* row = makePanel(PANEL_DIDOStatus, numbered2("PANEL_DIDOState", n),
                                 {0, kStatusTop + kRowHeight * (n - 1), 284, kRowHeight});
        MakeLabel(row, numbered("LABEL_DIDOState", n).toUtf8().constData(),
                  QString::number(n).toUtf8().constData(), {0, 4, 28, 16});
        COMBOBOX_DIStatus[i] = MakeList(row, numbered("COMBOBOX_DIStatus", n).toUtf8().constData(),
                                        {"Disable", "NC", "NO"}, {32, 1, 76, 22});
        PANEL_DOPart[i] = makePanel(row, numbered2("PANEL_DOPart", n), {112, 0, 164, kRowHeight});
        COMBOBOX_DOStatus[i] =
            MakeList(PANEL_DOPart[i], numbered("COMBOBOX_DOStatus", n).toUtf8().constData(),
                     {"Disable", "Enable"}, {0, 1, 76, 22});
        COMBOBOX_DODuration[i] =
            MakeList(PANEL_DOPart[i], numbered("COMBOBOX_DODuration", n).toUtf8().constData(),
                     durations, {80, 1, 76, 22});
        COMBOBOX_DIStatus[i]->setCurrentIndex(0);
        COMBOBOX_DOStatus[i]->setCurrentIndex(0);
        // "30" stays selected when a stored duration matches no item.
        COMBOBOX_DODuration[i]->setCurrentIndex(2);  // "30"
        PANEL_DIDOState[i] = row;
    }

    GROUPBOX_DIDOType = MakeGroup(sheet, "GROUPBOX_DIDOType", "Setup Type", {300, 8, 503, 52});
    // The type list is the form's own combo box, moved into this page's group and refilled here.
    // Its five items are the type indexes 0..4 that shownType_ holds.
    COMBOBOX_DIDOType = form_.COMBOBOX_DIDOType;
    COMBOBOX_DIDOType->setParent(GROUPBOX_DIDOType);
    COMBOBOX_DIDOType->setGeometry(12, 22, 220, 22);
    COMBOBOX_DIDOType->clear();
    COMBOBOX_DIDOType->addItems({"DI -> Camera Recording", "Cam Motion -> DO ", "Cam V-Loss -> DO",
                                 "DI -> DO", "System Event -> DO"});
    COMBOBOX_DIDOType->setCurrentIndex(0);
    QObject::connect(COMBOBOX_DIDOType, &QComboBox::currentIndexChanged, GROUPBOX_DIDOType,
                     [this](int) { COMBOBOX_DIDOTypeChange(); });

    PANEL_DIDOPanel = makePanel(sheet, "PANEL_DIDOPanel",
                                {300, 66, 503, kHeaderHeight + kSourceCount * kRowHeight});
    PANEL_F1 = MakeLabel(PANEL_DIDOPanel, "PANEL_F1", "DI", {0, 5, kTitleWidth, kCellHeight});
    PANEL_F2 = MakeLabel(PANEL_DIDOPanel, "PANEL_F2", "Camera",
                         {kStripLeft, 5, 1 + kCellWidth * kSourceCount, kCellHeight});
    PANEL_F1->setAlignment(Qt::AlignCenter);
    PANEL_F2->setAlignment(Qt::AlignCenter);
    for (int r = 1; r <= kSourceCount; ++r) {
        const std::size_t ri = static_cast<std::size_t>(r - 1);
        QWidget* row = makePanel(PANEL_DIDOPanel, numbered2("PANEL_DIDOSet", r),
                                 {0, kHeaderHeight + kRowHeight * (r - 1), 503, kRowHeight});
        auto* title = new MatrixCell(row, QString::number(r));
        title->setObjectName(numbered("PANEL_TITLE", r));
        title->setGeometry(0, 1, kTitleWidth, kCellHeight);
        // The title's tag is its 0-based row, so its frame is set raised directly; SetLook would
        // draw rows 2 onward sunken.
        title->SetTag(r - 1);
        title->setFrameStyle(QFrame::Panel | QFrame::Raised);
        title->OnClick = [this, r] { PANEL_TITLE1Click(r); };
        PANEL_TITLE[ri] = title;
        QWidget* strip = makePanel(row, numbered2("PANEL_DIDOCells", r),
                                   {kStripLeft, 0, 1 + kCellWidth * kSourceCount, kRowHeight});
        for (int c = 1; c <= kSourceCount; ++c) {
            auto* cell = new MatrixCell(strip, QString::number(c));
            cell->setObjectName(QString("PANEL_%1_%2").arg(r).arg(c));
            // Each cell toggles on its own; a click on a title toggles its whole row through
            // PANEL_TITLE1Click.
            cell->OnClick = [this, cell] { PANEL_1_1Click(cell); };
            PANEL_CELL[ri][static_cast<std::size_t>(c - 1)] = cell;
        }
        PANEL_DIDOSet[ri] = row;
    }
    // The form builds the grid once at its creation for 16 inputs and the camera count it knows.
    BuildDIDOPanels(kSourceCount, form_.CameraCount);
}

int DidoPage::countItem() const { return COMBOBOX_DIDO->currentIndex(); }

// Null when no item is selected or the index lies past counts_.
const DidoCount* DidoPage::shownCount() const {
    const int item = countItem();
    return item >= 0 && item < static_cast<int>(counts_.size())
               ? &counts_[static_cast<std::size_t>(item)]
               : nullptr;
}

DidoMatrixShape DidoPage::shownShape() const {
    const DidoCount* count = shownCount();
    // Without an entry, the shape is asked for 0 inputs and 0 outputs.
    return DidoShapeFor(shownType_, count ? count->inputs : 0, count ? count->outputs : 0,
                        form_.CameraCount);
}

void DidoPage::Show() {
    {
        // Blocked so that clearing and refilling do not run COMBOBOX_DIDOChange, which would store
        // the old matrix before anything was shown.
        const QSignalBlocker quiet(COMBOBOX_DIDO);
        COMBOBOX_DIDO->clear();
        std::vector<std::pair<std::string, std::string>> pairs;
        LONG channels = 0;
        IRemoteInfo* info = form_.RemoteInfo1.control();
        // The new layout takes its entries from the recorder's DI/DO pairs; otherwise the entries
        // come from its channel count.
        if (form_.NewLayout)
            pairs = readPairs(info);
        else if (info)
            info->get_DvrChannel(&channels);
        counts_ = DidoCounts(form_.Text("Disable"), form_.NewLayout, pairs, form_.DvrProductText,
                             channels);
        for (const DidoCount& count : counts_)
            COMBOBOX_DIDO->addItem(QString::fromStdString(count.text));
        LONG inputs = 0, outputs = 0;
        if (IVovuraDadiv* config = form_.VovuraDadiv1.control()) config->GetDIDO(&inputs, &outputs);
        // The entry is chosen from the configuration's stored input count and the form's camera
        // count.
        COMBOBOX_DIDO->setCurrentIndex(DidoCountEntry(counts_, inputs, form_.CameraCount));
    }
    ShowDIDOStatus();
    ShowDIDOAction();
}

// Never refuses, so leaving the page always writes both the statuses and the matrix.
bool DidoPage::Store() {
    StoreDIDOStatus();
    StoreDIDOAction();
    return true;
}

void DidoPage::ShowDIDOStatus() {
    // The rows follow the numbers the shown entry stands for; with none shown, one row.
    const DidoCount* count = shownCount();
    // Every row is shown first, and those past the entry's inputs are then hidden, so a smaller
    // count never leaves stale rows.
    for (std::size_t n = 0; n < kSourceCount; ++n) {
        PANEL_DIDOState[n]->show();
        PANEL_DIDOSet[n]->show();
    }
    // Item 0 hides the type group, the matrix and the status panel together.
    if (countItem() == 0) {
        GROUPBOX_DIDOType->hide();
        PANEL_DIDOPanel->hide();
        PANEL_DIDOStatus->hide();
    } else {
        // The first count->inputs rows stay shown, so 8 inputs hide rows 9..16; 0 inputs or no
        // entry still leave row 1.
        const int firstHidden = count && count->inputs > 0 ? count->inputs : 1;  // 0-based
        for (int n = firstHidden; n < kSourceCount; ++n) {
            PANEL_DIDOState[static_cast<std::size_t>(n)]->hide();
            PANEL_DIDOSet[static_cast<std::size_t>(n)]->hide();
        }
        GROUPBOX_DIDOType->show();
        PANEL_DIDOPanel->show();
        PANEL_DIDOStatus->show();
    }
    IVovuraDadiv* config = form_.VovuraDadiv1.control();
    // Without an entry, every row's output part stays visible.
    const int outputs = count ? count->outputs : kSourceCount;
    for (int i = 0; i < kSourceCount; ++i) {
        const std::size_t n = static_cast<std::size_t>(i);
        const QSignalBlocker quietIn(COMBOBOX_DIStatus[n]);
        const QSignalBlocker quietOut(COMBOBOX_DOStatus[n]);
        const QSignalBlocker quietTime(COMBOBOX_DODuration[n]);
        const int in = LeadingInt(readEntry(config, true, i, "stat"));
        // A stored value past the list shows no selection, and StoreDIDOStatus then leaves that
        // value unwritten.
        COMBOBOX_DIStatus[n]->setCurrentIndex(in < COMBOBOX_DIStatus[n]->count() ? in : -1);
        const int out = LeadingInt(readEntry(config, false, i, "stat"));
        COMBOBOX_DOStatus[n]->setCurrentIndex(out < COMBOBOX_DOStatus[n]->count() ? out : -1);
        const QString seconds = QString::number(LeadingInt(readEntry(config, false, i, "duron")));
        const int duration = COMBOBOX_DODuration[n]->findText(seconds, Qt::MatchExactly);
        // An unmatched duration keeps the list's previous selection rather than clearing it.
        if (duration >= 0) COMBOBOX_DODuration[n]->setCurrentIndex(duration);
        PANEL_DOPart[n]->setVisible(i < outputs);
    }
}

void DidoPage::StoreDIDOStatus() {
    IVovuraDadiv* config = form_.VovuraDadiv1.control();
    if (!config) return;
    // Inputs and outputs are written as the entry's input count, both (an entry with fewer
    // outputs, "8DI/2DO", stores 8 and 8). No entry selected writes -4, which the configuration
    // control refuses, so the stored counts stay.
    const DidoCount* count = shownCount();
    const int stored = count ? count->inputs : -4;
    config->SetDIDO(stored, stored);
    for (int i = 0; i < kSourceCount; ++i) {
        const std::size_t n = static_cast<std::size_t>(i);
        // Lists with no selection are skipped, so their stored value is kept.
        if (COMBOBOX_DIStatus[n]->currentIndex() >= 0)
            writeEntry(config, true, i, "stat",
                       std::to_string(COMBOBOX_DIStatus[n]->currentIndex()));
        if (COMBOBOX_DOStatus[n]->currentIndex() >= 0)
            writeEntry(config, false, i, "stat",
                       std::to_string(COMBOBOX_DOStatus[n]->currentIndex()));
        if (COMBOBOX_DODuration[n]->currentIndex() >= 0)
            writeEntry(config, false, i, "duron",
                       DidoDurationText(COMBOBOX_DODuration[n]->currentText().toStdString()));
    }
}

void DidoPage::ShowDIDOAction() {
    COMBOBOX_DIDOType->setEnabled(false);
    // Recorded here so that the next StoreDIDOAction writes under the type these cells were drawn
    // for.
    shownType_ = std::max(COMBOBOX_DIDOType->currentIndex(), 0);
    const DidoMatrixShape shape = shownShape();
    // Clears every mark and resizes the grid before the configuration's marks are applied.
    BuildDIDOPanels(shape.rows, shape.cols);
    // Type 4 titles its first two rows with the two system events, one point below the standard
    // title size.
    if (shownType_ == 4) {
        const char* events[2] = {"System Warning", "System Error"};
        for (std::size_t r = 0; r < 2; ++r) {
            PANEL_TITLE[r]->setText(QString::fromStdString(form_.Text(events[r])));
            QFont smaller = PANEL_TITLE[r]->font();
            smaller.setPointSize(std::max(titlePointSize_ - 1, 1));
            PANEL_TITLE[r]->setFont(smaller);
        }
    }
    PANEL_F1->setText(QString::fromStdString(form_.Text(shape.rowCaption)));
    PANEL_F2->setText(QString::fromStdString(form_.Text(shape.colCaption)));

    IVovuraDadiv* config = form_.VovuraDadiv1.control();
    std::array<std::string, kSourceCount> texts;
    for (int e = 0; e < kSourceCount; ++e)
        texts[static_cast<std::size_t>(e)] = readEntry(config, shape.onInputs, e, shape.attribute);
    DidoCells marks{};
    DidoCellsFromTexts(shownType_, texts, marks);
    for (std::size_t r = 0; r < kSourceCount; ++r) {
        for (std::size_t c = 0; c < kSourceCount; ++c) {
            // Every cell, visible or not, takes its mark from the texts; tag 1 means marked.
            PANEL_CELL[r][c]->SetTag(marks[r][c] ? 1 : 0);
            PANEL_CELL[r][c]->SetLook();
        }
    }
    COMBOBOX_DIDOType->setEnabled(true);
}

void DidoPage::StoreDIDOAction() {
    COMBOBOX_DIDOType->setEnabled(false);
    DidoCells marks{};
    for (std::size_t r = 0; r < kSourceCount; ++r)
        for (std::size_t c = 0; c < kSourceCount; ++c) marks[r][c] = PANEL_CELL[r][c]->Tag() != 0;
    const DidoMatrixShape shape = shownShape();
    // shownType_ is still the type the cells were drawn for, even when the type list already shows
    // a new one.
    const std::array<std::string, kSourceCount> texts = DidoTextsFromCells(shownType_, marks);
    IVovuraDadiv* config = form_.VovuraDadiv1.control();
    for (int e = 0; e < kSourceCount; ++e)
        writeEntry(config, shape.onInputs, e, shape.attribute, texts[static_cast<std::size_t>(e)]);
}

void DidoPage::BuildDIDOPanels(int rows, int cols) {
    // The standard title size is taken once, from the first title, before type 4 shrinks any
    // title.
    if (titlePointSize_ == 0) titlePointSize_ = std::max(PANEL_TITLE[0]->font().pointSize(), 1);
    for (int r = 1; r <= kSourceCount; ++r) {
        const std::size_t ri = static_cast<std::size_t>(r - 1);
        MatrixCell* title = PANEL_TITLE[ri];
        title->setText(QString::number(r));
        QFont standard = title->font();
        standard.setPointSize(titlePointSize_);
        title->setFont(standard);
        PANEL_DIDOSet[ri]->setVisible(r <= rows);
        PANEL_DIDOSet[ri]->move(0, kHeaderHeight + kRowHeight * (r - 1));
        int position = 0;
        for (MatrixCell* cell : PANEL_CELL[ri]) {
            // A cell's caption is its column number, so its place follows the caption, while
            // position counts cells in array order for visibility: with cols 4, columns 1..4 show.
            const int c = cell->text().toInt();
            cell->SetTag(0);
            cell->SetLook();
            cell->setGeometry(1 + kCellWidth * (c - 1), 1, kCellWidth, kCellHeight);
            cell->setVisible(position < cols);
            ++position;
        }
    }
}

void DidoPage::COMBOBOX_DIDOChange() {
    COMBOBOX_DIDO->setEnabled(false);
    // The marks of the shown matrix go into the configuration first, so that showing it again
    // for the new count keeps them.
    StoreDIDOAction();
    StoreDIDOStatus();
    ShowDIDOStatus();
    ShowDIDOAction();
    COMBOBOX_DIDO->setEnabled(true);
}

void DidoPage::COMBOBOX_DIDOTypeChange() {
    COMBOBOX_DIDOType->setEnabled(false);
    // Stores under shownType_, the previous type, before ShowDIDOAction takes the new index.
    StoreDIDOAction();
    ShowDIDOAction();
    COMBOBOX_DIDOType->setEnabled(true);
}

void DidoPage::PANEL_TITLE1Click(int row) {
    if (row < 1 || row > kSourceCount) return;
    // Each cell is inverted, not set, so marks 1,0,1 become 0,1,0.
    for (MatrixCell* cell : PANEL_CELL[static_cast<std::size_t>(row - 1)]) PANEL_1_1Click(cell);
}

void DidoPage::PANEL_1_1Click(MatrixCell* cell) {
    cell->SetTag(cell->Tag() != 0 ? 0 : 1);
    cell->SetLook();
}

}  // namespace configdesk
