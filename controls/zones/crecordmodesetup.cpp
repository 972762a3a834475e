/*
 * Implements the week schedule editor. The constructor builds one bevelled bar per mark. SetMode
 * picks which mark a drag paints. A press or drag maps pointer x to an hour (17 pixels each) and
 * pointer y to a day (13 pixels each), then writes that mark into the schedule. onDraw copies each
 * slot's bar to the target, and eraseBackground paints the grey background first. kMarks ties a
 * mode number, a mark and a bar together by index.
 */
#include "controls/zones/crecordmodesetup.h"

using zones::Point16;
using zones::WeekSchedule;

namespace {

// The index is both mode_ and the position in bars_.
constexpr char kMarks[] = {'O', '*', 'X'};

// A bevelled bar: a lighter top row and left column, a darker bottom row and right column around
// the centre colour.
std::unique_ptr<zones::MemoryBitmap> bevelledBar(COLORREF centre, int width, int height) {
    auto bar = std::make_unique<zones::MemoryBitmap>(width, height);
    const auto rgb = [](int r, int g, int b) {
        // Packs 0xRRGGBB, the layout that setPixel expects.
        return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
    };
    const int r = GetRValue(centre), g = GetGValue(centre), b = GetBValue(centre);
    // Light moves each channel halfway to 255, and dark halves it. For the orange centre (254,
    // 135, 15), light is (254, 195, 135) and dark is (127, 67, 7).
    const std::uint32_t light = rgb((r + 255) / 2, (g + 255) / 2, (b + 255) / 2);
    const std::uint32_t dark = rgb(r / 2, g / 2, b / 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t colour = rgb(r, g, b);
            if (y == 0 || x == 0) colour = light;
            // Dark is applied after light, so the bottom-left and top-right corner pixels come out
            // dark.
            if (y == height - 1 || x == width - 1) colour = dark;
            bar->setPixel(x, y, colour);
        }
    return bar;
}

}  // namespace

Crecordmodesetup::Crecordmodesetup()
    : bars_{bevelledBar(kFullColour, kBarWidth, kBarHeight),
            bevelledBar(kEventColour, kBarWidth, kBarHeight),
            bevelledBar(kNoneColour, kBarWidth, kBarHeight)} {}

// ---- Irecordmodesetup ----

HRESULT Crecordmodesetup::SetMode(LONG mode) {
    // A mode outside 0 to 2 is ignored and the previous mode is kept, which keeps kMarks[mode_] in
    // bounds.
    if (mode >= 0 && mode <= 2) mode_ = mode;
    return S_OK;
}

HRESULT Crecordmodesetup::get_weekhours(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nvr::bstrFromUtf8(cells_.text());
    return S_OK;
}

HRESULT Crecordmodesetup::put_weekhours(BSTR newVal) {
    // Only the schedule changes; the new marks show at the next repaint.
    cells_.setText(zones::bstrUnits(newVal));
    return S_OK;
}

// ---- editing ----

void Crecordmodesetup::paintRect(Point16 a, Point16 b) {
    // The origin is fixed at the window's corner. For example, x = 40 is hour 2 (40 / 17) and y =
    // 30 is day 2 (30 / 13).
    const auto hours = zones::cellSpan(a.x, b.x, 0, kBarWidth, WeekSchedule::kHours);
    const auto days = zones::cellSpan(a.y, b.y, 0, kRowPitch, WeekSchedule::kDays);
    if (!hours || !days) return;
    // The schedule takes day before hour, the reverse of the motion grid's column before row.
    cells_.paint(days->first, hours->first, days->last, hours->last, kMarks[mode_]);
}

void Crecordmodesetup::pressed(Point16 at) {
    // Only the first 9 pixels of each 13-pixel band count as a hit. For example, y = 21 (21 % 13 =
    // 8) paints day 1, while y = 22 (remainder 9) does not. The drag still started in windowProc
    // before this runs.
    if (at.y % kRowPitch >= kBarHeight + 1) return;  // in the gap: painted by the next move
    paintRect(at, at);
    invalidate();
}

const zones::MemoryBitmap* Crecordmodesetup::barOf(char mark) const {
    for (std::size_t i = 0; i < bars_.size(); ++i)
        if (kMarks[i] == mark) return bars_[i].get();
    return nullptr;
}

// ---- drawing ----

bool Crecordmodesetup::eraseBackground(HWND hwnd, HDC hdc) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const RECT fill{0, 0, client.right - client.left - 1, client.bottom - client.top - 1};
    const HBRUSH brush = CreateSolidBrush(kBackground);
    FillRect(hdc, &fill, brush);
    DeleteObject(brush);
    // Returning true makes windowProc answer 1 and skip the default erase.
    return true;
}

void Crecordmodesetup::onDraw(HDC hdc, const RECT& bounds) {
    for (int hour = 0; hour < WeekSchedule::kHours; ++hour)
        for (int day = 0; day < WeekSchedule::kDays; ++day) {
            const zones::MemoryBitmap* bar = barOf(cells_.mark(day, hour));
            // A slot without a bar is left as background.
            if (!bar) continue;
            // Hour 23 of day 6 lands at (391, 78) from the origin, so the whole week takes 408 x
            // 86 pixels.
            BitBlt(hdc, bounds.left + kBarWidth * hour, bounds.top + kRowPitch * day, kBarWidth,
                   kBarHeight, bar->dc(), 0, 0, SRCCOPY);
        }
}
