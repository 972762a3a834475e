// CBinaryStream: the buffered byte stream under the KV3 container reader and the WAV file. It
// works on a descriptor and a buffer that its owner opened and supplies (it owns neither), reads
// and writes little- and big-endian integers, doubles and zero-terminated strings, and keeps a
// 64-bit file position.
//
// Read mode: a failed or empty refill sets the at-end flag; get_byte then returns -1 and read()
// a short count. A seek back into the loaded window costs no system call. Write mode: a seek back
// inside the unflushed buffer (to patch a size field) only moves the cursor. A write the system
// refuses (a full disk) throws std::runtime_error("Write failed (...)"); the bytes not written
// stay buffered.
//
// Contract: one owner, one thread at a time.
#pragma once

#include <cstdint>

// Formats a message of at most 2048 characters and throws it as std::runtime_error.
[[noreturn]] void throwFormattedError(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

class CBinaryStream {
public:
    CBinaryStream() = default;
    CBinaryStream(const CBinaryStream&) = delete;
    CBinaryStream& operator=(const CBinaryStream&) = delete;

    void attach(uint8_t* buffer, int capacity, bool writing, int descriptor);

    int get_byte() {
        if (cursor_ >= limit_) {
            refill();
            if (cursor_ >= limit_) return -1;
        }
        return *cursor_++;
    }
    int read(void* destination, int n);
    unsigned read_le16();
    uint32_t read_le32();
    uint64_t read_le64();
    unsigned read_be16();
    uint32_t read_be32();
    uint64_t read_be64();
    double read_double();
    char* read_string(char* destination, int size);

    void put_byte(int b) {
        if (cursor_ >= limit_) flush();  // a full block that a failed flush left behind
        *cursor_++ = static_cast<uint8_t>(b);
        if (cursor_ >= limit_) flush();
    }
    void write(const void* source, int n);
    void write_le16(unsigned v);
    void write_le32(uint32_t v);
    void write_le64(uint64_t v);
    void write_be16(unsigned v);
    void write_be32(uint32_t v);
    void write_be64(uint64_t v);
    void write_double(double x);
    void write_string(const char* s);
    void write_chars(const char* s);
    void flush();
    void commit();

    // origin 0: from the start of the file; 1: from the current offset. Returns the new offset,
    // or -22 for any other origin or a negative target.
    int64_t seek(int64_t offset, int origin);
    int64_t tell() { return seek(0, 1); }
    bool at_end() const { return atEnd_; }

private:
    void refill();

    uint8_t* buffer_ = nullptr;
    int capacity_ = 0;
    uint8_t* cursor_ = nullptr;
    uint8_t* limit_ = nullptr;
    int descriptor_ = -1;
    int64_t windowPosition_ = 0;
    bool atEnd_ = false;
    bool repositioned_ = false;
    bool writing_ = false;
};
