#include "platform/registry/small_blocks.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

namespace winsys::reg::small {

// Under AddressSanitizer each block stays a heap block of its own, so that
// a use of a released key is still caught.
#if defined(__SANITIZE_ADDRESS__)

void* allocate(std::size_t size) { return ::operator new(size); }
void release(void* block) noexcept { ::operator delete(block); }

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
        void* memory = std::aligned_alloc(kSlabSize, kSlabSize);
        if (!memory) throw std::bad_alloc();
        all.bases.insert(reinterpret_cast<std::uintptr_t>(memory));
        s = ::new (memory) Slab;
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
                all.bases.erase(base);
                s->~Slab();
                std::free(s);
            } else if (wasFull) {
                all.pushFront(s, c);
            }
            return;
        }
    }
    ::operator delete(block);
}

#endif

} // namespace winsys::reg::small
