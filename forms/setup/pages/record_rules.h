// The record setup page's rules as pure functions: the frame rate lists by video format, the
// rate rule that reads a stored rate into a list, the pairing of the event rates, and where the
// on-screen time and camera labels go in the preview.
//
// Contract: pure; any thread.
#pragma once

#include <string>
#include <vector>

namespace configdesk {

// The old layout's fixed rate list (14 entries, "MAX" last).
const std::vector<std::string>& OldLayoutRates();
// The new layout's list for a format entry: 0 "PAL" and 2 "SECAM" give 15 entries up to "20.0";
// 1 "NTSC" and no selection (-1) add "25.0" (16 entries). "MAX" (the value 0) is always last.
std::vector<std::string> RatesForFormat(int formatEntry);

// The entry a stored rate selects: the value read as a decimal number; 0 selects the last entry
// ("MAX"); another value the entry whose text equals it exactly ("5.0" matches, "5" does not);
// -1 when nothing matches (the selection stays).
int RateEntry(const std::vector<std::string>& list, const std::string& value);
// The text a rate list stores for its selected entry: "0.0" for the last ("MAX").
std::string StoredRate(const std::vector<std::string>& list, int entry);

// Rate pairing after a change of one event rate: the rate while an event occurs never stays
// below the rate while none occurs. Returns the other list's new entry.
int PairedLowRate(int highEntry, int lowEntry);   // after COMBOBOX_hFPS changed
int PairedHighRate(int highEntry, int lowEntry);  // after COMBOBOX_lFPS changed

// The preview: the camera label ("[n] name", a name longer than 14 characters cut to 15 and
// "...") and the slots of the time and camera labels. Corners are 0 top left, 1 top right,
// 2 bottom left, 3 bottom right; rows are 0 top, 1 second, 2 second from the bottom, 3 bottom;
// the slot is row * 2 + (right ? 1 : 0).
std::string PreviewCameraLabel(int cameraEntry, const std::string& name);
struct PreviewSlots {
    int time;
    int camera;
};
PreviewSlots PreviewPlacement(int timeCorner, int nameCorner);

}  // namespace configdesk
