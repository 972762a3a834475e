// The calendar parsers of the older recorders (text lists) fed one recorder's replies: the input is
// cut at 0x01 bytes into a camera name list, a date list, an hour list and a minute map, parsed in
// that order into one camera list, as the calendar sequence does; the hour list is applied to the
// first two and the last date of each camera, the minute map to every hour of those dates.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "controls/link/remote_calendar.h"

namespace {

std::vector<std::string_view> parts(std::string_view data, size_t count) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < count) {
        const size_t cut = data.find('\x01');
        if (cut == std::string_view::npos) break;
        out.push_back(data.substr(0, cut));
        data.remove_prefix(cut + 1);
    }
    out.push_back(data);
    out.resize(count);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> replies = parts(input, 4);
    infolink::RemoteCalendar cameras;
    if (!infolink::ParseCameraNames(cameras, replies[0])) return 0;
    infolink::ParseDateList(cameras, replies[1]);
    for (size_t c = 0; c < cameras.size(); ++c) {
        const size_t dates = cameras[c].dates.size();
        for (size_t d = 0; d < dates; d = d < 2 ? d + 1 : std::max(d + 1, dates - 1)) {
            const int camera = static_cast<int>(c), date = static_cast<int>(d);
            infolink::ParseHourList(cameras, replies[2], camera, date);
            for (size_t t = 0; t < cameras[c].dates[d].hours.size(); ++t) {
                infolink::StoreMinuteMap(cameras, replies[3], camera, date, static_cast<int>(t));
                infolink::minuteMapOut(cameras[c].dates[d].hours[t]);
            }
        }
    }
    // Indexes outside the lists are refused, never used.
    infolink::ParseHourList(cameras, replies[2], static_cast<int>(cameras.size()), 0);
    infolink::StoreMinuteMap(cameras, replies[3], 0, -1, 0);
    return 0;
}
