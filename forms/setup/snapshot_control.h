// What the setup form's load and save flow asks of its snapshot component (TDVRSnapshot): connect,
// choose the camera and interval, resume, pause, stop. Tests put a recording fake in its place.
#pragma once

#include <string>

namespace configdesk {

class SnapshotControl {
public:
    virtual ~SnapshotControl() = default;
    virtual void ConnectTo(const std::string& host, int port, const std::string& user,
                           const std::string& password) = 0;
    virtual void SetCameraNo(int n) = 0;
    virtual void SetInterval(int ms) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
};

}  // namespace configdesk
