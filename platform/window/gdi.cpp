/*
 * Implements GDI drawing calls on Qt. Every bitmap, pen, brush, font and device context is a
 * HandleObject registered in the process-wide HandleTable, and each call turns handles back into
 * objects through it. A device context keeps what is selected into it as handle and shared-pointer
 * pairs, plus the PixelStore it draws on: a memory DC takes its store from the bitmap it holds,
 * while createStoreDC binds a DC directly to a given store. Drawing goes through paint, which
 * locks the DC and then its store before opening a painter; StretchBlt keeps that DC-then-store
 * order for two contexts.
 */
#include "platform/window/gdi.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/window/handle_table.h"
#include "platform/window/monitor.h"
#include "platform/window/pixel_store.h"

namespace nvr {
namespace {

// Wraps a shared PixelStore; selectedInto names the one memory DC holding a non-stock bitmap, or
// 0. The stock bitmap is not tracked, so any number of DCs may hold it at once.
class GdiBitmap : public HandleObject {
public:
    GdiBitmap(std::shared_ptr<PixelStore> s, bool isStock) : store(std::move(s)), stock(isStock) {}
    HandleKind kind() const override { return HandleKind::Bitmap; }
    std::shared_ptr<PixelStore> store;
    // Atomic so SelectObject can claim it by compare-exchange while holding only the lock of the
    // DC being changed, not that of a DC already holding it.
    std::atomic<HDC> selectedInto{0};
    const bool stock;
};

class GdiPen : public HandleObject {
public:
    GdiPen(int s, int w, COLORREF c, bool isStock) : style(s), width(w), color(c), stock(isStock) {}
    HandleKind kind() const override { return HandleKind::Pen; }
    const int style;
    const int width;
    const COLORREF color;
    const bool stock;
};

class GdiBrush : public HandleObject {
public:
    GdiBrush(COLORREF c, bool isNull, bool isStock) : color(c), null(isNull), stock(isStock) {}
    HandleKind kind() const override { return HandleKind::Brush; }
    const COLORREF color;
    const bool null;
    const bool stock;
};

class GdiFont : public HandleObject {
public:
    GdiFont(int h, int w, std::string f, bool isStock)
        : height(h), weight(w), face(std::move(f)), stock(isStock) {}
    HandleKind kind() const override { return HandleKind::Font; }
    // Height 0 gives 12 pixels and any other height is taken as pixels whatever its sign; weight
    // 600 or more is bold. The stock font (-12, 400) becomes 12 px regular.
    QFont font() const {
        QFont f(QString::fromStdString(face));
        f.setPixelSize(height == 0 ? 12 : std::abs(height));
        f.setBold(weight >= 600);
        return f;
    }
    const int height;
    const int weight;
    const std::string face;
    const bool stock;
};

struct Selected {
    HGDIOBJ handle = 0;
};

class DeviceContext : public HandleObject {
public:
    HandleKind kind() const override { return HandleKind::DeviceContext; }
    std::mutex mutex;
    std::shared_ptr<PixelStore> store;
    bool memory = false;  // a memory DC selects bitmaps
    // Each selection is kept as its handle, which SelectObject returns as the previous one, and as
    // a shared pointer, so drawing needs no table lookup and the object outlives removal of its
    // handle while selected.
    HBITMAP bitmap = 0;
    std::shared_ptr<GdiBitmap> bitmapObject;
    HPEN pen = 0;
    std::shared_ptr<GdiPen> penObject;
    HBRUSH brush = 0;
    std::shared_ptr<GdiBrush> brushObject;
    HFONT font = 0;
    std::shared_ptr<GdiFont> fontObject;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    // Current point for LineTo, moved by MoveToEx and by each LineTo.
    POINT position{};
};

// The top byte of the COLORREF is dropped; only the three channels are used.
QColor toQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

HandleTable& table() { return HandleTable::instance(); }

// Stock objects live for the whole process; DeleteObject leaves them alone.
struct StockObjects {
    // Indexed by the stock constants and read by GetStockObject; the stock bitmap and font below
    // are not in it and reach DCs only through newDC.
    HGDIOBJ objects[9] = {};
    HBITMAP bitmap = 0;
    HFONT font = 0;

    StockObjects() {
        const COLORREF brushes[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                    RGB(64, 64, 64), RGB(0, 0, 0)};
        // The five solid brushes fill slots 0 to 4, white through black in the order of the list.
        for (int i = 0; i < 5; ++i)
            objects[i] = table().add(std::make_shared<GdiBrush>(brushes[i], false, true));
        objects[NULL_BRUSH] = table().add(std::make_shared<GdiBrush>(0, true, true));
        objects[WHITE_PEN] =
            table().add(std::make_shared<GdiPen>(PS_SOLID, 1, RGB(255, 255, 255), true));
        objects[BLACK_PEN] = table().add(std::make_shared<GdiPen>(PS_SOLID, 1, RGB(0, 0, 0), true));
        objects[NULL_PEN] = table().add(std::make_shared<GdiPen>(PS_NULL, 1, 0, true));
        bitmap = table().add(std::make_shared<GdiBitmap>(
            std::make_shared<PixelStore>(1, 1, QImage::Format_RGB32, 4, false), true));
        font = table().add(std::make_shared<GdiFont>(-12, 400, "Sans Serif", true));
    }
};

// Built on the first call, which registers the stock handles in the table; later calls return the
// same objects.
const StockObjects& stock() {
    static const StockObjects objects;
    return objects;
}

// Every new DC starts with the black pen, white brush and stock font; a memory DC also gets the
// stock bitmap, whose store replaces the one passed in.
std::shared_ptr<DeviceContext> newDC(std::shared_ptr<PixelStore> store, bool memory) {
    const StockObjects& s = stock();
    auto dc = std::make_shared<DeviceContext>();
    dc->store = std::move(store);
    dc->memory = memory;
    if (memory) {
        dc->bitmap = s.bitmap;
        dc->bitmapObject = table().get<GdiBitmap>(s.bitmap);
        dc->store = dc->bitmapObject->store;
    }
    dc->pen = s.objects[BLACK_PEN];
    dc->penObject = table().get<GdiPen>(dc->pen);
    dc->brush = s.objects[WHITE_BRUSH];
    dc->brushObject = table().get<GdiBrush>(dc->brush);
    dc->font = s.font;
    dc->fontObject = table().get<GdiFont>(dc->font);
    return dc;
}

// Runs f(dc, painter) with the DC and its store locked and a top-down painter on the store.
template <class F>
BOOL paint(HDC hdc, F&& f) {
    auto dc = table().get<DeviceContext>(hdc);
    if (!dc) return FALSE;
    std::lock_guard dcLock(dc->mutex);
    auto store = dc->store;
    if (!store) return FALSE;
    std::lock_guard storeLock(store->mutex());
    QPainter painter;
    store->beginPainting(painter);
    // If the painter cannot start, nothing is drawn and the store is not marked changed.
    if (!painter.isActive()) return FALSE;
    const bool drawn = f(*dc, painter);
    painter.end();
    // Every caller's f returns true, so even empty or null-brush work signals a change.
    if (drawn) store->changed();
    return drawn ? TRUE : FALSE;
}

// True only when the application object is a QGuiApplication or a subclass; text calls refuse
// under a plain QCoreApplication or none.
bool haveGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Writes the given colour field under the DC lock and returns the old value, or CLR_INVALID for an
// unknown handle.
COLORREF swapColor(HDC hdc, COLORREF DeviceContext::*member, COLORREF value) {
    auto dc = table().get<DeviceContext>(hdc);
    if (!dc) return CLR_INVALID;
    std::lock_guard lock(dc->mutex);
    const COLORREF old = (*dc).*member;
    (*dc).*member = value;
    return old;
}

}  // namespace

// A non-memory DC drawing straight onto store; SelectObject refuses bitmaps for it, so its store
// never changes.
HDC createStoreDC(std::shared_ptr<PixelStore> store) {
    if (!store) return 0;
    return table().add(newDC(std::move(store), false));
}

// The shared pointer is copied under the DC lock, so the caller keeps the store even if the DC is
// then deleted or given another bitmap.
std::shared_ptr<PixelStore> dcStore(HDC hdc) {
    auto dc = table().get<DeviceContext>(hdc);
    if (!dc) return nullptr;
    std::lock_guard lock(dc->mutex);
    return dc->store;
}

}  // namespace nvr

using namespace nvr;

// hdc only has to be 0 or a known DC; the new memory DC takes nothing from it.
HDC CreateCompatibleDC(HDC hdc) {
    if (hdc != 0 && !table().get<DeviceContext>(hdc)) return 0;
    return table().add(newDC(nullptr, true));
}

BOOL DeleteDC(HDC hdc) {
    auto dc = table().get<DeviceContext>(hdc);
    if (!dc) return FALSE;
    {
        std::lock_guard lock(dc->mutex);
        // Drops the DC's claim on its bitmap so DeleteObject will accept that bitmap afterwards.
        if (dc->bitmapObject && !dc->bitmapObject->stock) dc->bitmapObject->selectedInto = 0;
    }
    return table().remove(hdc) ? TRUE : FALSE;
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, void*, DWORD) {
    // Cleared first so every refusal leaves the caller's pointer null.
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS) return 0;
    if (hdc != 0 && !table().get<DeviceContext>(hdc)) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const LONG width = h.biWidth;
    // A negative biHeight marks a top-down picture and its magnitude is the height either way;
    // bottomUp is set only for positive heights, so biHeight -480 gives 480 top-down rows.
    const LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (h.biCompression != BI_RGB || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return 0;
    QImage::Format format;
    if (h.biBitCount == 24)
        format = QImage::Format_BGR888;
    else if (h.biBitCount == 32)
        format = QImage::Format_RGB32;
    else
        return 0;
    auto store = std::make_shared<PixelStore>(width, height, format, dibStride(width, h.biBitCount),
                                              h.biHeight > 0);
    // Taken before store is moved into the bitmap object.
    void* memory = store->bits();
    const HBITMAP id = table().add(std::make_shared<GdiBitmap>(std::move(store), false));
    if (bits) *bits = memory;
    return id;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    if (hdc != 0 && !table().get<DeviceContext>(hdc)) return 0;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return 0;
    // Always 32-bit and top-down, whatever hdc draws on.
    auto store = std::make_shared<PixelStore>(width, height, QImage::Format_RGB32,
                                              dibStride(width, 32), false);
    return table().add(std::make_shared<GdiBitmap>(std::move(store), false));
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    auto dc = table().get<DeviceContext>(hdc);
    auto target = table().find(object);
    if (!dc || !target) return 0;
    std::lock_guard lock(dc->mutex);
    HGDIOBJ previous = 0;
    switch (target->kind()) {
        case HandleKind::Bitmap: {
            // Only memory DCs hold bitmaps.
            if (!dc->memory) return 0;
            auto bitmap = std::static_pointer_cast<GdiBitmap>(target);
            if (!bitmap->stock) {
                HDC expected = 0;
                // Claims a free bitmap for this DC; a failure that leaves expected equal to hdc
                // means it is already selected here, which is allowed.
                if (!bitmap->selectedInto.compare_exchange_strong(expected, hdc) && expected != hdc)
                    return 0;  // selected into another DC
            }
            // The old bitmap is released unless it is the one just claimed, which would undo the
            // claim, or stock.
            if (dc->bitmapObject && dc->bitmapObject != bitmap && !dc->bitmapObject->stock)
                dc->bitmapObject->selectedInto = 0;
            previous = dc->bitmap;
            dc->bitmap = object;
            dc->bitmapObject = bitmap;
            // From here on, drawing on this DC goes to the new bitmap's pixels.
            dc->store = bitmap->store;
            break;
        }
        case HandleKind::Pen:
            previous = dc->pen;
            dc->pen = object;
            dc->penObject = std::static_pointer_cast<GdiPen>(target);
            break;
        case HandleKind::Brush:
            previous = dc->brush;
            dc->brush = object;
            dc->brushObject = std::static_pointer_cast<GdiBrush>(target);
            break;
        case HandleKind::Font:
            previous = dc->font;
            dc->font = object;
            dc->fontObject = std::static_pointer_cast<GdiFont>(target);
            break;
        default:
            return 0;
    }
    // The handle of the same kind selected before; 0 reports failure.
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto target = table().find(object);
    if (!target) return FALSE;
    switch (target->kind()) {
        case HandleKind::Bitmap: {
            auto bitmap = std::static_pointer_cast<GdiBitmap>(target);
            // Stock objects report success but stay in the table.
            if (bitmap->stock) return TRUE;
            // A bitmap still selected into a DC is refused; DeleteDC or selecting another bitmap
            // releases it.
            if (bitmap->selectedInto != 0) return FALSE;
            break;
        }
        // Pens, brushes and fonts are removed even while selected; a DC's shared pointer keeps the
        // object usable until that DC selects another.
        case HandleKind::Pen:
            if (std::static_pointer_cast<GdiPen>(target)->stock) return TRUE;
            break;
        case HandleKind::Brush:
            if (std::static_pointer_cast<GdiBrush>(target)->stock) return TRUE;
            break;
        case HandleKind::Font:
            if (std::static_pointer_cast<GdiFont>(target)->stock) return TRUE;
            break;
        // Any other kind, such as a DC, is not deleted here.
        default:
            return FALSE;
    }
    return table().remove(object) ? TRUE : FALSE;
}

HGDIOBJ GetStockObject(int which) {
    if (which < 0 || which > NULL_PEN) return 0;
    return stock().objects[which];
}

int GetObject(HGDIOBJ object, int size, void* out) {
    auto bitmap = table().get<GdiBitmap>(object);
    // Only bitmaps answer, and out must hold a whole BITMAP; the result is the number of bytes
    // written.
    if (!bitmap || !out || size < static_cast<int>(sizeof(BITMAP))) return 0;
    PixelStore& s = *bitmap->store;
    BITMAP info;
    info.bmWidth = s.width();
    info.bmHeight = s.height();
    info.bmWidthBytes = s.stride();
    // CreateDIBSection makes the only BGR888 stores, for 24-bit DIBs; every other store reports 32
    // bits.
    info.bmBitsPixel = static_cast<WORD>(s.image().format() == QImage::Format_BGR888 ? 24 : 32);
    info.bmBits = s.bits();
    std::memcpy(out, &info, sizeof info);
    return sizeof info;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    // The top byte is masked off, matching toQColor, which ignores it.
    return table().add(std::make_shared<GdiBrush>(color & 0x00FFFFFF, false, false));
}

HPEN CreatePen(int style, int width, COLORREF color) {
    // Only these four styles are accepted; a width below 1 becomes 1.
    if (style != PS_SOLID && style != PS_DASH && style != PS_DOT && style != PS_NULL) return 0;
    return table().add(std::make_shared<GdiPen>(style, width < 1 ? 1 : width, color, false));
}

HFONT CreateFont(int height, int weight, const char* face) {
    // A null face becomes the empty string.
    return table().add(std::make_shared<GdiFont>(height, weight, face ? face : "", false));
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    // The brush is checked first, so an unknown brush fails without locking the DC.
    if (!rect) return FALSE;
    auto b = table().get<GdiBrush>(brush);
    if (!b) return FALSE;
    return paint(hdc, [&](DeviceContext&, QPainter& p) {
        // A null brush paints nothing yet counts as success.
        if (b->null) return true;
        // RECT excludes right and bottom: {10, 10, 20, 15} fills 10 by 5 pixels from (10, 10).
        p.fillRect(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top),
                   toQColor(b->color));
        return true;
    });
}

namespace {
void applyPen(QPainter& p, const GdiPen& pen) {
    if (pen.style == PS_NULL) {
        p.setPen(Qt::NoPen);
        return;
    }
    QPen q(toQColor(pen.color));
    q.setWidth(pen.width);
    // Any style other than dash or dot draws solid.
    q.setStyle(pen.style == PS_DASH  ? Qt::DashLine
               : pen.style == PS_DOT ? Qt::DotLine
                                     : Qt::SolidLine);
    p.setPen(q);
}
}  // namespace

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    return paint(hdc, [&](DeviceContext& dc, QPainter& p) {
        // An empty or inverted rectangle draws nothing but succeeds.
        if (right <= left || bottom <= top) return true;
        // The brush covers the whole rectangle, edge included, and the pen is drawn over it.
        if (!dc.brushObject->null)
            p.fillRect(QRect(left, top, right - left, bottom - top),
                       toQColor(dc.brushObject->color));
        if (dc.penObject->style != PS_NULL) {
            applyPen(p, *dc.penObject);
            p.setBrush(Qt::NoBrush);
            // Half a pixel in and one short on each side puts a 1-pixel pen on the outer ring of
            // pixels inside: (0, 0, 4, 3) outlines columns 0 to 3 and rows 0 to 2.
            p.drawRect(QRectF(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1));
        }
        return true;
    });
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
    auto dc = table().get<DeviceContext>(hdc);
    if (!dc) return FALSE;
    std::lock_guard lock(dc->mutex);
    // Only the current point moves; nothing is drawn.
    if (previous) *previous = dc->position;
    dc->position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    return paint(hdc, [&](DeviceContext& dc, QPainter& p) {
        const POINT from = dc.position;
        // The current point moves to the end even when nothing is drawn, for a null pen or zero
        // length.
        dc.position = POINT{x, y};
        if (dc.penObject->style == PS_NULL) return true;
        applyPen(p, *dc.penObject);
        // The end point itself is not drawn; for straight lines take it off exactly.
        int ex = x, ey = y;
        // From (0, 5) to (10, 5), ex becomes 9 so pixels 0 to 9 are drawn; a diagonal line keeps
        // its end point.
        if (from.y == y && from.x != x)
            ex += (x > from.x) ? -1 : 1;
        else if (from.x == x && from.y != y)
            ey += (y > from.y) ? -1 : 1;
        else if (from.x == x && from.y == y)
            return true;
        // Pixel centres, so that a flipped (bottom-up) target hits the same rows.
        p.drawLine(QPointF(from.x + 0.5, from.y + 0.5), QPointF(ex + 0.5, ey + 0.5));
        return true;
    });
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    return swapColor(hdc, &DeviceContext::textColor, color);
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return swapColor(hdc, &DeviceContext::bkColor, color);
}

int SetBkMode(HDC hdc, int mode) {
    auto dc = table().get<DeviceContext>(hdc);
    // Modes other than TRANSPARENT and OPAQUE get 0, the same result as an unknown DC.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    std::lock_guard lock(dc->mutex);
    const int old = dc->bkMode;
    dc->bkMode = mode;
    return old;
}

int SetStretchBltMode(HDC hdc, int mode) {
    auto dc = table().get<DeviceContext>(hdc);
    // Modes from BLACKONWHITE to HALFTONE are accepted; only HALFTONE changes how StretchBlt
    // draws.
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    std::lock_guard lock(dc->mutex);
    const int old = dc->stretchMode;
    dc->stretchMode = mode;
    return old;
}

BOOL TextOut(HDC hdc, int x, int y, const char* text, int length) {
    // Fonts need a GUI application, so without one text is refused; a negative length measures up
    // to the terminator.
    if (!text || !haveGuiApplication()) return FALSE;
    const QString s =
        QString::fromUtf8(text, length < 0 ? static_cast<int>(std::strlen(text)) : length);
    return paint(hdc, [&](DeviceContext& dc, QPainter& p) {
        const QFont font = dc.fontObject->font();
        const QFontMetrics metrics(font);
        p.setFont(font);
        // The opaque background covers advance width by line height, starting at (x, y).
        if (dc.bkMode == OPAQUE)
            p.fillRect(QRect(x, y, metrics.horizontalAdvance(s), metrics.height()),
                       toQColor(dc.bkColor));
        p.setPen(toQColor(dc.textColor));
        // y is the top of the text, so the baseline sits ascent pixels lower.
        p.drawText(x, y + metrics.ascent(), s);
        return true;
    });
}

BOOL GetTextExtentPoint32(HDC hdc, const char* text, int length, SIZE* size) {
    auto dc = table().get<DeviceContext>(hdc);
    if (!dc || !text || !size || !haveGuiApplication()) return FALSE;
    std::lock_guard lock(dc->mutex);
    // Same font conversion and metrics as TextOut, so a measured size matches the opaque box it
    // paints.
    const QFontMetrics metrics(dc->fontObject->font());
    const QString s =
        QString::fromUtf8(text, length < 0 ? static_cast<int>(std::strlen(text)) : length);
    size->cx = metrics.horizontalAdvance(s);
    size->cy = metrics.height();
    return TRUE;
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop) {
    // These two only fill the target and need no source DC.
    if (rop == BLACKNESS || rop == WHITENESS) {
        return paint(dst, [&](DeviceContext&, QPainter& p) {
            p.fillRect(QRect(x, y, width, height), rop == BLACKNESS ? Qt::black : Qt::white);
            return true;
        });
    }
    // Other raster operations and empty sizes on either side are refused.
    if (rop != SRCCOPY || width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return FALSE;
    auto dstDC = table().get<DeviceContext>(dst);
    auto srcDC = table().get<DeviceContext>(src);
    if (!dstDC || !srcDC) return FALSE;
    std::unique_lock<std::mutex> dstLock(dstDC->mutex, std::defer_lock);
    std::unique_lock<std::mutex> srcLock(srcDC->mutex, std::defer_lock);
    // The same DC is locked once, as a std::mutex cannot be locked twice; two DCs are locked
    // together through std::lock, so blits in opposite directions on two threads cannot deadlock.
    if (dstDC == srcDC)
        dstLock.lock();
    else
        std::lock(dstLock, srcLock);
    auto dstStore = dstDC->store;
    auto srcStore = srcDC->store;
    if (!dstStore || !srcStore) return FALSE;
    std::scoped_lock storeLock(dstStore->mutex(), srcStore->mutex());
    const QRect srcRect(srcX, srcY, srcWidth, srcHeight);
    // A plain copy or unsmoothed stretch between two 32-bit pictures (every video frame) goes
    // row by row; everything else is painted.
    if (dstDC->stretchMode != HALFTONE &&
        dstStore->copyFrom(QRect(x, y, width, height),
                           QRect(0, 0, dstStore->width(), dstStore->height()), *srcStore,
                           srcRect)) {
        dstStore->changed();
        return TRUE;
    }
    // Reached in HALFTONE mode and whenever copyFrom declined the copy.
    QPainter painter;
    dstStore->beginPainting(painter);
    if (!painter.isActive()) return FALSE;
    // Source composition replaces target pixels instead of blending them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Smoothing only in HALFTONE; other modes scale by picking pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, dstDC->stretchMode == HALFTONE);
    const QRectF dstRect(x, y, width, height);
    if (dstStore == srcStore) {
        const QImage copy = srcStore->image().copy();  // source and target overlap
        PixelStore::drawFrom(painter, dstRect, copy, srcStore->bottomUp(), srcRect);
    } else {
        PixelStore::drawFrom(painter, dstRect, *srcStore, srcRect);
    }
    painter.end();
    dstStore->changed();
    return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    // The source size equals the target size, so no scaling is asked for.
    return StretchBlt(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    auto store = dcStore(hdc);
    if (!store) return CLR_INVALID;
    std::lock_guard lock(store->mutex());
    // Coordinates outside the store give CLR_INVALID.
    if (x < 0 || y < 0 || x >= store->width() || y >= store->height()) return CLR_INVALID;
    const std::uint32_t rgb = store->pixel(x, y);
    // Red sits in bits 16 to 23, green 8 to 15, blue 0 to 7; repacked with RGB, 0x00FF8000 gives
    // RGB(255, 128, 0).
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    const BOOL ok = paint(hdc, [&](DeviceContext&, QPainter& p) {
        p.fillRect(QRect(x, y, 1, 1), toQColor(color));
        return true;
    });
    // Success returns the requested colour, not one read back from the store.
    return ok ? color : CLR_INVALID;
}

int GetDeviceCaps(HDC hdc, int index) {
    if (!table().get<DeviceContext>(hdc)) return 0;
    MONITORINFO info;
    // Sizes are those of the primary monitor, whatever the DC draws on.
    GetMonitorInfo(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    switch (index) {
        case HORZRES:
            return info.rcMonitor.right - info.rcMonitor.left;
        case VERTRES:
            return info.rcMonitor.bottom - info.rcMonitor.top;
        case BITSPIXEL:
            // Always 32, even for a DC holding a 24-bit DIB section.
            return 32;
        default:
            return 0;
    }
}
