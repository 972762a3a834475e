/*
 * Wraps the configuration control's get and set calls so that pages pass and receive std::string.
 * Each call converts its arguments to BSTR temporaries and skips the control entirely when none is
 * held. Each read converts the returned BSTR to UTF-8 text.
 */
#include "forms/setup/pages/config_access.h"

#include "platform/com/bstr.h"

namespace configdesk {

namespace {

// A null BSTR, as left by a call that was skipped or gave nothing, becomes "".
std::string text(const nvr::Bstr& value) {
    return value.get() ? nvr::bstrToUtf8Len(value.get()) : std::string();
}

}  // namespace

std::string ConfigAccess::DeviceInfo(const std::string& type, long no,
                                     const std::string& attr) const {
    // A fresh holder per read, so a failed read cannot return an earlier attribute's value.
    nvr::Bstr value;
    if (control_)
        control_->GetDeviceInfo(nvr::Bstr(type).get(), no, nvr::Bstr(attr).get(), value.out());
    return text(value);
}

void ConfigAccess::SetDeviceInfo(const std::string& type, long no, const std::string& attr,
                                 const std::string& value) const {
    // The call's result is dropped, so a refused write leaves the copy unchanged and the page is
    // not told.
    if (control_)
        control_->SetDeviceInfo(nvr::Bstr(type).get(), no, nvr::Bstr(attr).get(),
                                nvr::Bstr(value).get());
}

std::string ConfigAccess::TimeInfo(const std::string& type, const std::string& attr) const {
    nvr::Bstr value;
    if (control_) control_->GetTimeInfo(nvr::Bstr(type).get(), nvr::Bstr(attr).get(), value.out());
    return text(value);
}

std::string ConfigAccess::NetworkInterface(const std::string& type, const std::string& attr) const {
    nvr::Bstr value;
    if (control_)
        control_->GetNetworkInterface(nvr::Bstr(type).get(), nvr::Bstr(attr).get(), value.out());
    return text(value);
}

std::string ConfigAccess::NetworkService(const std::string& type, const std::string& attr) const {
    nvr::Bstr value;
    if (control_)
        control_->GetNetworkService(nvr::Bstr(type).get(), nvr::Bstr(attr).get(), value.out());
    return text(value);
}

void ConfigAccess::SetNetworkService(const std::string& type, const std::string& attr,
                                     const std::string& value) const {
    if (control_)
        control_->SetNetworkService(nvr::Bstr(type).get(), nvr::Bstr(attr).get(),
                                    nvr::Bstr(value).get());
}

std::string ConfigAccess::Alarm(const std::string& type, const std::string& attr) const {
    nvr::Bstr value;
    if (control_) control_->GetAlarm(nvr::Bstr(type).get(), nvr::Bstr(attr).get(), value.out());
    return text(value);
}

void ConfigAccess::SetAlarm(const std::string& type, const std::string& attr,
                            const std::string& value) const {
    if (control_)
        control_->SetAlarm(nvr::Bstr(type).get(), nvr::Bstr(attr).get(), nvr::Bstr(value).get());
}

}  // namespace configdesk
