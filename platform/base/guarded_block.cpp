/*
 * Puts each block at the end of its own anonymous mapping, so the byte after the block is the
 * first byte of a page set to PROT_NONE. freeGuarded works out the mapping's start and length
 * again from the block pointer and the size, so it must be given the size the block was allocated
 * with.
 */
#include "platform/base/guarded_block.h"

#include <sys/mman.h>
#include <unistd.h>

namespace nvr {
namespace {

size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// Pages holding the block itself (the guard page comes after them).
size_t blockPages(size_t size) { return (size + pageSize() - 1) / pageSize(); }

}  // namespace

uint8_t* allocateGuarded(size_t size) {
    if (size == 0) size = 1;
    const size_t page = pageSize();
    const size_t pages = blockPages(size);
    // Makes sure (pages + 1) * page cannot overflow size_t; an oversize request returns null
    // instead.
    if (pages > SIZE_MAX / page - 1) return nullptr;
    const size_t length = (pages + 1) * page;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    auto* bytes = static_cast<uint8_t*>(base);
    if (mprotect(bytes + pages * page, page, PROT_NONE) != 0) {
        munmap(base, length);
        return nullptr;
    }
    // With 4096-byte pages and size 100: one block page, an 8192-byte mapping, and the block
    // starting at base + 3996.
    return bytes + pages * page - size;
}

void freeGuarded(uint8_t* block, size_t size) {
    if (!block) return;
    if (size == 0) size = 1;
    const size_t page = pageSize();
    const size_t pages = blockPages(size);
    munmap(block + size - pages * page, (pages + 1) * page);
}

}  // namespace nvr
