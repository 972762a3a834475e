// The pages' hold on the configuration control's user, camera and clock members: every read goes
// into an empty holder (a failed call reads as ""), indexes outside the list read as "", and the
// results of writes are not examined.
//
// Contract: GUI thread; the control outlives the holder (null: reads give "", writes do nothing).
#pragma once

#include <string>

#include "controls/link/vovura_dadiv.h"

namespace configdesk {

struct NewAccount {
    std::string name, password;
    long type = 0, dialIn = 0, playback = 0, expire = 0, day = 1;
    std::string monitor, remotePlayback, ptz;
    long remoteControl = 0;
};

class UserAccess {
public:
    explicit UserAccess(IVovuraDadiv* control) : control_(control) {}

    int Count() const;
    std::string ByIndex(int index, const std::string& attr) const;
    std::string Get(const std::string& name, const std::string& attr) const;
    void Set(const std::string& name, const std::string& attr, const std::string& value) const;
    void Add(const NewAccount& account) const;
    void Delete(const std::string& name) const;
    std::string CameraName(int camera) const { return CameraAttr(camera, "name"); }
    // The camera members and the clock, for the record page.
    std::string CameraAttr(int camera, const std::string& attr) const;
    void SetCameraAttr(int camera, const std::string& attr, const std::string& value) const;
    std::string TimeInfo(const std::string& type, const std::string& attr) const;

private:
    IVovuraDadiv* control_;
};

}  // namespace configdesk
