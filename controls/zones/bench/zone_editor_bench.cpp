// Grid editor figures: one repaint of the motion grid editor (picture copy, crosses, copy out)
// with no cell and with all 1200 cells set, the setup form's once-a-second path (SetPicture and
// the repaint it asks for), one repaint of the week schedule editor, and the text properties.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <clocale>

#include "controls/zones/cmotionsetup.h"
#include "controls/zones/crecordmodesetup.h"
#include "platform/base/offscreen.h"

namespace {

struct Target {
    zones::MemoryBitmap bitmap{408, 240};
    const RECT bounds{0, 0, 320, 240};
};

void MotionRepaint(benchmark::State& state) {
    // The range value picks the grid: 0 clears all cells and 1 sets all 1200 (40 x 30), so each
    // repaint draws no cross or 1200 crosses.
    nvr::ComPtr<Cmotionsetup> editor;
    Cmotionsetup::create(editor);
    editor->SetAllFlag(static_cast<LONG>(state.range(0)));
    Target target;
    // drawForContainer calls the editor's draw handler directly, so the repaint runs with no
    // control window.
    for (auto _ : state) editor->drawForContainer(target.bitmap.dc(), target.bounds);
    state.SetLabel(state.range(0) ? "1200 crosses" : "no cell set");
}
BENCHMARK(MotionRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void MotionNewPicture(benchmark::State& state) {
    nvr::ComPtr<Cmotionsetup> editor;
    Cmotionsetup::create(editor);
    // Each row takes 10 digits, so 150 'F' digits set every cell of the first 15 rows (600 cells)
    // and the '0' digits clear the other 15.
    nvr::Bstr half(std::string(150, 'F') + std::string(150, '0'));
    editor->put_xflags(half.get());
    zones::MemoryBitmap picture(320, 240);
    Target target;
    for (auto _ : state) {
        // With no window, the invalidate inside SetPicture does nothing, so the loop repaints
        // explicitly in its place.
        editor->SetPicture(static_cast<LONG>(picture.dc()));
        editor->drawForContainer(target.bitmap.dc(), target.bounds);
    }
    state.SetLabel("600 crosses");
}
BENCHMARK(MotionNewPicture)->Unit(benchmark::kMicrosecond);

void WeekRepaint(benchmark::State& state) {
    nvr::ComPtr<Crecordmodesetup> editor;
    Crecordmodesetup::create(editor);
    Target target;
    // 86 = 6 * 13 + 8: the seventh row of bars starts at 78 and is 8 pixels tall. The width is 24
    // bars of 17 pixels, which is 408, the width of the target bitmap.
    const RECT bounds{0, 0, 408, 86};
    for (auto _ : state) editor->drawForContainer(target.bitmap.dc(), bounds);
}
BENCHMARK(WeekRepaint)->Unit(benchmark::kMicrosecond);

void TextProperties(benchmark::State& state) {
    nvr::ComPtr<Cmotionsetup> motion;
    Cmotionsetup::create(motion);
    nvr::ComPtr<Crecordmodesetup> week;
    Crecordmodesetup::create(week);
    // 300 'A' digits are a whole valid mask, and 168 '*' marks fill 7 days of 24 hours.
    nvr::Bstr mask(std::string(300, 'A'));
    nvr::Bstr schedule(std::string(168, '*'));
    for (auto _ : state) {
        // Each get hands back a newly allocated string, which is freed at once so the loop does
        // not accumulate them.
        BSTR out = nullptr;
        motion->put_xflags(mask.get());
        motion->get_xflags(&out);
        SysFreeString(out);
        week->put_weekhours(schedule.get());
        week->get_weekhours(&out);
        SysFreeString(out);
    }
    state.SetLabel("xflags and weekhours, put and get");
}
BENCHMARK(TextProperties)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    nvr::defaultToOffscreen();
    QGuiApplication app(argc, argv);
    // Constructing QGuiApplication can set the locale from the environment, so number formatting
    // is put back to "C" afterwards.
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
