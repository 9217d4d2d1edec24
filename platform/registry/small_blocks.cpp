#include "platform/registry/small_blocks.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <unordered_set>

namespace winsys::reg::small {

// Under AddressSanitizer each block stays a heap block of its own, so that
// a use of a released key is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define SMALL_BLOCKS_ON_THE_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SMALL_BLOCKS_ON_THE_HEAP 1
#endif
#endif

#if defined(SMALL_BLOCKS_ON_THE_HEAP)

void* allocate(std::size_t size) { return ::operator new(size); }
void release(void* block) noexcept { ::operator delete(block); }
std::size_t slabBytes() { return 0; }

#else

namespace {

constexpr std::size_t kSlabSize = std::size_t{1} << 16; // slabs are aligned to their size
constexpr std::size_t kGrain = 8;
constexpr std::size_t kLargest = 128;
constexpr std::size_t kClasses = kLargest / kGrain;

// The head of a slab; its blocks follow it.
struct Slab {
    Slab* prev = nullptr; // in the list of its size's slabs with room
    Slab* next = nullptr;
    void* released = nullptr; // blocks given back, linked through their first word
    std::uint32_t blockSize = 0;
    std::uint32_t live = 0;     // blocks handed out
    std::uint32_t untouched = 0; // offset of the first block never handed out

    bool full() const { return !released && untouched + blockSize > kSlabSize; }
};

constexpr std::size_t kFirstBlock = (sizeof(Slab) + kGrain - 1) / kGrain * kGrain;

struct Slabs {
    std::mutex lock;
    Slab* withRoom[kClasses] = {}; // by block size / kGrain - 1
    // One emptied slab of each size is kept for the next blocks of that
    // size, so that a key made and dropped again and again does not map
    // and unmap a slab each time: at most kClasses slabs, 1 MB.
    Slab* spare[kClasses] = {};
    // Where the slabs are, to tell their blocks from operator new's.
    std::unordered_set<std::uintptr_t> bases;

    void unlink(Slab* s, std::size_t c) {
        (s->prev ? s->prev->next : withRoom[c]) = s->next;
        if (s->next) s->next->prev = s->prev;
        s->prev = s->next = nullptr;
    }
    void pushFront(Slab* s, std::size_t c) {
        s->next = withRoom[c];
        if (s->next) s->next->prev = s;
        withRoom[c] = s;
    }
};

// Slabs are mapped apart from the heap: carved out of it, each would need
// an aligned stretch and leave the big blocks freed around it stranded,
// so that a hive's large values, once freed, still took room.
void* mapSlab() {
    // Twice the size, to cut an aligned slab out of it.
    void* mapped = ::mmap(nullptr, 2 * kSlabSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t slab = (start + kSlabSize - 1) & ~(kSlabSize - 1);
    if (slab > start) ::munmap(mapped, slab - start);
    if (slab + kSlabSize < start + 2 * kSlabSize)
        ::munmap(reinterpret_cast<void*>(slab + kSlabSize), start + 2 * kSlabSize - slab - kSlabSize);
    return reinterpret_cast<void*>(slab);
}

Slabs& slabs() {
    // Never destroyed: blocks may be released while static objects go.
    static Slabs* const all = new Slabs;
    return *all;
}

} // namespace

void* allocate(std::size_t size) {
    if (size == 0 || size > kLargest) return ::operator new(size);
    const std::size_t c = (size + kGrain - 1) / kGrain - 1;
    Slabs& all = slabs();
    const std::lock_guard<std::mutex> hold(all.lock);
    Slab* s = all.withRoom[c];
    if (!s) {
        if (all.spare[c]) {
            s = ::new (all.spare[c]) Slab;
            all.spare[c] = nullptr;
        } else {
            void* memory = mapSlab();
            all.bases.insert(reinterpret_cast<std::uintptr_t>(memory));
            s = ::new (memory) Slab;
        }
        s->blockSize = static_cast<std::uint32_t>((c + 1) * kGrain);
        s->untouched = kFirstBlock;
        all.pushFront(s, c);
    }
    void* block;
    if (s->released) {
        block = s->released;
        s->released = *static_cast<void**>(block);
    } else {
        block = reinterpret_cast<char*>(s) + s->untouched;
        s->untouched += s->blockSize;
    }
    ++s->live;
    if (s->full()) all.unlink(s, c);
    return block;
}

void release(void* block) noexcept {
    if (!block) return;
    const auto base = reinterpret_cast<std::uintptr_t>(block) & ~(kSlabSize - 1);
    Slabs& all = slabs();
    {
        const std::lock_guard<std::mutex> hold(all.lock);
        if (all.bases.count(base)) {
            auto* s = reinterpret_cast<Slab*>(base);
            const std::size_t c = s->blockSize / kGrain - 1;
            const bool wasFull = s->full();
            *static_cast<void**>(block) = s->released;
            s->released = block;
            if (--s->live == 0) {
                if (!wasFull) all.unlink(s, c);
                if (!all.spare[c]) {
                    all.spare[c] = s;
                } else {
                    all.bases.erase(base);
                    s->~Slab();
                    ::munmap(s, kSlabSize);
                }
            } else if (wasFull) {
                all.pushFront(s, c);
            }
            return;
        }
    }
    ::operator delete(block);
}

std::size_t slabBytes() {
    Slabs& all = slabs();
    const std::lock_guard<std::mutex> hold(all.lock);
    return all.bases.size() * kSlabSize;
}

#endif

} // namespace winsys::reg::small
