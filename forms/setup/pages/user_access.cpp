/*
 * Turns the control's user, camera and time-info members into std::string reads and writes whose
 * results are not checked. Each read starts from a null BSTR out value and passes it to taken(),
 * so a read that fails without filling it gives "". Arguments go to the control as nvr::Bstr
 * temporaries, which last until the end of the full call expression. With a null control_, reads
 * give "" and writes do nothing.
 */
#include "forms/setup/pages/user_access.h"

#include "platform/com/bstr.h"

namespace configdesk {

namespace {

// Takes ownership of a BSTR that the control returned: it converts the BSTR and then frees it.
// Each read must therefore pass its out value here exactly once, and a null value gives "".
std::string taken(BSTR value) {
    std::string text = value ? nvr::bstrToUtf8Len(value) : std::string();
    if (value) SysFreeString(value);
    return text;
}

}  // namespace

int UserAccess::Count() const {
    LONG count = 0;
    // A failed call reads as zero, and a negative count is clamped to zero, so callers can loop
    // from 0 to Count() without any further check.
    if (control_ && FAILED(control_->GetUserCount(&count))) count = 0;
    return count < 0 ? 0 : static_cast<int>(count);
}

std::string UserAccess::ByIndex(int index, const std::string& attr) const {
    // The control checks the index itself: counting again here made every row cost a count.
    if (!control_ || index < 0) return {};
    BSTR value = nullptr;
    // The HRESULT is ignored; if the control leaves value null, the row reads as "".
    control_->GetUserByIndex(index, nvr::Bstr(attr).get(), &value);
    return taken(value);
}

std::string UserAccess::Get(const std::string& name, const std::string& attr) const {
    BSTR value = nullptr;
    if (control_) control_->GetUser(nvr::Bstr(name).get(), nvr::Bstr(attr).get(), &value);
    return taken(value);
}

void UserAccess::Set(const std::string& name, const std::string& attr,
                     const std::string& value) const {
    if (control_)
        control_->SetUser(nvr::Bstr(name).get(), nvr::Bstr(attr).get(), nvr::Bstr(value).get());
}

void UserAccess::Add(const NewAccount& a) const {
    if (!control_) return;
    // These arguments must follow AddUser's parameter order, field for field.
    control_->AddUser(nvr::Bstr(a.name).get(), nvr::Bstr(a.password).get(), a.type, a.dialIn,
                      a.playback, a.expire, a.day, nvr::Bstr(a.monitor).get(),
                      nvr::Bstr(a.remotePlayback).get(), nvr::Bstr(a.ptz).get(), a.remoteControl);
}

void UserAccess::Delete(const std::string& name) const {
    if (control_) control_->DeleteUser(nvr::Bstr(name).get());
}

std::string UserAccess::CameraAttr(int camera, const std::string& attr) const {
    BSTR value = nullptr;
    if (control_) control_->GetCam(camera, nvr::Bstr(attr).get(), &value);
    return taken(value);
}

void UserAccess::SetCameraAttr(int camera, const std::string& attr,
                               const std::string& value) const {
    if (control_) control_->SetCam(camera, nvr::Bstr(attr).get(), nvr::Bstr(value).get());
}

std::string UserAccess::TimeInfo(const std::string& type, const std::string& attr) const {
    BSTR value = nullptr;
    if (control_) control_->GetTimeInfo(nvr::Bstr(type).get(), nvr::Bstr(attr).get(), &value);
    return taken(value);
}

}  // namespace configdesk
