/*
 * Implements KeyedQueue's case-insensitive de-duplication. Texts and their hashes are appended
 * side by side, and an open-addressing table of 1-based indexes with linear probing finds them.
 */
#include "app/enumerators/keyedqueue.h"

#include "platform/core/text.h"

namespace sorlix {

// hashNoCase hashes alike the texts that equalsNoCase finds equal, the
// comparison the system's names use.
bool KeyedQueue::add(const std::string& text) {
    const std::uint64_t hash = winsys::hashNoCase(text);
    if (holds(text, hash)) return false;
    items_.push_back(text);
    hashes_.push_back(hash);
    // The first add finds no table and makes 16 slots. The ninth gives 9 × 2 = 18 > 16, so the
    // table grows to 32 slots and all nine texts are placed again.
    if (items_.size() * 2 > slots_.size()) {
        slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, 0);
        for (std::size_t i = 0; i < items_.size(); ++i) place(i);
    } else {
        place(items_.size() - 1);
    }
    return true;
}

void KeyedQueue::place(std::size_t index) {
    const std::size_t mask = slots_.size() - 1;
    // Sizes are powers of two, so the mask picks the start slot. Probing wraps at the end and
    // always finds a free slot, because the table is at most half full.
    std::size_t at = hashes_[index] & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<std::uint32_t>(index + 1);
}

bool KeyedQueue::holds(std::string_view text) const { return holds(text, winsys::hashNoCase(text)); }

bool KeyedQueue::holds(std::string_view text, std::uint64_t hash) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
        const std::size_t i = slots_[at] - 1;
        // Comparing stored hashes first skips the text comparison for most collisions.
        if (hashes_[i] == hash && winsys::equalsNoCase(items_[i], text)) return true;
    }
    return false;
}

void KeyedQueue::clear() {
    items_.clear();
    hashes_.clear();
    slots_.clear();
}

} // namespace sorlix
