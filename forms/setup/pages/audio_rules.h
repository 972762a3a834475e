// The audio page's rules without controls: how many channel rows serve the recorder's channels,
// what a channel's "cam_no" means, and the swap when a camera another channel has is chosen.
//
// Contract: pure functions, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace configdesk {

inline constexpr int kAudioRows = 5;

struct AudioChannels {
    int shown = 0;    // channel rows in use, 0..5
    int ignored = 0;  // channels the recorder reports beyond the five rows
};

// Channels for the page: 1 for ApiVersion below 131; never more than the five rows.
AudioChannels AudioChannelsFor(int reported, int apiVersion);

// The camera a "cam_no" names: 0 for "disable", an empty or unreadable text; else its number
// (which may lie beyond the camera count: it is kept, so a save writes it back unchanged).
int AudioCameraFromText(std::string_view camNo);
std::string AudioCameraText(int camera);

// Channel k (0-based) chooses camera chosen: a channel holding it takes k's camera; "Disable"
// (0) never swaps. remembered holds one camera per shown channel.
void ChooseAudioCamera(std::vector<int>& remembered, int k, int chosen);

}  // namespace configdesk
