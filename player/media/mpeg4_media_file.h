// The raw MPEG-4 media file: an elementary stream on its own (extensions "mp4" and "cmp"), cut
// into frames at start codes and timed at 33 ms per frame. Video only; not seekable. A stream
// whose first layer header the decoder refuses (a tool neither library decodes, no picture size)
// does not open ("Decoder failed!"); a file whose stream failed to read once stays failed.
#pragma once

#include <cstdio>
#include <memory>

#include "player/media/decode_picture.h"
#include "player/media/media_file.h"
#include "player/media/mpeg4_decoder.h"

// Start-code readers on a buffered file. On entry *length is the buffer's capacity; on success
// it is the number of bytes stored.
// The stream's leading header block: everything before the first picture.
bool m4v_read_header(FILE* file, uint8_t* buffer, int* length);
// The next unit: one picture, with the headers in front of it when it starts a sequence.
bool m4v_read_frame(FILE* file, uint8_t* buffer, int* length);

class CMpeg4MediaFile : public CStreamMediaFile {
public:
    static constexpr int kHeaderBufferSize = 128 * 1024;
    static constexpr int kFrameBufferSize = 256 * 1024;

    explicit CMpeg4MediaFile(CFrameAllocator& allocator) : CStreamMediaFile(allocator) {}
    ~CMpeg4MediaFile() override;

    bool open(const char* path) override;
    MediaFramePtr read_frame() override;
    bool is_eof() override { return false; }
    DecodedPictures decoded_pictures() override {
        std::lock_guard lock(mutex_);
        return order_.decoded();
    }

private:
    bool openFile(const char* path);
    struct FileClose {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, FileClose> file_;
    Mpeg4DecoderPtr decoder_;
    DisplayOrder order_;
    std::unique_ptr<uint8_t[]> buffer_;
    int framesRead_ = 0;
};
