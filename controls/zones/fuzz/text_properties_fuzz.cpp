// Fuzz target: the editors' text properties. The input's bytes, taken as UTF-16LE units, are
// written as the motion grid mask and as the week schedule; whatever they hold, the grids keep
// their shape: 300 upper-case hexadecimal digits that read back to the same grid, and 168 marks
// 'O', '*' or 'X'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controls/zones/motion_grid.h"
#include "controls/zones/week_schedule.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | data[i + 1] << 8);

    zones::MotionGrid grid;
    grid.setAll(true);
    grid.setMask(text);
    const std::string mask = grid.mask();
    require(mask.size() == static_cast<size_t>(zones::MotionGrid::kMaskLength));
    for (char c : mask) require((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    zones::MotionGrid again;
    again.setMask(std::u16string(mask.begin(), mask.end()));
    require(again == grid);

    zones::WeekSchedule schedule;
    schedule.setText(text);
    const std::string marks = schedule.text();
    require(marks.size() == static_cast<size_t>(zones::WeekSchedule::kLength));
    for (char c : marks) require(zones::WeekSchedule::isMark(c));
    return 0;
}
