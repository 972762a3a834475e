/*
 * Drives an opened media file through a fixed sequence: time queries, up to 64 frame reads,
 * key-frame steps in both directions with two reads after each, and, for a seekable file that
 * reports a start time, seeks to the start and end and seeks just past a video frame. Every loop
 * has a fixed bound, so a file that never reports its end still finishes.
 */
#include "player/fuzz/media_file_exercise.h"

namespace fuzzing {

namespace {

constexpr int kMaxFrames = 64;

// Stops at the first null frame, taken as the end or a failure.
void readFrames(CMediaFile& file, int count) {
    for (int i = 0; i < count; ++i) {
        MediaFramePtr frame = file.read_frame();
        if (!frame) break;
    }
}

}  // namespace

void exerciseMediaFile(CMediaFile& file) {
    int sec = 0, usec = 0;
    file.get_current_time(&sec, &usec);
    file.get_start_time(&sec, &usec);
    int endSec = 0, endUsec = 0;
    // The end time is taken before any frame is read and reused later for the seek to the end.
    file.get_end_time(&endSec, &endUsec);
    file.get_latest_time(&sec, &usec);
    file.get_current_time(&sec, &usec);
    readFrames(file, kMaxFrames);
    file.get_current_time(&sec, &usec);
    file.is_eof();
    file.get_error();
    for (int direction : {-2, -1, 0, 1, -1, -2}) {
        file.seek_key_frame(direction);
        readFrames(file, 2);
    }
    int startSec = 0, startUsec = 0;
    // A return of 0 from get_start_time is taken as success.
    if (file.get_start_time(&startSec, &startUsec) == 0 && file.is_seekable()) {
        file.seek(startSec, startUsec);
        readFrames(file, 4);
        file.seek(endSec, endUsec);
        readFrames(file, 4);
        // Past a picture read, and past a place no picture was read from.
        file.seek(startSec, startUsec);
        for (int i = 0; i < 4; ++i) {
            MediaFramePtr frame = file.read_frame();
            if (!frame || frame->type != kFrameVideo) continue;
            file.seek_after(frame->sec, frame->usec, frame->position);
            readFrames(file, 2);
            file.seek_after(frame->sec, frame->usec, frame->position + 1);
            readFrames(file, 2);
            break;
        }
    }
}

}  // namespace fuzzing
