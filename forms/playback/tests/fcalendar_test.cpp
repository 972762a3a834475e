// TFCalendar: month tables (checked against a printed Sunday-first calendar), marks, which cells
// a click may select, month steps, "yymmdd" texts and the title.
#include "forms/playback/fcalendar.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <vector>

#include "forms/playback/tests/widget_events.h"

using namespace nvr::forms;
using namespace nvr::forms::testing;

namespace {

using Weeks = std::vector<std::vector<int>>;  // rows 1.. of the grid, Sunday first, 0 empty

struct MonthCase {
    int year;
    int month;
    Weeks weeks;
};

const MonthCase kMonths[] = {
    // Starts on a Saturday with 31 days: all six week rows, the 31st on Monday of row 6.
    {2005,
     10,
     {{0, 0, 0, 0, 0, 0, 1},
      {2, 3, 4, 5, 6, 7, 8},
      {9, 10, 11, 12, 13, 14, 15},
      {16, 17, 18, 19, 20, 21, 22},
      {23, 24, 25, 26, 27, 28, 29},
      {30, 31, 0, 0, 0, 0, 0}}},
    // February of a leap year.
    {2024,
     2,
     {{0, 0, 0, 0, 1, 2, 3},
      {4, 5, 6, 7, 8, 9, 10},
      {11, 12, 13, 14, 15, 16, 17},
      {18, 19, 20, 21, 22, 23, 24},
      {25, 26, 27, 28, 29, 0, 0}}},
    // Starts on a Sunday.
    {2023,
     1,
     {{1, 2, 3, 4, 5, 6, 7},
      {8, 9, 10, 11, 12, 13, 14},
      {15, 16, 17, 18, 19, 20, 21},
      {22, 23, 24, 25, 26, 27, 28},
      {29, 30, 31, 0, 0, 0, 0}}},
    // A Sunday-first February of 28 days: exactly four rows.
    {2015,
     2,
     {{1, 2, 3, 4, 5, 6, 7},
      {8, 9, 10, 11, 12, 13, 14},
      {15, 16, 17, 18, 19, 20, 21},
      {22, 23, 24, 25, 26, 27, 28}}},
    {2021,
     2,
     {{0, 1, 2, 3, 4, 5, 6},
      {7, 8, 9, 10, 11, 12, 13},
      {14, 15, 16, 17, 18, 19, 20},
      {21, 22, 23, 24, 25, 26, 27},
      {28, 0, 0, 0, 0, 0, 0}}},
};

TEST(FCalendar, MonthTablesMatchThePrintedCalendar) {
    TFCalendar cal(nullptr);
    for (const MonthCase& m : kMonths) {
        cal.ShowMonth(m.year, m.month, 1);
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 7; ++col) {
                int expected = 0;
                if (row >= 1 && row - 1 < static_cast<int>(m.weeks.size()))
                    expected = m.weeks[row - 1][col];
                EXPECT_EQ(cal.dayAt(col, row), expected)
                    << m.year << "-" << m.month << " col " << col << " row " << row;
            }
        }
    }
}

TEST(FCalendar, MarksOnlyExactTwoDigitDates) {
    TFCalendar cal(nullptr);
    cal.RecordDates = {"2005-03-12", "2005-3-14", "2005-03-07", "2005-04-12", "2004-03-20"};
    cal.ShowMonth(2005, 3, 7);
    std::vector<int> marked;
    for (int row = 1; row < 7; ++row)
        for (int col = 0; col < 7; ++col)
            if (cal.markedAt(col, row)) marked.push_back(cal.dayAt(col, row));
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, (std::vector<int>{7, 12}));
}

// Clicks a cell as the user does and returns what the host's click handler read.
std::string clickCell(TFCalendar& cal, int col, int row) {
    std::string seen;
    cal.DrawGrid1->OnClick = [&](TObject*) { seen = cal.SelectedDateText(); };
    const QPoint at = cal.DrawGrid1->CellRect(col, row).center();
    sendMouse(cal.DrawGrid1, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(cal.DrawGrid1, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    return seen;
}

TEST(FCalendar, OnlyRecordingDaysCanBeClicked) {
    TFCalendar cal(nullptr);
    cal.RecordDates = {"2005-03-07", "2005-03-12"};
    cal.SetSelectedDate("050307");
    ASSERT_EQ(cal.SelectedDateText(), "050307");
    // March 2005 starts on Tuesday: the 12th is Saturday of row 2, the 13th Sunday of row 3.
    struct Click {
        int col;
        int row;
        std::string after;
    };
    const Click clicks[] = {
        {6, 2, "050312"},  // a recording day: selected, seen by the click handler
        {0, 0, "050312"},  // the weekday row
        {0, 1, "050312"},  // an empty cell before the 1st
        {0, 3, "050312"},  // the 13th, no recordings
        {1, 2, "050307"},  // the 7th, a recording day again
    };
    for (const Click& c : clicks) {
        EXPECT_EQ(clickCell(cal, c.col, c.row), c.after) << c.col << "," << c.row;
        EXPECT_EQ(cal.SelectedDateText(), c.after);
    }
    EXPECT_EQ(cal.DrawGrid1->SelCol(), 1);
    EXPECT_EQ(cal.DrawGrid1->SelRow(), 2);
}

TEST(FCalendar, SelectedDateTexts) {
    struct Case {
        std::string set;
        std::string text;  // SelectedDateText afterwards
    };
    const Case cases[] = {
        {"050307", "050307"},  {"050312", "050312"},
        {"5312", "050312"},     // not six characters: nothing changes
        {"0503120", "050312"},  // seven
        {"05a312", "050312"},   // not a number
        {"051312", "050312"},   // no month 13
        {"050230", "050312"},   // no 30 February
        {"240229", "240229"},   // a leap day
    };
    TFCalendar cal(nullptr);
    for (const Case& c : cases) {
        cal.SetSelectedDate(c.set);
        EXPECT_EQ(cal.SelectedDateText(), c.text) << c.set;
    }
    cal.SetSelectedDate("050312");
    EXPECT_EQ(cal.dayAt(cal.DrawGrid1->SelCol(), cal.DrawGrid1->SelRow()), 12);
    EXPECT_EQ(cal.SelectedYear(), 2005);
    EXPECT_EQ(cal.SelectedMonth(), 3);
}

TEST(FCalendar, MonthSteps) {
    QLocale::setDefault(QLocale::c());
    struct Step {
        std::string from;
        bool next;
        std::string to;
        std::string title;
    };
    const Step steps[] = {
        {"060115", false, "051215", "2005   Dec"}, {"051215", true, "060115", "2006   Jan"},
        {"050331", true, "050401", "2005   Apr"},   // no 31 April: day 1
        {"050331", false, "050201", "2005   Feb"},  // the day falls to 1, not to the 28th
        {"040131", true, "040201", "2004   Feb"},  {"050615", true, "050715", "2005   Jul"},
    };
    TFCalendar cal(nullptr);
    for (const Step& s : steps) {
        cal.SetSelectedDate(s.from);
        if (s.next) {
            cal.SpeedButton2->click();
        } else {
            cal.SpeedButton1->click();
        }
        EXPECT_EQ(cal.SelectedDateText(), s.to) << s.from;
        EXPECT_EQ(cal.Label1->Caption(), s.title) << s.from;
    }
    // A step to a month without the day leaves no cell selected (the day is 1 only as a date).
    cal.SetSelectedDate("050331");
    cal.SpeedButton2Click(nullptr);
    EXPECT_EQ(cal.DrawGrid1->SelCol(), -1);
    cal.ShowSelectedMonth();
    EXPECT_EQ(cal.dayAt(cal.DrawGrid1->SelCol(), cal.DrawGrid1->SelRow()), 1);
}

TEST(FCalendar, TitleUsesTheLocalesShortMonthName) {
    QLocale::setDefault(QLocale::c());
    TFCalendar cal(nullptr);
    cal.SetSelectedDate("050307");
    cal.ShowSelectedMonth();
    EXPECT_EQ(cal.Label1->Caption(), "2005   Mar");
    const QLocale french(QLocale::French, QLocale::France);
    QLocale::setDefault(french);
    cal.ShowSelectedMonth();
    EXPECT_EQ(cal.Label1->Caption(),
              "2005   " + french.monthName(3, QLocale::ShortFormat).toStdString());
    QLocale::setDefault(QLocale::c());
}

TEST(FCalendar, CellColours) {
    TFCalendar cal(nullptr);
    cal.RecordDates = {"2005-03-12"};
    cal.SetSelectedDate("050307");
    const QImage picture = cal.DrawGrid1->grab().toImage();
    // A pixel inside each cell, clear of its text and of the focus rectangle on its edge.
    const auto at = [&](int col, int row) {
        const QRect r = cal.DrawGrid1->CellRect(col, row);
        return picture.pixel(r.right() - 1, r.bottom() - 1) & 0xffffff;
    };
    EXPECT_EQ(at(0, 0), 0x4e6074u);  // weekday row: the fixed colour
    EXPECT_EQ(at(0, 1), 0x000000u);  // no day
    EXPECT_EQ(at(0, 2), 0x000000u);  // the 6th, no recordings
    EXPECT_EQ(at(6, 2), 0x696400u);  // the 12th, marked
    EXPECT_EQ(at(1, 2), 0x3d72a6u);  // the 7th, selected
    // A marked day's number is written again over its mark: some pixel of the cell is white.
    bool white = false;
    const QRect r12 = cal.DrawGrid1->CellRect(6, 2);
    for (int y = r12.top(); y <= r12.bottom(); ++y)
        for (int x = r12.left(); x <= r12.right(); ++x)
            white = white || (picture.pixel(x, y) & 0xffffff) == 0xffffff;
    EXPECT_TRUE(white);
}

}  // namespace
