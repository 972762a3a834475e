/*
 * Implements the motion grid editor's automation properties, its cell painting and its drawing.
 * The getters and setters mostly store plain values. SetAllFlag and put_xflags replace the grid,
 * and SetPicture replaces the background picture. A press or drag reaches paintRect, which maps
 * pointer coordinates to cells using the origin last stored by SetCord or by onDraw. onDraw
 * composes the picture and the red crosses in a scratch bitmap and copies the result to the
 * target.
 */
#include "controls/zones/cmotionsetup.h"

using zones::MotionGrid;
using zones::Point16;

Cmotionsetup::Cmotionsetup() {
    const RECT all{0, 0, kWidth, kHeight};
    // The picture stays black until the first SetPicture.
    FillRect(picture_.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

// ---- Imotionsetup ----

HRESULT Cmotionsetup::put_BackColor(OLE_COLOR clr) {
    backColor_ = clr;
    return S_OK;
}

HRESULT Cmotionsetup::get_BackColor(OLE_COLOR* pclr) {
    if (!pclr) return E_POINTER;
    *pclr = backColor_;
    return S_OK;
}

HRESULT Cmotionsetup::put_BackStyle(LONG style) {
    backStyle_ = style;
    return S_OK;
}

HRESULT Cmotionsetup::get_BackStyle(LONG* pstyle) {
    if (!pstyle) return E_POINTER;
    *pstyle = backStyle_;
    return S_OK;
}

HRESULT Cmotionsetup::get_HWND(LONG* pHWND) {
    if (!pHWND) return E_POINTER;
    *pHWND = static_cast<LONG>(hwnd_);
    return S_OK;
}

HRESULT Cmotionsetup::SetMode(LONG mode) {
    // Any nonzero mode sets cells and zero clears them. paintRect and every later drag use this
    // value.
    mode_ = mode != 0;
    return S_OK;
}

HRESULT Cmotionsetup::get_xflags(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nvr::bstrFromUtf8(cells_.mask());
    return S_OK;
}

HRESULT Cmotionsetup::put_xflags(BSTR newVal) {
    // Only the grid changes; the new cells show at the next repaint.
    cells_.setMask(zones::bstrUnits(newVal));
    return S_OK;
}

HRESULT Cmotionsetup::SetCord(LONG left, LONG top) {
    originX_ = left;
    originY_ = top;
    return S_OK;
}

HRESULT Cmotionsetup::SetAllFlag(LONG Flag) {
    cells_.setAll(Flag != 0);
    // The drag's base is reset as well, so that a move during a drag restores the new state rather
    // than the cells as they were before this call.
    drag_.base().setAll(Flag != 0);
    invalidate();
    return S_OK;
}

HRESULT Cmotionsetup::SetPicture(LONG hdc) {
    // An unknown handle makes the copy fail and leaves the picture as it was.
    BitBlt(picture_.dc(), 0, 0, kWidth, kHeight, static_cast<HDC>(hdc), 0, 0, SRCCOPY);
    invalidate();
    return S_OK;
}

// ---- editing ----

void Cmotionsetup::paintRect(Point16 a, Point16 b) {
    // The rectangle's x and y ranges are mapped separately. For example, with origin 0, x from 5
    // to 20 gives columns 0 to 2 (5 / 8 and 20 / 8).
    const auto columns =
        zones::cellSpan(a.x, b.x, originX_, MotionGrid::kCellSize, MotionGrid::kColumns);
    const auto rows = zones::cellSpan(a.y, b.y, originY_, MotionGrid::kCellSize, MotionGrid::kRows);
    // A rectangle that lies wholly outside the grid in either direction paints nothing.
    if (!columns || !rows) return;
    cells_.paint(columns->first, rows->first, columns->last, rows->last, mode_);
}

void Cmotionsetup::pressed(Point16 at) {
    // A single-point rectangle paints only the cell under the pointer. For example, (17, 9) at
    // origin 0 is column 2, row 1.
    paintRect(at, at);
    invalidate();
}

void Cmotionsetup::onDraw(HDC hdc, const RECT& bounds) {
    // Later presses map pointer positions relative to this origin.
    originX_ = bounds.left;
    originY_ = bounds.top;
    // Each repaint starts from a fresh copy of the picture, so the crosses of cells that have been
    // cleared do not linger.
    BitBlt(work_.dc(), 0, 0, kWidth, kHeight, picture_.dc(), 0, 0, SRCCOPY);
    const HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
    // The old pen is put back before the new one is deleted, because GDI must not delete an object
    // that is still selected.
    const HGDIOBJ previous = SelectObject(work_.dc(), pen);
    constexpr int size = MotionGrid::kCellSize;
    for (int column = 0; column < MotionGrid::kColumns; ++column)
        for (int row = 0; row < MotionGrid::kRows; ++row) {
            if (!cells_.cell(column, row)) continue;
            // For cell (2, 1): the cross runs from (16, 8) to (24, 16) and from (16, 16) to (24,
            // 8).
            const int x = size * column;
            const int y = size * row;
            MoveToEx(work_.dc(), x, y, nullptr);
            LineTo(work_.dc(), x + size, y + size);
            MoveToEx(work_.dc(), x, y + size, nullptr);
            LineTo(work_.dc(), x + size, y);
        }
    SelectObject(work_.dc(), previous);
    DeleteObject(pen);
    // Always 320 x 240 at the target's origin, whatever the control's size.
    BitBlt(hdc, 0, 0, kWidth, kHeight, work_.dc(), 0, 0, SRCCOPY);
}
