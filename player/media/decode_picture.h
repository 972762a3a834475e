// Decodes one video payload into a new frame of the media's picture size, the way every video
// media file does: sequence headers in front of the picture are consumed first, then one
// picture is decoded straight into the frame.
#pragma once

#include "player/media/media_file.h"
#include "player/media/mpeg4_decoder.h"

// Null when the payload holds no picture, the picture fails to decode, or its size differs
// from width x height.
MediaFramePtr decodePicture(mpeg4_decoder* decoder, CFrameAllocator& allocator,
                            const uint8_t* payload, int size, int width, int height);
