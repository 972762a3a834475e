// MPEG-4 Part 2 (ISO/IEC 14496-2) elementary-stream helpers: start-code scanning, cutting a
// stream into frames, and reading the picture size from a video object layer (VOL) header.
//
// Contract: pure functions over caller-owned bytes, callable from any thread; they never read
// outside [data, data + size), whatever the bytes are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nvr::m4v {

// Start-code values (the byte after 00 00 01).
constexpr uint8_t kVopStartCode = 0xB6;
constexpr uint8_t kVolStartCodeFirst = 0x20;  // 0x20..0x2F: video_object_layer_start_code
constexpr uint8_t kVolStartCodeLast = 0x2F;
constexpr uint8_t kGovStartCode = 0xB3;  // group_of_vop_start_code

// Position of the next start-code prefix 00 00 01 at or after `from` whose code byte is
// inside the data, or `size` when there is none.
size_t findStartCode(const uint8_t* data, size_t size, size_t from);

// One frame of an elementary stream: every header that precedes a VOP (visual object
// sequence, visual object, VOL, group of VOP, user data) belongs to the frame of that VOP.
struct FrameSpan {
    size_t offset = 0;
    size_t length = 0;
    bool key = false;  // the VOP is intra coded (vop_coding_type 0)
};

// Cuts a stream at VOP boundaries: a frame ends where the first start code after its VOP start
// code begins. Bytes after the last VOP that hold no VOP (trailing headers) are dropped.
std::vector<FrameSpan> splitFrames(const uint8_t* data, size_t size);

// The fields of a VOL header that the suite needs.
struct VolHeader {
    int width = 0;
    int height = 0;
    bool lowDelay = true;
    int timeIncrementResolution = 0;
};

// Reads a VOL header; `data` points just past its 4-byte start code. Returns false when the
// bytes end first or the layer is not rectangular (so it has no picture size).
bool parseVolHeader(const uint8_t* data, size_t size, VolHeader* out);

// Finds the first VOL in the bytes and reads it; false when there is none or it cannot be read.
bool findVolHeader(const uint8_t* data, size_t size, VolHeader* out);

// The timing fields at the start of a VOP header.
struct VopTime {
    int codingType = 0;     // 0 I, 1 P, 2 B, 3 S
    int moduloSeconds = 0;  // modulo_time_base: whole seconds past the previous time base
    int increment = 0;      // vop_time_increment, in 1 / timeIncrementResolution of a second
};

// Reads them; `data` points just past the VOP's 4-byte start code and `resolution` is the VOL's
// vop_time_increment_resolution. False when the bytes end first, the resolution is 0, a marker
// bit is missing or modulo_time_base runs past 60 seconds.
bool parseVopTime(const uint8_t* data, size_t size, int resolution, VopTime* out);

// Reads a group-of-VOP header's time code (hours, minutes, marker, seconds) as seconds of the
// day; `data` points just past its 4-byte start code. The modulo_time_base of the VOP after
// it counts from these whole seconds. False when the bytes end first, the marker bit is
// missing or a field is out of range (minutes or seconds over 59, hours over 23).
bool parseGovTimeCode(const uint8_t* data, size_t size, int* seconds);

}  // namespace nvr::m4v
