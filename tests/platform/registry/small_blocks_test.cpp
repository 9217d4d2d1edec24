#include "platform/registry/small_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace small = winsys::reg::small;

namespace {

struct Block {
    unsigned char* bytes;
    std::size_t size;
    unsigned char mark;
};

Block make(std::size_t size, unsigned char mark) {
    auto* bytes = static_cast<unsigned char*>(small::allocate(size));
    std::memset(bytes, mark, size);
    return {bytes, size, mark};
}

bool intact(const Block& b) {
    for (std::size_t i = 0; i < b.size; ++i)
        if (b.bytes[i] != b.mark) return false;
    return true;
}

} // namespace

// Blocks of every size, from one byte to past the slabs' largest, are
// aligned and keep their bytes while blocks around them are released and
// their room handed out again.
TEST(SmallBlocks, BlocksKeepTheirBytesWhileOthersComeAndGo) {
    std::vector<Block> blocks;
    for (int round = 0; round < 3000; ++round)
        for (std::size_t size : {1, 7, 8, 9, 16, 38, 48, 72, 120, 128, 129, 400})
            blocks.push_back(make(size, static_cast<unsigned char>(blocks.size())));
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
        small::release(blocks[i].bytes);
        blocks[i] = make(blocks[i].size, static_cast<unsigned char>(0xA5 ^ i));
    }
    for (const Block& b : blocks) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.bytes) % 8, 0u);
        ASSERT_TRUE(intact(b)) << b.size;
    }
    for (const Block& b : blocks) small::release(b.bytes);
    small::release(nullptr);
}

// Once every block of a slab is released the slab goes back to the system,
// but for one kept of each size: a tree read and dropped leaves no more.
TEST(SmallBlocks, ReleasingEveryBlockGivesTheSlabsBack) {
    const std::size_t before = small::slabBytes();
    {
        std::vector<void*> blocks;
        for (int i = 0; i < 100000; ++i) blocks.push_back(small::allocate(i % 2 ? 72 : 40));
        for (void* b : blocks) small::release(b);
    }
    EXPECT_LE(small::slabBytes(), before + 2 * (64u << 10));
}
