#include "player/avi/file_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace nvr::avi {

namespace {

// Page-cache writing: written data is handed to the disk in steps of this size while the
// writing goes on, so the sync at the end waits for the last step only.
constexpr uint64_t kWritebackStep = uint64_t(32) << 20;

std::string failure(const char* what, int error) {
    return std::string(what) + " failed (" + std::strerror(error) + ")";
}

}  // namespace

void FileSink::attach(UniqueFd fd) {
    stop();
    fd_ = std::move(fd);
    used_ = 0;
    bufferStart_ = 0;
    current_ = 0;
    written_ = 0;
    writebackFrom_ = 0;
    direct_ = false;
    jobs_.clear();
    free_.clear();
    error_.clear();
    outOfMemory_ = false;
    quit_ = false;
    busy_ = false;
    if (!fd_.valid()) return;
    buffers_.clear();
    for (int i = 0; i < kBuffers; ++i) {
        buffers_.emplace_back(static_cast<uint8_t*>(std::aligned_alloc(kAlignment, kBufferBytes)));
        if (!buffers_.back()) {
            outOfMemory_ = true;
            fail("no memory for the write buffers");
            return;
        }
        if (i > 0) free_.push_back(i);
    }
    direct_ = setDirect(true);
    try {
        writer_ = std::thread([this] { writerLoop(); });
    } catch (const std::system_error& e) {
        // Under an address-space limit this is the thread's stack that cannot be mapped.
        outOfMemory_ = true;
        fail(std::string("no thread to write with (") + e.what() + ")");
    }
}

bool FileSink::ok() {
    std::lock_guard lock(mutex_);
    return error_.empty();
}

std::string FileSink::error() {
    std::lock_guard lock(mutex_);
    return error_;
}

bool FileSink::fail(const std::string& why) {
    std::lock_guard lock(mutex_);
    if (error_.empty()) error_ = why;
    return false;
}

bool FileSink::setDirect(bool on) {
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0) return false;
    const int wanted = on ? (flags | O_DIRECT) : (flags & ~O_DIRECT);
    return wanted == flags || ::fcntl(fd_.get(), F_SETFL, wanted) == 0;
}

bool FileSink::append(const void* bytes, size_t n) {
    if (!fd_.valid()) return fail("no file to write");
    if (!ok() || !writer_.joinable()) return false;
    const auto* b = static_cast<const uint8_t*>(bytes);
    while (n > 0) {
        const size_t part = std::min(n, kBufferBytes - used_);
        std::memcpy(buffers_[size_t(current_)].get() + used_, b, part);
        used_ += part;
        b += part;
        n -= part;
        if (used_ == kBufferBytes && !submit()) return false;
    }
    return true;
}

bool FileSink::submit() {
    std::unique_lock lock(mutex_);
    jobs_.push_back({current_, used_});
    wake_.notify_all();
    wake_.wait(lock, [this] { return !free_.empty() || !error_.empty(); });
    if (!error_.empty()) return false;
    current_ = free_.back();
    free_.pop_back();
    bufferStart_ += used_;
    used_ = 0;
    return true;
}

bool FileSink::drain() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return (jobs_.empty() && !busy_) || !error_.empty(); });
    return error_.empty();
}

void FileSink::writerLoop() {
    for (;;) {
        Job job{};
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !jobs_.empty() || quit_; });
            if (jobs_.empty()) return;
            job = jobs_.front();
            jobs_.pop_front();
            busy_ = true;
        }
        // After a failure nothing more is written; the buffers only go back.
        const bool write = ok() && writeAll(buffers_[size_t(job.buffer)].get(), job.bytes);
        if (write) {
            written_ += job.bytes;
            if (!direct_) startWriteback(written_);
        }
        std::lock_guard lock(mutex_);
        free_.push_back(job.buffer);
        busy_ = false;
        wake_.notify_all();
    }
}

bool FileSink::writeAll(const uint8_t* bytes, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd_.get(), bytes + done, n - done);
        const int error = errno;
        if (w < 0 && error == EINTR) continue;
        if (w < 0 && error == EINVAL && direct_ && done % kAlignment == 0) {
            // Direct I/O accepted when the descriptor was set up but not for this write: the
            // rest goes through the page cache.
            if (!setDirect(false)) return fail(failure("write", error));
            direct_ = false;
            continue;
        }
        if (w == 0) return fail("write failed (nothing written)");
        if (w < 0) return fail(failure("write", error));
        done += size_t(w);
        // A short direct write leaves the next one unaligned: go on through the page cache.
        if (direct_ && done < n && done % kAlignment != 0) {
            if (!setDirect(false)) return fail(failure("write", errno));
            direct_ = false;
        }
    }
    return true;
}

void FileSink::startWriteback(uint64_t writtenTo) {
    // Only a start: the call does not wait, and its failure changes nothing (the final sync
    // reports any error).
    if (writtenTo - writebackFrom_ < kWritebackStep) return;
    ::sync_file_range(fd_.get(), off64_t(writebackFrom_), off64_t(writtenTo - writebackFrom_),
                      SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = writtenTo;
}

bool FileSink::patch(uint64_t offset, const void* bytes, size_t n) {
    if (!fd_.valid()) return fail("no file to write");
    if (!ok()) return false;
    if (offset > size() || n > size() - offset) return fail("a patch past the written bytes");
    const auto* b = static_cast<const uint8_t*>(bytes);
    // The part still in the buffer being filled is changed there.
    if (offset + n > bufferStart_) {
        const uint64_t from = std::max(offset, bufferStart_);
        std::memcpy(buffers_[size_t(current_)].get() + (from - bufferStart_), b + (from - offset),
                    size_t(offset + n - from));
        n = size_t(from - offset);
    }
    if (n == 0) return true;
    // The part handed on: once it is written, a few bytes rewritten through the page cache.
    if (!drain()) return false;
    if (direct_ && !setDirect(false)) return fail(failure("write", errno));
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd_.get(), b + done, n - done, off_t(offset + done));
        const int error = errno;
        if (w < 0 && error == EINTR) continue;
        if (w == 0) return fail("write failed (nothing written)");
        if (w < 0) return fail(failure("write", error));
        done += size_t(w);
    }
    if (direct_ && !setDirect(true)) direct_ = false;
    return true;
}

bool FileSink::finish() {
    if (!fd_.valid()) return fail("no file to write");
    if (!ok() || !drain()) {
        stop();
        return false;
    }
    // The last buffer is seldom a whole number of blocks: it goes through the page cache.
    if (direct_ && !setDirect(false)) {
        fail(failure("write", errno));
    } else {
        direct_ = false;
        if (writeAll(buffers_[size_t(current_)].get(), used_)) {
            bufferStart_ += used_;
            used_ = 0;
            if (::fsync(fd_.get()) != 0 && errno != EINVAL) fail(failure("sync", errno));
        }
    }
    stop();
    return ok();
}

void FileSink::stop() {
    if (writer_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        writer_.join();
    }
    fd_.reset();
    buffers_.clear();
}

}  // namespace nvr::avi
