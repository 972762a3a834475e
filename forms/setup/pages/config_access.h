// The pages' reads and writes of the configuration control's in-memory copy: every read goes
// into an empty holder, so an attribute the control cannot give reads as "" (never the value of
// the read before it); writes ignore the control's result, as the pages do.
//
// Contract: GUI thread; holds the control without owning it (null: reads give "", writes do
// nothing).
#pragma once

#include <string>

#include "controls/link/vovura_dadiv.h"

namespace configdesk {

class ConfigAccess {
public:
    explicit ConfigAccess(IVovuraDadiv* control) : control_(control) {}

    std::string DeviceInfo(const std::string& type, long no, const std::string& attr) const;
    void SetDeviceInfo(const std::string& type, long no, const std::string& attr,
                       const std::string& value) const;
    std::string TimeInfo(const std::string& type, const std::string& attr) const;
    std::string NetworkInterface(const std::string& type, const std::string& attr) const;
    std::string NetworkService(const std::string& type, const std::string& attr) const;
    void SetNetworkService(const std::string& type, const std::string& attr,
                           const std::string& value) const;
    std::string Alarm(const std::string& type, const std::string& attr) const;
    void SetAlarm(const std::string& type, const std::string& attr, const std::string& value) const;

private:
    IVovuraDadiv* control_;
};

}  // namespace configdesk
