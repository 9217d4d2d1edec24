#include "app/enumerators/keyedqueue.h"

#include "platform/core/text.h"

namespace sorlix {

// hashNoCase hashes alike the texts that equalsNoCase finds equal, the
// comparison the system's names use.
bool KeyedQueue::add(const std::string& text) {
    const std::uint64_t hash = winsys::hashNoCase(text);
    if (holds(text, hash)) return false;
    byHash_.emplace(hash, items_.size());
    items_.push_back(text);
    return true;
}

bool KeyedQueue::holds(std::string_view text) const { return holds(text, winsys::hashNoCase(text)); }

bool KeyedQueue::holds(std::string_view text, std::uint64_t hash) const {
    const auto [first, last] = byHash_.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (winsys::equalsNoCase(items_[it->second], text)) return true;
    return false;
}

void KeyedQueue::clear() {
    items_.clear();
    byHash_.clear();
}

} // namespace sorlix
