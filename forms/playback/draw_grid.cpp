/*
 * Keeps a picture of the whole grid that Invalidate draws cell by cell through OnDrawCell and
 * paintEvent copies to the window, drawing it again first when the widget's size no longer
 * matches. A left press on a cell asks OnSelectCell before moving the selection, which redraws at
 * once. The matching release raises OnClick, so a click handler runs after the new selection has
 * been drawn.
 */
#include "forms/playback/draw_grid.h"

#include <QMouseEvent>

#include "forms/playback/picture.h"

namespace nvr::forms {

TDrawGrid::TDrawGrid(QWidget* parent, int cols, int rows, int cellWidth, int cellHeight,
                     int fixedRows)
    : QWidget(parent),
      TControl(this),
      cols_(cols),
      rows_(rows),
      cellWidth_(cellWidth),
      cellHeight_(cellHeight),
      fixedRows_(fixedRows) {
    // paintEvent copies a picture of the whole widget, so Qt is told not to clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

QRect TDrawGrid::CellRect(int col, int row) const {
    return QRect(col * cellWidth_, row * cellHeight_, cellWidth_, cellHeight_);
}

void TDrawGrid::SetSelection(int col, int row) {
    // A fixed row or a cell outside the grid clears the selection: with one fixed row,
    // SetSelection(2, 0) gives (-1, -1).
    const bool valid = col >= 0 && col < cols_ && row >= fixedRows_ && row < rows_;
    selCol_ = valid ? col : -1;
    selRow_ = valid ? row : -1;
    Invalidate();
}

void TDrawGrid::Invalidate() {
    resizeScreen(screen_, width(), height());
    if (screen_.isNull()) return;
    {
        QPainter canvas(&screen_);
        canvas.fillRect(screen_.rect(), Qt::black);
        for (int row = 0; row < rows_; ++row) {
            for (int col = 0; col < cols_; ++col) {
                TGridDrawState state = 0;
                if (row < fixedRows_) state |= gdFixed;
                if (col == selCol_ && row == selRow_) {
                    state |= gdSelected;
                    if (hasFocus()) state |= gdFocused;
                }
                const QRect rect = CellRect(col, row);
                // Each cell draws clipped to its own rectangle, and save/restore keeps a handler's
                // pen, font or clip from reaching the next cell.
                canvas.save();
                canvas.setClipRect(rect);
                fire(OnDrawCell, this, canvas, col, row, rect, state);
                canvas.restore();
            }
        }
    }
    update();
}

void TDrawGrid::paintEvent(QPaintEvent*) {
    if (screen_.size() != size()) Invalidate();
    QPainter painter(this);
    if (!screen_.isNull()) painter.drawImage(QPoint(0, 0), screen_);
}

bool TDrawGrid::cellAt(QPoint pos, int& col, int& row) const {
    // Negative positions are refused before dividing because integer division truncates toward
    // zero: x = -5 with 20-pixel cells would otherwise give column 0.
    if (pos.x() < 0 || pos.y() < 0) return false;
    col = pos.x() / cellWidth_;
    row = pos.y() / cellHeight_;
    return col < cols_ && row < rows_;
}

void TDrawGrid::mousePressEvent(QMouseEvent* event) {
    // Cleared first so that a press outside a cell, or with another button, raises no OnClick on
    // its release.
    pressedInside_ = false;
    int col = 0;
    int row = 0;
    if (event->button() != Qt::LeftButton || !cellAt(event->position().toPoint(), col, row)) return;
    pressedInside_ = true;
    // A press on a fixed row still counts as inside, so its release raises OnClick, but it never
    // selects.
    if (row < fixedRows_) return;
    bool canSelect = true;
    fire(OnSelectCell, this, col, row, canSelect);
    if (canSelect) SetSelection(col, row);
}

void TDrawGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressedInside_) fire(OnClick, this);
    pressedInside_ = false;
}

}  // namespace nvr::forms
