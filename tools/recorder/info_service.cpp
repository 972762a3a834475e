/*
 * Builds a per-camera calendar of recorded minutes once from the playback archive, and renders it
 * as the recorder's plain-text replies and its XML storage replies, next to an event-log reply.
 * The constructor walks each file minute by minute into days and hours keyed by recorder-local
 * date, hour and daylight tag. The reply methods only read that calendar, sharing findDay for
 * per-day lookups. mount registers routes whose lambdas hold a shared pointer to the service,
 * keeping it alive while the routes exist. Only the log lines change after construction; they are
 * read and replaced under logMutex_.
 */
#include "tools/recorder/info_service.h"

#include <cstdio>
#include <ctime>

namespace standin {

namespace {

// Escapes the characters that would break a double-quoted attribute. A newline becomes &#10; so
// multi-line log text survives inside one attribute; single quotes pass through unchanged.
std::string escapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\n':
                out += "&#10;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string dateText(const CalendarDay& d) {
    char text[16];
    // For example, "2026-12-13"; the 16-byte buffer holds the ten characters and the terminator.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

}  // namespace

// One day list per camera; cameras the archive lacks keep an empty list. The log starts with two
// fixed lines until setLog replaces them.
InfoService::InfoService(std::shared_ptr<const PlaybackArchive> archive, int cameras)
    : calendar_(static_cast<size_t>(cameras)),
      log_{"2026-12-13 13:59:58 system start", "2026-12-13 14:00:00 recording start"} {
    for (int c = 0; c < cameras; ++c) {
        const std::vector<RecordingFile>* files = archive->files(c);
        if (!files) continue;
        std::vector<CalendarDay>& days = calendar_[c];
        for (const RecordingFile& f : *files) {
            const double end = f.endTime();
            // Every minute that holds a frame of the file.
            for (std::int64_t t = f.startSeconds - f.startSeconds % 60; t < end; t += 60) {
                // toRecorderSeconds shifts to recorder local time. gmtime_r then reads that number
                // as UTC, so the tm fields are the recorder clock's date and time.
                std::time_t local = static_cast<std::time_t>(f.toRecorderSeconds(t));
                std::tm tm{};
                gmtime_r(&local, &tm);
                // Only the last day is compared, so days appear in the order the files and minutes
                // are walked.
                if (days.empty() || days.back().year != tm.tm_year + 1900 ||
                    days.back().month != tm.tm_mon + 1 || days.back().day != tm.tm_mday)
                    days.push_back({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, {}});
                std::vector<CalendarHour>& hours = days.back().hours;
                CalendarHour* hour = nullptr;
                // An hour is matched by both its number and its daylight tag, so an hour repeated
                // at a clock change gets a separate entry for each tag.
                for (CalendarHour& h : hours)
                    if (h.hour == tm.tm_hour && h.daylight == f.daylight) hour = &h;
                if (!hour) {
                    hours.push_back({tm.tm_hour, f.daylight, std::string(60, '0')});
                    hour = &hours.back();
                }
                hour->minutes[static_cast<size_t>(tm.tm_min)] = '1';
            }
        }
    }
}

// camera must be below the count given to the constructor; it is not checked here.
const std::vector<CalendarDay>& InfoService::days(int camera) const { return calendar_[camera]; }

std::string InfoService::cameraNames() const {
    std::string out;
    // Cameras are numbered from 1 and every calendar camera is named, with or without recordings.
    for (size_t c = 0; c < calendar_.size(); ++c) out += "Camera " + std::to_string(c + 1) + "\n";
    return out;
}

std::string InfoService::dateList() const {
    std::string out;
    for (size_t c = 0; c < calendar_.size(); ++c) {
        out += "[" + std::to_string(c + 1) + "]";
        // With two cameras this gives "[1]~2026-12-13~2026-12-14#[2]#".
        for (const CalendarDay& d : calendar_[c]) out += "~" + dateText(d);
        out += "#";
    }
    return out;
}

std::string InfoService::dateQuery() const {
    std::string out = "<?xml version=\"1.0\"?>\n<kestrelwing>";
    for (const auto& days : calendar_) {
        out += "<cam>";
        // One <cam> element per calendar camera, in order; the elements carry no camera number.
        for (const CalendarDay& d : days) out += "<date name=\"" + dateText(d) + "\"/>";
        out += "</cam>";
    }
    return out + "</kestrelwing>\n";
}

const CalendarDay* InfoService::findDay(int camera, int yymmdd) const {
    if (camera < 0 || static_cast<size_t>(camera) >= calendar_.size()) return nullptr;
    for (const CalendarDay& d : calendar_[camera])
        if ((d.year - 2000) * 10000 + d.month * 100 + d.day == yymmdd) return &d;
    return nullptr;
}

std::string InfoService::hourList(int camera, int yymmdd) const {
    const CalendarDay* day = findDay(camera, yymmdd);
    if (!day || day->hours.empty()) return "No";
    std::string out;
    std::vector<int> listed;
    for (const CalendarHour& h : day->hours) {
        bool seen = false;
        // A repeated hour is listed once, in the order of its first entry, such as "01:00#02:00#".
        for (int l : listed) seen = seen || l == h.hour;
        if (seen) continue;
        listed.push_back(h.hour);
        char text[8];
        std::snprintf(text, sizeof text, "%02d:00#", h.hour);
        out += text;
    }
    return out;
}

std::string InfoService::minuteMap(int camera, int yymmdd, int hour) const {
    const CalendarDay* day = findDay(camera, yymmdd);
    if (!day) return "";
    std::string merged(60, '0');
    bool found = false;
    for (const CalendarHour& h : day->hours) {
        if (h.hour != hour) continue;
        found = true;
        for (size_t m = 0; m < 60; ++m)
            if (h.minutes[m] == '1') merged[59 - m] = '1';
    }
    // An empty string means an unknown camera, day or hour; the scan-map route turns that into
    // 404.
    return found ? merged : "";
}

std::string InfoService::hourQuery(int camera, int yymmdd) const {
    std::string out = "<?xml version=\"1.0\"?>\n<kestrelwing>";
    if (const CalendarDay* day = findDay(camera, yymmdd)) {
        int no = 1;
        // Every entry is listed, including both halves of a repeated hour. Each carries its own
        // daylight tag and minutes in natural order, and no counts up from 1.
        for (const CalendarHour& h : day->hours)
            out += "<hour no=\"" + std::to_string(no++) + "\" time=\"" + std::to_string(h.hour) +
                   "\" daylight=\"" + escapeXml(h.daylight) + "\" min=\"" + h.minutes + "\"/>";
    }
    return out + "</kestrelwing>\n";
}

void InfoService::setLog(std::vector<std::string> lines) {
    std::lock_guard lock(logMutex_);
    log_ = std::move(lines);
}

std::string InfoService::logReply() const {
    std::string text;
    {
        std::lock_guard lock(logMutex_);
        // The lock is held only while the lines are joined, each ending with a newline; escaping
        // happens after it is released.
        for (const std::string& line : log_) text += line + "\n";
    }
    return "<?xml version=\"1.0\"?>\n<kestrelwing><log content=\"" + escapeXml(text) +
           "\"/></kestrelwing>\n";
}

void InfoService::mount(StandinRecorder& recorder, std::shared_ptr<InfoService> self) {
    auto number = [](const httplib::Request& q, const char* name) {
        // get_param_value gives an empty string for a missing parameter, and atoi turns that or
        // any non-number into 0, so a missing camno means camera 0.
        return std::atoi(q.get_param_value(name).c_str());
    };
    recorder.addRoute("GET", "/class/fun_camname.php",
                      [self](const httplib::Request&, httplib::Response& r) {
                          r.set_content(self->cameraNames(), "text/plain");
                      });
    recorder.addRoute("GET", "/lib/php/fun_date.php",
                      [self](const httplib::Request&, httplib::Response& r) {
                          r.set_content(self->dateList(), "text/plain");
                      });
    recorder.addRoute("GET", "/lib/php/fun_hour.php",
                      [self, number](const httplib::Request& q, httplib::Response& r) {
                          r.set_content(self->hourList(number(q, "camno"), number(q, "ymd")),
                                        "text/plain");
                      });
    recorder.addRoute("GET", "/lib/php/fun_scanmap.php",
                      [self, number](const httplib::Request& q, httplib::Response& r) {
                          std::string map = self->minuteMap(number(q, "camno"), number(q, "ymd"),
                                                            number(q, "hour"));
                          if (map.empty()) r.status = 404;
                          r.set_content(map.empty() ? "no such hour" : map, "text/plain");
                      });
    recorder.addRoute("GET", "/rmapi/device/storage",
                      [self, number](const httplib::Request& q, httplib::Response& r) {
                          const std::string control = q.get_param_value("control");
                          // A GET is answered only for type timemap with date-query or hour-query;
                          // hour-query takes its camera from "camera", not "camno".
                          if (q.get_param_value("type") != "timemap") {
                              r.status = 400;
                              r.set_content("<kestrelwing/>", "text/xml");
                          } else if (control == "date-query") {
                              r.set_content(self->dateQuery(), "text/xml");
                          } else if (control == "hour-query") {
                              r.set_content(self->hourQuery(number(q, "camera"), number(q, "ymd")),
                                            "text/xml");
                          } else {
                              r.status = 400;
                              r.set_content("<kestrelwing/>", "text/xml");
                          }
                      });
    recorder.addRoute(
        "POST", "/rmapi/device/storage", [self](const httplib::Request& q, httplib::Response& r) {
            // The log query: a 128-byte record, a language.
            if (q.get_param_value("type") != "log" ||
                q.get_param_value("control") != "message-query" || q.body.size() != 128) {
                r.status = 400;
                r.set_content("<kestrelwing/>", "text/xml");
                return;
            }
            r.set_content(self->logReply(), "text/xml");
        });
}

void installInfoService(StandinRecorder& recorder, std::shared_ptr<const PlaybackArchive> archive) {
    constexpr int kMaxCameras = 64;
    int cameras = 0;
    // Probes cameras 0 to 63; the count is one more than the highest camera with files, so gaps
    // get empty calendars.
    for (int c = 0; c < kMaxCameras; ++c)
        if (archive->files(c)) cameras = c + 1;
    auto service = std::make_shared<InfoService>(std::move(archive), cameras);
    // The service passes itself to mount, so the routes own it once this local pointer is gone.
    service->mount(recorder, service);
}

}  // namespace standin
