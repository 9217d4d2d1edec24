#pragma once
// Many short texts kept without an allocation each: they are copied into
// blocks that never move, each block twice the last from 256 bytes up to
// 64 KB; a text longer than half the next block has a block of its own,
// and the open block stays open for the texts after it.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace winsys {

class TextBlocks {
public:
    // A copy of `s` that stays where it is while the blocks live; null for
    // an empty text.
    const char* keep(std::string_view s) {
        if (s.empty()) return nullptr;
        if (s.size() > left_) {
            const std::size_t next = std::min<std::size_t>(std::max<std::size_t>(last_ * 2, 256), 64 * 1024);
            if (s.size() > next / 2) {
                blocks_.push_back(std::make_unique_for_overwrite<char[]>(s.size()));
                std::memcpy(blocks_.back().get(), s.data(), s.size());
                return blocks_.back().get();
            }
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(next));
            last_ = next;
            at_ = blocks_.back().get();
            left_ = next;
        }
        char* kept = at_;
        std::memcpy(kept, s.data(), s.size());
        at_ += s.size();
        left_ -= s.size();
        return kept;
    }

    // Lets every text go.
    void clear() { *this = TextBlocks(); }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* at_ = nullptr;
    std::size_t left_ = 0;
    std::size_t last_ = 0;
};

} // namespace winsys
