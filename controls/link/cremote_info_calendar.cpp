// The recording calendar of CRemoteInfo: its request steps, reply handlers, the targeted hour and
// minute queries and the accessors. The parsing itself is in remote_calendar.cpp.
#include <cstdio>
#include <string_view>

#include "controls/link/cremote_info.h"

using infolink::validCamera;
using infolink::validDate;
using infolink::validTime;

namespace {

// Compared with apiVersion_ by >=: at 131 the dates and hours come from the php lists and the
// minute maps are fetched; at 132 and above the storage queries are used and no minute request is
// sent.
constexpr int kNewCalendar = 132;  // API version from which the storage queries are used

// The body as a view up to its terminating zero (the length counts that zero).
std::string_view bodyText(const char* body, size_t length) {
    // A null body, a length of 0 or a length of 1 (only the zero) gives an empty view; a
    // three-byte body holding 1, 2 and the zero gives "12".
    if (!body || length == 0) return {};
    return std::string_view(body, length - 1);
}

// Formats into a 256-byte stack buffer, cut at 255 characters, and copies it out. With the date
// patterns, 2024-05-07 becomes ymd=240507 through %02d of 24, 5 and 7.
std::string format(const char* pattern, auto... values) {
    char path[256];
    std::snprintf(path, sizeof path, pattern, values...);
    return path;
}

}  // namespace

// ---- steps ----

// The steps fill work_, the query's own list; a query that ends well (or keeps what it stored,
// code 1) publishes it whole, a failure clears the calendar (FireStatus(0)). A reader on another
// thread sees the calendar before the query or after it, never one half filled.
void CRemoteInfo::runCalendar(LONG type) {
    // Busy is set before the first request so LastUpdateStatus never reads a previous query's
    // final code while this one runs; work_ starts empty so nothing of an earlier query reaches
    // the published list.
    status_ = UpdateBusy;
    work_.clear();
    if (!cameraNameStep()) return FireStatus(0);
    // Each type stops after its own step: InfoCameras sends only the name request and publishes
    // cameras without dates, InfoDates adds the date request, InfoHours adds one hour request per
    // camera date.
    if (type == InfoCameras) return publishAndFire(UpdateCamerasDone);
    if (!dateStep()) return FireStatus(0);
    if (type == InfoDates) return publishAndFire(UpdateDatesDone);
    if (!hourStep(true)) return FireStatus(0);
    if (type == InfoHours) return publishAndFire(UpdateHoursDone);
    // With the storage queries the hour replies are the last step.
    if (apiVersion_ >= kNewCalendar) return publishAndFire(UpdateMinutesDone);
    if (work_.empty()) return FireStatus(0);
    // Unlike the earlier steps, a failed minute request still publishes the hours and any minute
    // maps already read.
    if (!minuteStep(true)) return publishAndFire(UpdateMinutesMissing);
    publishAndFire(UpdateMinutesDone);
}

void CRemoteInfo::publishAndFire(LONG code) {
    {
        // The event is raised after the lock is released: a host reading the accessors inside it
        // takes calendarMutex_ again on this thread, which a held std::mutex would not allow. The
        // moved-from list is cleared so work_ is surely empty for the next query.
        std::lock_guard lock(calendarMutex_);
        cameras_ = std::move(work_);
    }
    work_.clear();
    FireStatus(code);
}

void CRemoteInfo::clearCalendar() {
    std::lock_guard lock(calendarMutex_);
    cameras_.clear();
}

// A targeted query changes a copy of the published calendar.
void CRemoteInfo::takeCalendar() {
    std::lock_guard lock(calendarMutex_);
    // A copy, not a move: the accessors keep reading the published calendar until publishAndFire
    // replaces it with the changed copy.
    work_ = cameras_;
}

bool CRemoteInfo::cameraNameStep() {
    return fetch(&CRemoteInfo::HandleCameraNamesReply, "/class/fun_camname.php");
}

bool CRemoteInfo::dateStep() {
    if (apiVersion_ >= kNewCalendar)
        return fetch(&CRemoteInfo::HandleDateQueryReply,
                     "/rmapi/device/storage?type=timemap&control=date-query");
    return fetch(&CRemoteInfo::HandleDateListReply, "/lib/php/fun_date.php");
}

bool CRemoteInfo::requestHours(int camera, int date) {
    // The indices must be valid in work_, as the callers' loops ensure. They are stored before the
    // request because the reply handler reads them to know where the hours go. Camera 3 on
    // 2024-05-07 asks camno=003&ymd=240507 on the old path, camera=3&ymd=240507 on the new.
    const infolink::DateEntry& d = work_[camera].dates[date];
    currentCamera_ = camera;
    currentDate_ = date;
    if (apiVersion_ >= kNewCalendar)
        return fetch(&CRemoteInfo::HandleHourQueryReply,
                     format("/rmapi/device/storage?type=timemap&control=hour-query&camera=%d&"
                            "ymd=%02d%02d%02d",
                            camera, d.year - 2000, d.month, d.day));
    return fetch(&CRemoteInfo::HandleHourListReply,
                 format("/lib/php/fun_hour.php?camno=%03d&ymd=%02d%02d%02d", camera, d.year - 2000,
                        d.month, d.day));
}

// The URL carries the hour value, not its index: with hours 8 and 9 stored, time 1 sends hour=09;
// currentHour_ keeps the index for the handler.
bool CRemoteInfo::requestMinutes(int camera, int date, int time) {
    const infolink::DateEntry& d = work_[camera].dates[date];
    currentCamera_ = camera;
    currentDate_ = date;
    currentHour_ = time;
    return fetch(&CRemoteInfo::HandleMinuteMapReply,
                 format("/lib/php/fun_scanmap.php?camno=%03d&ymd=%02d%02d%02d&hour=%02d", camera,
                        d.year - 2000, d.month, d.day, d.hours[time].hour));
}

bool CRemoteInfo::hourStep(bool failOnEmpty) {
    // Every date of every camera gets one request, in order; the first failure ends the step and
    // the hours already stored stay in work_. With failOnEmpty false an empty list succeeds
    // without a request.
    currentCamera_ = -1;
    currentDate_ = -1;
    if (failOnEmpty && work_.empty()) return false;
    for (size_t c = 0; c < work_.size(); ++c)
        for (size_t d = 0; d < work_[c].dates.size(); ++d)
            if (!requestHours(static_cast<int>(c), static_cast<int>(d))) return false;
    return true;
}

bool CRemoteInfo::minuteStep(bool failOnEmpty) {
    // One level deeper than hourStep: one request per stored hour, so 2 cameras with 3 dates of 4
    // hours send 24 requests.
    currentCamera_ = -1;
    currentDate_ = -1;
    if (failOnEmpty && work_.empty()) return false;
    for (size_t c = 0; c < work_.size(); ++c)
        for (size_t d = 0; d < work_[c].dates.size(); ++d)
            for (size_t t = 0; t < work_[c].dates[d].hours.size(); ++t)
                if (!requestMinutes(static_cast<int>(c), static_cast<int>(d), static_cast<int>(t)))
                    return false;
    return true;
}

HRESULT CRemoteInfo::GetRecordHour(LONG year, LONG month, LONG day) {
    // Runs on the caller's thread on a copy of the published calendar: every camera date matching
    // year, month and day gets a fresh hour request and the copy is published whole. No match
    // still publishes the unchanged copy as UpdateHoursDone; an empty calendar or a failed request
    // fires 0 and publishes nothing.
    if (queryRefused()) return S_FALSE;
    status_ = UpdateBusy;
    currentCamera_ = -1;
    currentDate_ = -1;
    takeCalendar();
    if (work_.empty()) {
        FireStatus(0);
        return S_OK;
    }
    for (size_t c = 0; c < work_.size(); ++c) {
        for (size_t d = 0; d < work_[c].dates.size(); ++d) {
            const infolink::DateEntry& date = work_[c].dates[d];
            if (date.year != year || date.month != month || date.day != day) continue;
            if (!requestHours(static_cast<int>(c), static_cast<int>(d))) {
                FireStatus(0);
                return S_OK;
            }
        }
    }
    publishAndFire(UpdateHoursDone);
    return S_OK;
}

HRESULT CRemoteInfo::GetRecordMin(LONG year, LONG month, LONG day, LONG hour) {
    if (queryRefused()) return S_FALSE;
    status_ = UpdateBusy;
    // With the storage queries there are no minute maps, so the calendar is left as it is and done
    // is fired at once.
    if (apiVersion_ >= kNewCalendar) {
        FireStatus(UpdateMinutesDone);
        return S_OK;
    }
    currentCamera_ = -1;
    currentDate_ = -1;
    takeCalendar();
    if (work_.empty()) {
        FireStatus(0);
        return S_OK;
    }
    for (size_t c = 0; c < work_.size(); ++c) {
        for (size_t d = 0; d < work_[c].dates.size(); ++d) {
            const infolink::DateEntry& date = work_[c].dates[d];
            if (date.year != year || date.month != month || date.day != day) continue;
            int time = -1;
            // Finds the first stored hour equal to hour; time >= 0 ends the search.
            for (size_t t = 0; t < date.hours.size() && time < 0; ++t)
                if (date.hours[t].hour == hour) time = static_cast<int>(t);
            if (time < 0) break;  // this camera's remaining dates are skipped
            // Minute maps read before the failure are kept and published.
            if (!requestMinutes(static_cast<int>(c), static_cast<int>(d), time)) {
                publishAndFire(UpdateMinutesMissing);
                return S_OK;
            }
        }
    }
    publishAndFire(UpdateMinutesDone);
    return S_OK;
}

// ---- reply handlers ----

void CRemoteInfo::HandleCameraNamesReply(CHttpRequest*, void* context, int32_t status,
                                         const char* body, size_t length, bool* handled) {
    auto* self = static_cast<CRemoteInfo*>(context);
    // A null context is ignored. Names that do not parse set UpdateBadReply and leave handled
    // unset.
    if (!self || !self->acceptStatus(status)) return;
    if (infolink::ParseCameraNames(self->work_, bodyText(body, length)))
        self->accept(handled);
    else
        self->status_ = UpdateBadReply;
}

void CRemoteInfo::HandleDateListReply(CHttpRequest*, void* context, int32_t status,
                                      const char* body, size_t length, bool* handled) {
    auto* self = static_cast<CRemoteInfo*>(context);
    if (!self || !self->acceptStatus(status)) return;
    infolink::ParseDateList(self->work_, bodyText(body, length));
    self->accept(handled);
}

void CRemoteInfo::HandleDateQueryReply(CHttpRequest*, void* context, int32_t status,
                                       const char* body, size_t, bool* handled) {
    auto* self = static_cast<CRemoteInfo*>(context);
    if (!self || !self->acceptStatus(status)) return;
    // The body is parsed as text up to its zero, the length unused; dateDoc_ is reused by every
    // date query.
    if (!self->dateDoc_.Parse(body)) {
        self->status_ = UpdateBadReply;
        return;
    }
    infolink::ReadDateQuery(self->work_, self->dateDoc_);
    self->accept(handled);
}

void CRemoteInfo::HandleHourListReply(CHttpRequest*, void* context, int32_t status,
                                      const char* body, size_t length, bool* handled) {
    auto* self = static_cast<CRemoteInfo*>(context);
    if (!self || !self->acceptStatus(status)) return;
    if (infolink::ParseHourList(self->work_, bodyText(body, length), self->currentCamera_,
                                self->currentDate_))
        self->accept(handled);
    else
        self->status_ = UpdateBadReply;
}

void CRemoteInfo::HandleHourQueryReply(CHttpRequest*, void* context, int32_t status,
                                       const char* body, size_t, bool* handled) {
    auto* self = static_cast<CRemoteInfo*>(context);
    if (!self || !self->acceptStatus(status)) return;
    // The indices are checked before ReadHourQuery writes at them.
    if (!validDate(self->work_, self->currentCamera_, self->currentDate_) ||
        !self->hourDoc_.Parse(body)) {
        self->status_ = UpdateBadReply;
        return;
    }
    infolink::ReadHourQuery(self->work_, self->hourDoc_, self->currentCamera_, self->currentDate_);
    self->accept(handled);
}

void CRemoteInfo::HandleMinuteMapReply(CHttpRequest*, void* context, int32_t status,
                                       const char* body, size_t length, bool* handled) {
    auto* self = static_cast<CRemoteInfo*>(context);
    if (!self || !self->acceptStatus(status)) return;
    if (infolink::StoreMinuteMap(self->work_, bodyText(body, length), self->currentCamera_,
                                 self->currentDate_, self->currentHour_))
        self->accept(handled);
    else
        self->status_ = UpdateBadReply;
}

// ---- accessors ----

HRESULT CRemoteInfo::GetCameraName(LONG Camera, BSTR* pName) {
    if (!pName) return E_POINTER;
    // The lock spans the index check and the read, so both see the same list even while a worker
    // publishes a new one.
    std::lock_guard lock(calendarMutex_);
    if (!validCamera(cameras_, Camera)) return E_INVALIDARG;
    *pName = nvr::bstrFromUtf8(cameras_[Camera].name);
    return S_OK;
}

HRESULT CRemoteInfo::GetAvailableDateCount(LONG Camera, LONG* pCount) {
    if (!pCount) return E_POINTER;
    std::lock_guard lock(calendarMutex_);
    if (!validCamera(cameras_, Camera)) return E_INVALIDARG;
    *pCount = static_cast<LONG>(cameras_[Camera].dates.size());
    return S_OK;
}

HRESULT CRemoteInfo::GetAvailableDate(LONG Camera, LONG DateIndex, LONG* pYear, LONG* pMonth,
                                      LONG* pDay) {
    if (!pYear || !pMonth || !pDay) return E_POINTER;
    std::lock_guard lock(calendarMutex_);
    if (!validDate(cameras_, Camera, DateIndex)) return E_INVALIDARG;
    const infolink::DateEntry& date = cameras_[Camera].dates[DateIndex];
    *pYear = date.year;
    *pMonth = date.month;
    *pDay = date.day;
    return S_OK;
}

HRESULT CRemoteInfo::GetAvailableTimeCount(LONG Camera, LONG DateIndex, LONG* pCount) {
    if (!pCount) return E_POINTER;
    std::lock_guard lock(calendarMutex_);
    if (!validDate(cameras_, Camera, DateIndex)) return E_INVALIDARG;
    *pCount = static_cast<LONG>(cameras_[Camera].dates[DateIndex].hours.size());
    return S_OK;
}

HRESULT CRemoteInfo::GetAvailableTime(LONG Camera, LONG DateIndex, LONG TimeIndex, LONG* pHour,
                                      LONG* pMinute, BSTR* pDaylight) {
    if (!pHour || !pMinute) return E_POINTER;
    std::lock_guard lock(calendarMutex_);
    if (!validTime(cameras_, Camera, DateIndex, TimeIndex)) return E_INVALIDARG;
    const infolink::TimeEntry& entry = cameras_[Camera].dates[DateIndex].hours[TimeIndex];
    *pHour = entry.hour;
    *pMinute = entry.minute;
    // pDaylight may be null; an hour without daylight text yields a null BSTR.
    if (pDaylight) *pDaylight = entry.daylight ? nvr::bstrFromUtf8(*entry.daylight) : nullptr;
    return S_OK;
}

HRESULT CRemoteInfo::GetAvailableMinute(LONG Camera, LONG DateIndex, LONG TimeIndex,
                                        BSTR* Minutes) {
    std::lock_guard lock(calendarMutex_);
    // A null Minutes still gets the index check and S_OK, with nothing written.
    if (!validTime(cameras_, Camera, DateIndex, TimeIndex)) return E_INVALIDARG;
    if (Minutes)
        *Minutes = nvr::bstrFromUtf8(
            infolink::minuteMapOut(cameras_[Camera].dates[DateIndex].hours[TimeIndex]));
    return S_OK;
}
