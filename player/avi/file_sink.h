// FileSink: the bytes of one file written from start to end, with earlier bytes rewritten in
// place (sizes and headers known only later).
//
// Bytes are gathered in block-aligned buffers, and a thread of the sink writes each full
// buffer while the caller fills the next, so making the data and writing it overlap. On a file
// system that takes direct I/O the buffers go to the disk without passing the page cache: a
// large file is then not copied once more by the kernel, and the final sync has little left to
// wait for. Where direct I/O is refused (when the descriptor is set up or at a write) the same
// buffers go through the page cache, and the written data is handed to the disk in steps.
//
// Contract: one calling thread. Every failure is sticky (ok() false, error() tells why).
// finish() writes what is left, syncs and closes the file; stop() (and the destructor) waits
// for the writes under way and closes it without a sync.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/unique_fd.h"

namespace nvr::avi {

class FileSink {
public:
    // One buffer: a multiple of the largest block size direct I/O asks for.
    static constexpr size_t kBufferBytes = size_t(8) << 20;
    static constexpr size_t kAlignment = 4096;
    // Buffers in rotation: one filled by the caller, the others written or waiting.
    static constexpr int kBuffers = 3;

    FileSink() = default;
    ~FileSink() { stop(); }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Takes an open, empty, writable descriptor positioned at its start.
    void attach(UniqueFd fd);
    bool valid() const { return fd_.valid(); }
    bool ok();
    std::string error();
    // The failure was memory that could not be had (the write buffers, the writing thread).
    bool outOfMemory() const { return outOfMemory_; }
    // Bytes appended so far (written or still in a buffer).
    uint64_t size() const { return bufferStart_ + used_; }

    bool append(const void* bytes, size_t n);
    // Rewrites bytes already appended (offset + n <= size()).
    bool patch(uint64_t offset, const void* bytes, size_t n);
    // Writes every byte left and syncs the file; the descriptor is then closed.
    bool finish();
    // Waits for the writes under way and closes the descriptor; nothing more is written.
    void stop();

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    struct Job {
        int buffer;
        size_t bytes;
    };

    bool fail(const std::string& why);
    bool submit();  // hands the current buffer to the writing thread
    bool drain();   // waits until every handed buffer is written
    void writerLoop();
    bool writeAll(const uint8_t* bytes, size_t n);
    bool setDirect(bool on);
    void startWriteback(uint64_t writtenTo);

    UniqueFd fd_;
    std::vector<std::unique_ptr<uint8_t, Free>> buffers_;
    int current_ = 0;           // the buffer being filled
    size_t used_ = 0;           // bytes in it
    uint64_t bufferStart_ = 0;  // file offset of its first byte

    std::mutex mutex_;  // guards what follows, shared with the writing thread
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<int> free_;  // buffers ready to be filled
    bool busy_ = false;      // the writing thread holds a job
    bool quit_ = false;
    std::string error_;
    std::thread writer_;

    bool outOfMemory_ = false;  // the caller's

    // The writing thread's own state (the caller reads it only after drain()).
    bool direct_ = false;
    uint64_t written_ = 0;
    uint64_t writebackFrom_ = 0;
};

}  // namespace nvr::avi
