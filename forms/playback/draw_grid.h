// TDrawGrid: a grid of equal cells that its owner draws (OnDrawCell) cell by cell into the
// grid's own picture of its window. Rows below FixedRows can be selected: a press on a cell asks
// OnSelectCell and moves the selection only when it allows; the grid redraws the cells at once,
// so a click handler (raised on the release) sees what the drawing did.
//
// Contract: GUI thread only; a QWidget owned by its Qt parent.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <functional>

#include "platform/forms/control.h"
#include "platform/forms/events.h"

namespace nvr::forms {

enum TGridDrawFlag : unsigned { gdSelected = 0x1, gdFocused = 0x2, gdFixed = 0x4 };
using TGridDrawState = unsigned;  // an or of TGridDrawFlag

using TDrawCellEvent = std::function<void(TObject* sender, QPainter& canvas, int col, int row,
                                          const QRect& rect, TGridDrawState state)>;
using TSelectCellEvent = std::function<void(TObject* sender, int col, int row, bool& canSelect)>;

class TDrawGrid : public QWidget, public TControl, public TObject {
public:
    TDrawGrid(QWidget* parent, int cols, int rows, int cellWidth, int cellHeight, int fixedRows);

    int ColCount() const { return cols_; }
    int RowCount() const { return rows_; }
    QRect CellRect(int col, int row) const;
    // The selected cell, or (-1, -1) when none is.
    int SelCol() const { return selCol_; }
    int SelRow() const { return selRow_; }
    // Sets the selection without asking OnSelectCell (code's choice); (-1, -1) clears it.
    void SetSelection(int col, int row);
    QColor FixedColor = Qt::black;
    // Draws every cell again into the window's picture and shows it.
    void Invalidate();

    TDrawCellEvent OnDrawCell;
    TSelectCellEvent OnSelectCell;
    TNotifyEvent OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool cellAt(QPoint pos, int& col, int& row) const;

    int cols_;
    int rows_;
    int cellWidth_;
    int cellHeight_;
    int fixedRows_;
    int selCol_ = -1;
    int selRow_ = -1;
    bool pressedInside_ = false;
    QImage screen_;
};

}  // namespace nvr::forms
