/*
 * Converts the recorder's reported channel count and the "cam_no" texts into the numbers the audio
 * page works with. It also applies the camera swap to the page's remembered vector.
 */
#include "forms/setup/pages/audio_rules.h"

#include <algorithm>

#include "forms/setup/pages/page_values.h"

namespace configdesk {

AudioChannels AudioChannelsFor(int reported, int apiVersion) {
    if (apiVersion < 131) return {1, 0};
    const int count = std::max(reported, 0);
    // Example: 7 channels reported at ApiVersion 131 give 5 shown and 2 ignored; a negative count
    // gives 0 and 0.
    return {std::min(count, kAudioRows), std::max(count - kAudioRows, 0)};
}

int AudioCameraFromText(std::string_view camNo) {
    if (camNo == "disable") return 0;
    // A negative leading number also reads as 0, the same as "disable".
    return std::max(LeadingInt(camNo), 0);
}

std::string AudioCameraText(int camera) {
    return camera <= 0 ? std::string("disable") : std::to_string(camera);
}

void ChooseAudioCamera(std::vector<int>& remembered, int k, int chosen) {
    if (k < 0 || static_cast<std::size_t>(k) >= remembered.size()) return;
    // Every other channel holding chosen takes k's old camera, read before k is overwritten below.
    // Example: {2,3,0}, with channel 0 choosing camera 3, gives {3,2,0}.
    if (chosen != 0) {
        for (std::size_t i = 0; i < remembered.size(); ++i) {
            if (static_cast<int>(i) != k && remembered[i] == chosen) {
                remembered[i] = remembered[static_cast<std::size_t>(k)];
            }
        }
    }
    remembered[static_cast<std::size_t>(k)] = chosen;
}

}  // namespace configdesk
