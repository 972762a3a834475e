#include "forms/setup/pages/config_access.h"

#include "platform/com/bstr.h"

namespace configdesk {

std::string ConfigAccess::DeviceInfo(const std::string& type, long no,
                                     const std::string& attr) const {
    nvr::Bstr value;
    if (control_)
        control_->GetDeviceInfo(nvr::Bstr(type).get(), no, nvr::Bstr(attr).get(), value.out());
    return value.get() ? nvr::bstrToUtf8Len(value.get()) : std::string();
}

void ConfigAccess::SetDeviceInfo(const std::string& type, long no, const std::string& attr,
                                 const std::string& value) const {
    if (control_)
        control_->SetDeviceInfo(nvr::Bstr(type).get(), no, nvr::Bstr(attr).get(),
                                nvr::Bstr(value).get());
}

}  // namespace configdesk
