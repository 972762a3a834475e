/*
 * Buffers binary reads from, or writes to, a file descriptor through one caller-supplied buffer,
 * and encodes 16, 32 and 64-bit integers in either byte order, doubles as big-endian bit patterns
 * and zero-terminated strings. attach must run first to set the mode. In reading mode
 * windowPosition_ is the position just past the last loaded byte; in writing mode it is the
 * position of the buffer's first byte. Write failures throw std::runtime_error; read failures look
 * like the end of the file.
 */
#include "player/media/binary_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

void throwFormattedError(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw std::runtime_error(text);
}

void CBinaryStream::attach(uint8_t* buffer, int capacity, bool writing, int descriptor) {
    buffer_ = buffer;
    capacity_ = capacity;
    writing_ = writing;
    descriptor_ = descriptor;
    cursor_ = buffer;
    // A writing window starts as all room, so write copies straight in; a reading window starts
    // empty, so the first read refills.
    limit_ = writing ? buffer + capacity : buffer;
    windowPosition_ = 0;
    atEnd_ = false;
    repositioned_ = false;
}

void CBinaryStream::refill() {
    if (atEnd_ || writing_) return;
    ssize_t n;
    do {
        n = ::read(descriptor_, buffer_, capacity_);
    } while (n < 0 && errno == EINTR);
    // Errors other than EINTR count as the end too; once atEnd_ is set no further read is tried
    // until a seek clears it.
    if (n <= 0) {
        atEnd_ = true;
        return;
    }
    windowPosition_ += n;
    cursor_ = buffer_;
    limit_ = buffer_ + n;
}

int CBinaryStream::read(void* destination, int n) {
    auto* out = static_cast<uint8_t*>(destination);
    int done = 0;
    while (done < n) {
        int available = static_cast<int>(limit_ - cursor_);
        if (available > 0) {
            int take = available < n - done ? available : n - done;
            std::memcpy(out + done, cursor_, take);
            cursor_ += take;
            done += take;
            continue;
        }
        if (atEnd_) break;
        // Large remainders go straight from the descriptor into the destination: the buffer
        // would only add a copy. The buffer stays empty, so the window invariants still hold.
        if (n - done >= capacity_) {
            ssize_t got;
            do {
                got = ::read(descriptor_, out + done, n - done);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) {
                atEnd_ = true;
                break;
            }
            windowPosition_ += got;
            cursor_ = limit_ = buffer_;
            done += static_cast<int>(got);
            continue;
        }
        refill();
        if (cursor_ >= limit_) break;
    }
    return done;
}

unsigned CBinaryStream::read_le16() {
    // Each byte is masked to 8 bits; bytes 01 02 03 04 give 0x04030201 from read_le32 and
    // 0x01020304 from read_be32.
    unsigned lo = get_byte() & 0xFF;
    unsigned hi = get_byte() & 0xFF;
    return lo | (hi << 8);
}

uint32_t CBinaryStream::read_le32() {
    uint32_t lo = read_le16();
    uint32_t hi = read_le16();
    return lo | (hi << 16);
}

uint64_t CBinaryStream::read_le64() {
    uint64_t lo = read_le32();
    uint64_t hi = read_le32();
    return lo | (hi << 32);
}

unsigned CBinaryStream::read_be16() {
    unsigned hi = get_byte() & 0xFF;
    unsigned lo = get_byte() & 0xFF;
    return (hi << 8) | lo;
}

uint32_t CBinaryStream::read_be32() {
    uint32_t hi = read_be16();
    uint32_t lo = read_be16();
    return (hi << 16) | lo;
}

uint64_t CBinaryStream::read_be64() {
    uint64_t hi = read_be32();
    uint64_t lo = read_be32();
    return (hi << 32) | lo;
}

double CBinaryStream::read_double() {
    uint64_t bits = read_be64();
    double x;
    // The 64 bits are read big-endian and reinterpreted as the double's bit pattern; write_double
    // is the exact mirror.
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

char* CBinaryStream::read_string(char* destination, int size) {
    int stored = 0;
    for (;;) {
        int c = get_byte();
        if (c <= 0) break;  // the terminating zero byte, or the end of the file
        // Bytes past size - 1 are still consumed up to the terminator, so the stream stays on the
        // next field while the stored text is cut short.
        if (stored < size - 1) destination[stored++] = static_cast<char>(c);
    }
    if (size > 0) destination[stored] = '\0';
    return destination;
}

void CBinaryStream::write(const void* source, int n) {
    const auto* in = static_cast<const uint8_t*>(source);
    while (n > 0) {
        int room = static_cast<int>(limit_ - cursor_);
        int take = room < n ? room : n;
        std::memcpy(cursor_, in, take);
        cursor_ += take;
        in += take;
        n -= take;
        if (cursor_ >= limit_) flush();
    }
}

void CBinaryStream::write_le16(unsigned v) {
    put_byte(v & 0xFF);
    put_byte((v >> 8) & 0xFF);
}

void CBinaryStream::write_le32(uint32_t v) {
    write_le16(v & 0xFFFF);
    write_le16(v >> 16);
}

void CBinaryStream::write_le64(uint64_t v) {
    write_le32(static_cast<uint32_t>(v));
    write_le32(static_cast<uint32_t>(v >> 32));
}

void CBinaryStream::write_be16(unsigned v) {
    put_byte((v >> 8) & 0xFF);
    put_byte(v & 0xFF);
}

void CBinaryStream::write_be32(uint32_t v) {
    write_be16(v >> 16);
    write_be16(v & 0xFFFF);
}

void CBinaryStream::write_be64(uint64_t v) {
    write_be32(static_cast<uint32_t>(v >> 32));
    write_be32(static_cast<uint32_t>(v));
}

void CBinaryStream::write_double(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    write_be64(bits);
}

void CBinaryStream::write_string(const char* s) {
    if (s) write(s, static_cast<int>(std::strlen(s)));
    // A null string still writes the zero byte, which reads back as an empty string; write_chars
    // writes no terminator.
    put_byte(0);
}

void CBinaryStream::write_chars(const char* s) {
    if (s) write(s, static_cast<int>(std::strlen(s)));
}

void CBinaryStream::flush() {
    const ssize_t count = cursor_ - buffer_;
    // A write may take part of the block (a signal, a nearly full disk); only a write that fails
    // or takes nothing is an error. The bytes not written then stay buffered at the front, so a
    // later flush writes them at the right place.
    ssize_t done = 0;
    while (done < count) {
        const ssize_t written = ::write(descriptor_, buffer_ + done, count - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that takes nothing is reported as a full disk.
            const int error = written == 0 ? ENOSPC : errno;
            std::memmove(buffer_, buffer_ + done, count - done);
            cursor_ = buffer_ + (count - done);
            // windowPosition_ moves only by the bytes written, so the unwritten ones keep their
            // file position at the buffer's front.
            windowPosition_ += done;
            throwFormattedError("Write failed (%s)", std::strerror(error));
        }
        done += written;
    }
    windowPosition_ += count;
    cursor_ = buffer_;
}

void CBinaryStream::commit() {
    flush();
    ::fsync(descriptor_);
    repositioned_ = false;
}

int64_t CBinaryStream::seek(int64_t offset, int origin) {
    // Only absolute (0) and relative (1) origins are accepted; a bad origin, a negative target or
    // an overflowing sum returns -22 and leaves the position unchanged.
    if (origin != 0 && origin != 1) return -22;
    if (writing_) {
        int64_t target = offset;
        if (origin == 1) {
            // The writing position is the buffer's position plus the bytes in it, e.g. a buffer at
            // 4096 holding 10 bytes gives 4106; offset 0 only reports it.
            int64_t current = windowPosition_ + (cursor_ - buffer_);
            if (offset == 0) return current;
            if (__builtin_add_overflow(current, offset, &target)) return -22;
        }
        if (target < 0) return -22;
        // Inside the buffer the cursor just moves; once a seek has moved the descriptor, every
        // later moving seek flushes and moves it too until commit.
        if (!repositioned_ && target - windowPosition_ >= 0 &&
            target - windowPosition_ < capacity_) {
            cursor_ = buffer_ + (target - windowPosition_);
            return target;
        }
        flush();
        repositioned_ = true;
        cursor_ = buffer_;
        ::lseek(descriptor_, target, SEEK_SET);
        windowPosition_ = target;
        return target;
    }

    int64_t loaded = limit_ - buffer_;
    int64_t target = offset;
    if (origin == 1) {
        // The reading position is the window's end minus the unread bytes, e.g. 100 - 70 = 30.
        int64_t current = windowPosition_ - (limit_ - cursor_);
        if (offset == 0) return current;
        if (__builtin_add_overflow(current, offset, &target)) return -22;
    }
    if (target < 0) return -22;
    int64_t inWindow = target - (windowPosition_ - loaded);
    // A target up to the loaded end stays in the buffer, e.g. with 100 bytes loaded from 0,
    // seeking to 50 puts the cursor at buffer + 50.
    if (inWindow >= 0 && inWindow <= loaded) {
        cursor_ = buffer_ + inWindow;
        atEnd_ = false;
        return target;
    }
    cursor_ = limit_ = buffer_;
    ::lseek(descriptor_, target, SEEK_SET);
    struct stat st {};
    // A target exactly at the file's size is marked as the end, so the next read returns without
    // calling read.
    atEnd_ = ::fstat(descriptor_, &st) == 0 && target == st.st_size;
    windowPosition_ = target;
    return target;
}
