// Device contexts, bitmaps, pens, brushes and drawing, on QImage and QPainter.
//
// Contract:
// - Every call may be made from any thread; each resolves its handles through the handle table,
//   and an unknown handle (or one of the wrong kind) makes it fail without drawing anything.
// - A memory DC (CreateCompatibleDC) draws into the bitmap selected into it; a window DC
//   (GetDC, BeginPaint) into the window's back buffer, and asks for a repaint.
// - CreateDIBSection makes 24-bit (BGR bytes) or 32-bit (BGRX bytes) bitmaps, bottom-up for a
//   positive biHeight and top-down for a negative one. *bits points at the memory as the system
//   lays it out (the bottom row first for bottom-up bitmaps; rows of width * bytes per pixel
//   rounded up to 4), so a decoder can write the picture straight into it.
// - A DC serialises its own calls; two DCs may draw on different threads at the same time.
//   Only SRCCOPY, BLACKNESS and WHITENESS raster operations are supported; text is UTF-8.
#pragma once

#include "platform/window/window_types.h"

struct BITMAPINFOHEADER {
    DWORD biSize = sizeof(BITMAPINFOHEADER);
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};

struct RGBQUAD {
    BYTE rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 0;
    void* bmBits = nullptr;
};

enum : DWORD { BI_RGB = 0 };
enum : UINT { DIB_RGB_COLORS = 0 };
enum : DWORD { SRCCOPY = 0x00CC0020, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062 };
enum : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_NULL = 5 };
enum : int {
    WHITE_BRUSH = 0,
    LTGRAY_BRUSH = 1,
    GRAY_BRUSH = 2,
    DKGRAY_BRUSH = 3,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8
};
enum : int { HORZRES = 8, VERTRES = 10, BITSPIXEL = 12 };
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, void* section,
                         DWORD offset);
// A 32-bit top-down bitmap, zeroed.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// Fails for a bitmap that is selected into a DC and for stock objects.
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int which);
// Fills a BITMAP for a bitmap handle; returns the bytes written, 0 on failure.
int GetObject(HGDIOBJ object, int size, void* out);

HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);
// A font of the given pixel height (negative or positive), weight (700 = bold) and face.
HFONT CreateFont(int height, int weight, const char* face);

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
// Draws from the current position to (x, y), excluding the end point, and moves there.
BOOL LineTo(HDC hdc, int x, int y);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);
// Text with its cell's top-left at (x, y); length -1 means up to the terminating zero.
BOOL TextOut(HDC hdc, int x, int y, const char* text, int length);
BOOL GetTextExtentPoint32(HDC hdc, const char* text, int length, SIZE* size);
int SetStretchBltMode(HDC hdc, int mode);
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop);
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
int GetDeviceCaps(HDC hdc, int index);

#include <memory>

namespace nvr {
class PixelStore;
// A DC that draws into an existing store (a surface's pixels or a window's back buffer); each
// drawing call ends with the store's changed handler.
HDC createStoreDC(std::shared_ptr<PixelStore> store);
// The store a DC currently draws into, or null (unknown handle).
std::shared_ptr<PixelStore> dcStore(HDC hdc);
}  // namespace nvr
