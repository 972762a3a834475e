// Memory whose last byte is followed by an inaccessible page, for handing to code the sanitizers
// cannot see (a library that is not instrumented): a write or read past the end faults at once,
// at the instruction that made it. Each block is a mapping of its own, so it is meant for tests
// and fuzz targets, not for memory allocated at a frame rate in a normal build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nvr {

// A block of size bytes (size 0 gives a one-byte block) that ends where an inaccessible page
// starts; null when the mapping fails. Its start is aligned only as far as size allows.
uint8_t* allocateGuarded(size_t size);
// Frees a block from allocateGuarded, given the same size; null is ignored.
void freeGuarded(uint8_t* block, size_t size);

// RAII owner of one guarded block.
class GuardedBlock {
public:
    explicit GuardedBlock(size_t size) : size_(size), data_(allocateGuarded(size)) {}
    ~GuardedBlock() { freeGuarded(data_, size_); }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    uint8_t* data_;
};

}  // namespace nvr
