// What a test needs to work the inputs and outputs page of a setup form opened by PageSession:
// its lists and matrix cells found by name, a cell's mark, and clicks as the user gives them.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <string>

namespace configdesk::testing_support {

inline QComboBox* didoList(QWidget* form, const QString& name) {
    return form->findChild<QComboBox*>(name);
}

// Matrix cell PANEL_r_c, or row title PANEL_TITLEr when column is 0.
inline QLabel* didoCell(QWidget* form, int row, int column) {
    const QString name = column == 0 ? QString("PANEL_TITLE%1").arg(row)
                                     : QString("PANEL_%1_%2").arg(row).arg(column);
    return form->findChild<QLabel*>(name);
}

// The mark of cell PANEL_r_c (its tag); -1 when there is no such cell.
inline int didoMark(QWidget* form, int row, int column) {
    QLabel* cell = didoCell(form, row, column);
    return cell ? cell->property("tag").toInt() : -1;
}

inline void didoClick(QWidget* form, int row, int column) {
    if (QLabel* cell = didoCell(form, row, column)) QTest::mouseClick(cell, Qt::LeftButton);
}

// Chooses an item of the count list (COMBOBOX_DIDO) or the type list (COMBOBOX_DIDOType).
inline void didoChoose(QWidget* form, const char* list, int item) {
    if (QComboBox* box = didoList(form, list)) box->setCurrentIndex(item);
}

// The 16 '0'/'1' marks of matrix row r as text (column 1 first).
inline std::string didoRowMarks(QWidget* form, int row) {
    std::string marks;
    for (int c = 1; c <= 16; ++c) marks += didoMark(form, row, c) == 1 ? '1' : '0';
    return marks;
}

}  // namespace configdesk::testing_support
