#pragma once
// The store's small blocks (keys, their long names, short arrays of values
// and subkeys) in slabs of one block size each. A slab block has no header
// and is rounded to eight bytes, where malloc adds eight bytes to each block
// and rounds to sixteen; a hive holds hundreds of thousands of such blocks.
// A slab whose last block is released goes back to the system at once (but
// for one kept of each block size), so the memory of a dropped tree is given
// back as its blocks are.
//
// Any thread may allocate and release; a lock guards the slabs.

#include <cstddef>

namespace winsys::reg::small {

// `size` bytes aligned for any of the store's fields; blocks above the
// slabs' largest size come from operator new.
void* allocate(std::size_t size);
// A block from allocate(), or null.
void release(void* block) noexcept;
// The memory the slabs take now. They are mapped apart from the heap, so
// that malloc's own figures leave them out.
std::size_t slabBytes();

} // namespace winsys::reg::small
