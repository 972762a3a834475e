/*
 * Shows one month as a 7 by 7 TDrawGrid under a title panel with previous and next arrows: row 0
 * holds weekday initials and rows 1 to 6 the days, Sunday first. ShowMonth fills days_, marks_ and
 * flags_ from RecordDates and moves the grid's selection, which redraws the grid at once. Drawing
 * the selected cell stores its day in day_, so day_ follows the cell shown as selected. A click
 * can pick only a day listed in RecordDates, while SetSelectedDate and the arrow buttons set the
 * date from code.
 */
#include "forms/playback/fcalendar.h"

#include <QDate>
#include <QLocale>
#include <algorithm>
#include <cstdio>

namespace nvr::forms {
namespace {

// Serves as both the title height and the width of each square arrow button; the calendar starts
// 140 by 122 pixels.
constexpr int kTitleHeight = 17;
constexpr int kCellWidth = 20;
constexpr int kCellHeight = 15;
const QColor kTitleColour(104, 128, 154);
const QColor kFixedColour(78, 96, 116);
const QColor kSelectedColour(61, 114, 166);
const QColor kMarkedColour(105, 100, 0);
constexpr const char* kInitials[7] = {"S", "M", "T", "W", "T", "F", "S"};

// Sunday 0 ... Saturday 6.
int weekdayColumn(const QDate& date) { return date.dayOfWeek() % 7; }

void writeText(QPainter& canvas, const QRect& rect, int dx, const QString& text) {
    canvas.drawText(QRect(rect.left() + dx, rect.top() + 1, rect.width(), rect.height()),
                    Qt::AlignLeft | Qt::AlignTop, text);
}

void focusRect(QPainter& canvas, const QRect& rect) {
    canvas.save();
    canvas.setPen(QPen(Qt::white, 1, Qt::DotLine));
    canvas.setBrush(Qt::NoBrush);
    // Shrinking by one pixel keeps the dotted one-pixel outline inside the cell's clip rectangle.
    canvas.drawRect(rect.adjusted(0, 0, -1, -1));
    canvas.restore();
}

}  // namespace

TFCalendar::TFCalendar(QWidget* parent) : QWidget(parent), TControl(this) {
    const QDate today = QDate::currentDate();
    year_ = today.year();
    month_ = today.month();
    day_ = today.day();

    Panel1 = new TPanel(this);
    Panel1->setAutoFillBackground(true);
    QPalette titlePalette = Panel1->palette();
    titlePalette.setColor(QPalette::Window, kTitleColour);
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    Panel1->setPalette(titlePalette);
    Label1 = new TLabel(Panel1);
    Label1->setAlignment(Qt::AlignCenter);
    SpeedButton1 = new TSpeedButton(Panel1);
    SpeedButton1->setArrowType(Qt::LeftArrow);
    SpeedButton2 = new TSpeedButton(Panel1);
    SpeedButton2->setArrowType(Qt::RightArrow);
    SpeedButton1->OnClick = [this](TObject* sender) { SpeedButton1Click(sender); };
    SpeedButton2->OnClick = [this](TObject* sender) { SpeedButton2Click(sender); };

    DrawGrid1 = new TDrawGrid(this, 7, 7, kCellWidth, kCellHeight, 1);
    DrawGrid1->FixedColor = kFixedColour;
    QFont font = DrawGrid1->font();
    font.setPointSize(8);
    DrawGrid1->setFont(font);
    DrawGrid1->OnDrawCell = [this](TObject* s, QPainter& c, int col, int row, const QRect& r,
                                   TGridDrawState st) { DrawGrid1DrawCell(s, c, col, row, r, st); };
    DrawGrid1->OnSelectCell = [this](TObject* s, int col, int row, bool& can) {
        DrawGrid1SelectCell(s, col, row, can);
    };
    DrawGrid1->OnClick = [this](TObject* sender) { DrawGrid1Click(sender); };

    SetBounds(0, 0, 7 * kCellWidth, kTitleHeight + 7 * kCellHeight);
}

void TFCalendar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    Panel1->SetBounds(0, 0, w, kTitleHeight);
    SpeedButton1->SetBounds(0, 0, kTitleHeight, kTitleHeight);
    SpeedButton2->SetBounds(w - kTitleHeight, 0, kTitleHeight, kTitleHeight);
    // The label fills the space between the two buttons, clamped to zero width when the calendar
    // is narrower than both.
    Label1->SetBounds(kTitleHeight, 0, std::max(0, w - 2 * kTitleHeight), kTitleHeight);
    DrawGrid1->SetBounds(0, kTitleHeight, w, std::max(0, height() - kTitleHeight));
    DrawGrid1->Invalidate();
}

void TFCalendar::ShowMonth(int year, int month, int day) {
    // Every cell is cleared first, so the blanks before and after the month, and a whole invalid
    // month, show as day 0.
    for (auto& column : days_) column.fill(0);
    for (auto& column : marks_) column.fill(0);
    flags_.fill(false);
    const QDate firstDay(year, month, 1);
    if (!firstDay.isValid()) {
        DrawGrid1->SetSelection(-1, -1);
        return;
    }
    // QDate numbers Monday 1 to Sunday 7, so weekdayColumn's modulo puts Sunday in column 0; a
    // month starting on a Wednesday gives first = 4.
    const int first = weekdayColumn(firstDay) + 1;  // 1 Sunday ... 7 Saturday
    const int n = firstDay.daysInMonth();
    for (int d = 1; d <= n; ++d) {
        char text[32];
        // Each day is written as a four-digit year, month and day joined by hyphens, the form the
        // entries of RecordDates are compared with.
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, d);
        flags_[d] = std::find(RecordDates.begin(), RecordDates.end(), text) != RecordDates.end();
    }
    // A day that the month does not have selects no cell.
    int selCol = -1;
    int selRow = -1;
    for (int k = 1; k <= n; ++k) {
        const int col = weekdayColumn(QDate(year, month, k));
        // With first = 4, day 1 lands in row (1+4-2)/7+1 = 1 and day 5, a Sunday, in row
        // (5+4-2)/7+1 = 2; a 31-day month starting on a Saturday reaches row 6 at most.
        const int row = (k + first - 2) / 7 + 1;
        days_[col][row] = k;
        marks_[col][row] = flags_[k] ? 1 : 0;
        if (k == day) {
            selCol = col;
            selRow = row;
        }
    }
    DrawGrid1->SetSelection(selCol, selRow);
}

void TFCalendar::ShowSelectedMonth() {
    ShowMonth(year_, month_, day_);
    Label1->SetCaption(monthTitle(year_, month_));
}

std::string TFCalendar::monthTitle(int year, int month) {
    char yearText[16];
    std::snprintf(yearText, sizeof yearText, "%04d", year);
    // Gives the four-digit year, three spaces, then the month's short name in the current locale.
    return std::string(yearText) + "   " +
           QLocale().monthName(month, QLocale::ShortFormat).toStdString();
}

std::string TFCalendar::SelectedDateText() const {
    char text[48];
    std::snprintf(text, sizeof text, "%02d%02d%02d", year_, month_, day_);
    // The year prints with four digits, so 2024-03-05 gives 20240305, and dropping the first two
    // characters leaves the YYMMDD text 240305.
    return std::string(text).substr(2);
}

void TFCalendar::SetSelectedDate(const std::string& text) {
    // The length and digit checks come first so std::stoi only sees digits; two-digit years map to
    // 2000 to 2099, and 230229 is refused since 2023 has no 29 February.
    if (text.size() != 6) return;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
    const int year = 2000 + std::stoi(text.substr(0, 2));
    const int month = std::stoi(text.substr(2, 2));
    const int day = std::stoi(text.substr(4, 2));
    // Only a real date becomes the selected date; anything else changes nothing.
    if (!QDate(year, month, day).isValid()) return;
    // ShowMonth runs before the fields change, and its redraw of the selected cell already stores
    // day in day_.
    ShowMonth(year, month, day);
    year_ = year;
    month_ = month;
    day_ = day;
}

void TFCalendar::SpeedButton1Click(TObject*) {
    if (month_ <= 1) {
        stepMonth(year_ - 1, 12);
    } else {
        stepMonth(year_, month_ - 1);
    }
}

void TFCalendar::SpeedButton2Click(TObject*) {
    if (month_ >= 12) {
        stepMonth(year_ + 1, 1);
    } else {
        stepMonth(year_, month_ + 1);
    }
}

void TFCalendar::stepMonth(int year, int month) {
    year_ = year;
    month_ = month;
    ShowMonth(year_, month_, day_);
    // ShowMonth used the old day, so stepping from 31 March to April selects no cell, and day_
    // then becomes 1 while the grid shows no selection.
    if (!QDate(year_, month_, day_).isValid()) day_ = 1;
    Label1->SetCaption(monthTitle(year_, month_));
}

void TFCalendar::DrawGrid1DrawCell(TObject*, QPainter& canvas, int col, int row, const QRect& rect,
                                   TGridDrawState state) {
    const int day = days_[col][row];
    canvas.setPen(Qt::white);
    if (state & gdSelected) {
        if (day == 0) return;
        QFont bold = canvas.font();
        bold.setBold(true);
        canvas.setFont(bold);
        canvas.fillRect(rect, kSelectedColour);
        writeText(canvas, rect, 4, QString::number(day));
        focusRect(canvas, rect);
        // The drawn selection is the selected day (year and month stay).
        day_ = day;
        return;
    }
    if (row == 0) {
        canvas.fillRect(rect, DrawGrid1->FixedColor);
        writeText(canvas, rect, 7, QString::fromLatin1(kInitials[col]));
        return;
    }
    canvas.fillRect(rect, Qt::black);
    if (day != 0) {
        writeText(canvas, rect, 4, QString::number(day));
        // A recorded day gets the mark colour over the whole cell, and its number is written again
        // on top.
        if (marks_[col][row]) {
            canvas.fillRect(rect, kMarkedColour);
            writeText(canvas, rect, 4, QString::number(day));
        }
    }
    if (state & gdFocused) focusRect(canvas, rect);
}

void TFCalendar::DrawGrid1SelectCell(TObject*, int col, int row, bool& canSelect) {
    // Only rows 1 to 6 holding a day that RecordDates lists can be picked; blanks, the initials
    // row and unrecorded days keep the old selection.
    canSelect = row >= 1 && days_[col][row] != 0 && flags_[days_[col][row]];
}

// By the release the grid has already redrawn, so day_ holds the clicked day; update repaints the
// calendar widget itself.
void TFCalendar::DrawGrid1Click(TObject*) { update(); }

}  // namespace nvr::forms
