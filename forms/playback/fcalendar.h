// TFCalendar, the month calendar of the playback form: one month as a 7 x 7 grid (a weekday row,
// Sunday first, then up to six weeks), the days on which the recorder holds recordings marked
// and the only ones a click can select, month steps, and the selected date as "yymmdd" text.
// The host fills RecordDates with "%04d-%02d-%02d" texts (any order) and calls ShowMonth or
// ShowSelectedMonth; it binds its own handlers to the grid's click and the two month buttons
// and calls SpeedButton1Click / SpeedButton2Click from them.
//
// Contract: GUI thread only; a QWidget owned by its Qt parent. A click's new day is the selected
// date by the time the grid's OnClick runs.
#pragma once

#include <QWidget>
#include <array>
#include <string>
#include <vector>

#include "forms/playback/draw_grid.h"
#include "platform/forms/control.h"
#include "platform/forms/std_controls.h"

namespace nvr::forms {

class TFCalendar : public QWidget, public TControl, public TObject {
public:
    explicit TFCalendar(QWidget* parent);

    TPanel* Panel1;
    TLabel* Label1;
    TSpeedButton* SpeedButton1;  // previous month
    TSpeedButton* SpeedButton2;  // next month
    TDrawGrid* DrawGrid1;

    std::vector<std::string> RecordDates;

    void ShowMonth(int year, int month, int day);
    void ShowSelectedMonth();
    std::string SelectedDateText() const;
    void SetSelectedDate(const std::string& text);
    void SpeedButton1Click(TObject* sender);
    void SpeedButton2Click(TObject* sender);
    void DrawGrid1DrawCell(TObject* sender, QPainter& canvas, int col, int row, const QRect& rect,
                           TGridDrawState state);
    void DrawGrid1SelectCell(TObject* sender, int col, int row, bool& canSelect);
    void DrawGrid1Click(TObject* sender);

    int SelectedYear() const { return year_; }
    int SelectedMonth() const { return month_; }
    int SelectedDay() const { return day_; }
    // The day in a cell (0: none) and whether it is marked, of the month shown last.
    int dayAt(int col, int row) const { return days_[col][row]; }
    bool markedAt(int col, int row) const { return marks_[col][row] != 0; }
    // "yyyy   mmm": the year, three blanks and the locale's short month name.
    static std::string monthTitle(int year, int month);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void stepMonth(int year, int month);

    std::array<std::array<int, 7>, 7> days_{};
    std::array<std::array<int, 7>, 7> marks_{};
    std::array<bool, 32> flags_{};
    int year_;
    int month_;
    int day_;
};

}  // namespace nvr::forms
