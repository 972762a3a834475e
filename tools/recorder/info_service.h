// The stand-in recorder's information API: camera names, the recording calendar in both of the
// recorder's generations (the text requests under "/lib/php/" and the storage queries of
// "/rmapi/device/storage"), and the event log. The calendar is computed from the recordings the
// playback API serves, so a minute marked recorded plays.
//
// Contract
// - Built once from the playback archive; read by many server threads without a lock (the log
//   lines are the one thing that changes, under a mutex).
// - Recorder local time is UTC+8, one hour more for a file whose daylight tag is not "out"; a
//   clock change therefore gives a day with one hour twice, each with its own daylight tag.
// - Calendar camera i is the archive's camera i. Minute maps: the old reply puts minute m at
//   character 59 - m, the storage query's `min` at character m.
// - Old generation: an hour that occurs twice is listed once, its minutes merged.
// - Failures come from the server's fault knobs (StandinRecorder::setFault by path prefix).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/recorder/playback/playback_archive.h"
#include "tools/recorder/standin_recorder.h"

namespace standin {

struct CalendarHour {
    int hour = 0;
    std::string daylight;
    std::string minutes;  // 60 characters, minute m at m
};

struct CalendarDay {
    int year = 0, month = 0, day = 0;
    std::vector<CalendarHour> hours;  // in the order they occurred
};

class InfoService {
public:
    InfoService(std::shared_ptr<const PlaybackArchive> archive, int cameras);

    const std::vector<CalendarDay>& days(int camera) const;
    std::string cameraNames() const;
    std::string dateList() const;
    std::string dateQuery() const;
    // The old replies; "No" for a day without recordings.
    std::string hourList(int camera, int yymmdd) const;
    std::string minuteMap(int camera, int yymmdd, int hour) const;  // "" when unknown
    std::string hourQuery(int camera, int yymmdd) const;
    // The log reply for a 128-byte query and a language.
    std::string logReply() const;
    void setLog(std::vector<std::string> lines);

    // Routes of the information API on the recorder.
    void mount(StandinRecorder& recorder, std::shared_ptr<InfoService> self);

private:
    const CalendarDay* findDay(int camera, int yymmdd) const;
    std::vector<std::vector<CalendarDay>> calendar_;
    mutable std::mutex logMutex_;
    std::vector<std::string> log_;
};

// The information API over the recordings of the playback archive (cameras 0 up to the last one
// with recordings), as the standin-recorder program installs it.
void installInfoService(StandinRecorder& recorder, std::shared_ptr<const PlaybackArchive> archive);

}  // namespace standin
