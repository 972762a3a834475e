// The recording source over the information control's getters: the recorder's cameras, dates,
// hours and minute maps as the recording tree reads them.
#pragma once

#include <string>

#include "controls/link/remote_info.h"
#include "forms/playback/recording_tree.h"
#include "platform/com/bstr.h"

namespace reeldesk {

// Every getter answers 0, an empty string or false when no control was given. The count getters
// ignore the call's result and return what the out-value holds, which is 0 when the call leaves it
// unwritten.
class InfoSource : public RecordingSource {
public:
    explicit InfoSource(IRemoteInfo* info) : info_(info) {}
    int channelCount() override {
        LONG n = 0;
        if (info_) info_->get_DvrChannel(&n);
        return static_cast<int>(n);
    }
    std::string cameraName(int c) override {
        BSTR name = nullptr;
        if (info_) info_->GetCameraName(c, &name);
        return take(name);
    }
    int dateCount(int c) override {
        LONG n = 0;
        if (info_) info_->GetAvailableDateCount(c, &n);
        return static_cast<int>(n);
    }
    bool date(int c, int i, int& y, int& m, int& d) override {
        LONG yy = 0, mm = 0, dd = 0;
        if (!info_ || FAILED(info_->GetAvailableDate(c, i, &yy, &mm, &dd))) return false;
        y = yy, m = mm, d = dd;
        return true;
    }
    int timeCount(int c, int i) override {
        LONG n = 0;
        if (info_) info_->GetAvailableTimeCount(c, i, &n);
        return static_cast<int>(n);
    }
    bool time(int c, int i, int t, int& h, int& min, std::string& tag) override {
        // hh starts at -1, which is the hour reported if a successful call leaves it unwritten.
        LONG hh = -1, mi = 0;
        BSTR daylight = nullptr;
        if (!info_ || FAILED(info_->GetAvailableTime(c, i, t, &hh, &mi, &daylight))) {
            // A string handed back together with a failure is still freed.
            take(daylight);
            return false;
        }
        h = hh, min = mi, tag = take(daylight);
        return true;
    }
    std::string minuteMap(int c, int i, int t) override {
        BSTR map = nullptr;
        if (info_) info_->GetAvailableMinute(c, i, t, &map);
        return take(map);
    }

private:
    // Takes ownership of the string: converts it to UTF-8, then frees it, so each string received
    // above is released here. Null gives an empty string.
    static std::string take(BSTR s) {
        if (!s) return {};
        std::string text = nvr::bstrToUtf8(s);
        SysFreeString(s);
        return text;
    }
    IRemoteInfo* info_;
};

}  // namespace reeldesk
