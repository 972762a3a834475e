// The calendar readers of the newer recorders (storage query XML) fed one recorder's replies: the
// input is cut at the first 0x01 byte into a date-query reply and an hour-query reply, each parsed
// into its path document as the reply handlers do, and read into a list of the most cameras a
// recorder has; the hour reply is read for the first two and the last date of each camera.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "controls/link/remote_calendar.h"
#include "controls/link/xml_path_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\x01');
    // Each reply as the request hands it over: its own buffer, ended by a zero.
    const std::string dateReply(input.substr(0, cut));
    const std::string hourReply(cut == std::string_view::npos ? std::string_view()
                                                              : input.substr(cut + 1));
    infolink::RemoteCalendar cameras(infolink::kMaxCameras);
    CXmlPathDocument dateDoc;
    if (dateDoc.Parse(dateReply.c_str())) infolink::ReadDateQuery(cameras, dateDoc);
    CXmlPathDocument hourDoc;
    if (!hourDoc.Parse(hourReply.c_str())) return 0;
    for (size_t c = 0; c < cameras.size(); ++c) {
        const size_t dates = cameras[c].dates.size();
        for (size_t d = 0; d < dates; d = d < 2 ? d + 1 : std::max(d + 1, dates - 1)) {
            infolink::ReadHourQuery(cameras, hourDoc, static_cast<int>(c), static_cast<int>(d));
            for (const infolink::TimeEntry& hour : cameras[c].dates[d].hours)
                infolink::minuteMapOut(hour);
        }
    }
    infolink::ReadHourQuery(cameras, hourDoc, static_cast<int>(cameras.size()), 0);
    return 0;
}
