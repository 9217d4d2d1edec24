#pragma once
// KeyedQueue: texts in the order they were queued, each held once without
// regard to case. A text is found through a hash of its folded form, made
// as the text is read, in a table of its own indexes (no allocation per
// text), so a queue of many folders or extensions (a stranger's profile may
// hold tens of thousands) fills in linear time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorlix {

class KeyedQueue {
public:
    // Appends `text` unless a text equal to it without regard to case is held.
    bool add(const std::string& text);
    bool holds(std::string_view text) const;
    void clear();

    const std::vector<std::string>& items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    bool holds(std::string_view text, std::uint64_t hash) const;
    void place(std::size_t index);

    std::vector<std::string> items_;
    std::vector<std::uint64_t> hashes_; // of items_
    // Open addressing: 1 + an index into items_, 0 for a free slot; a power
    // of two in size, at most half full.
    std::vector<std::uint32_t> slots_;
};

} // namespace sorlix
