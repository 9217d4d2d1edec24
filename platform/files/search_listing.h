#pragma once
// What a directory search (find.cpp) and a listing by kind
// (folder_listing.cpp) share: how a host folder is read and what its
// failure is called, and the order the entries come in.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/text.h"
#include "platform/core/wintypes.h"
#include "platform/files/hostfile.h"

namespace winsys {

// Opens the host folder and reads its names into `names` (`dir` stays open
// for looks at its entries). On failure, false and the code a search fails
// with: 3 for a folder that is not there, 267 for a file.
bool readSearchedFolder(const std::string& host, UniqueFd* dir, std::vector<FolderEntry>* names, win::DWORD* error);

// The positions of `count` names (nameAt(i) for i below `count`) in the
// order a search lists them: without regard to case, then as bytes, so that
// names differing only in case keep one order. The first eight bytes of a
// name in plain ASCII, upper-cased and read as a number, decide most
// comparisons without a look at the names themselves.
template <class NameAt>
std::vector<std::uint32_t> searchOrder(std::size_t count, NameAt&& nameAt) {
    struct Key {
        std::uint64_t head = 0; // the upper-cased first bytes, the first most significant; 0 past the name's end
        bool plainHead = true;  // those bytes are all ASCII: `head` orders as compareNoCase does
        std::uint32_t index = 0;
    };
    std::vector<Key> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
        Key& k = keys[i];
        k.index = static_cast<std::uint32_t>(i);
        const std::string& name = nameAt(i);
        const std::size_t n = std::min<std::size_t>(name.size(), 8);
        for (std::size_t b = 0; b < n; ++b) {
            const auto c = static_cast<unsigned char>(name[b]);
            if (c >= 0x80) {
                k.plainHead = false;
                break;
            }
            k.head |= std::uint64_t{c >= 'a' && c <= 'z' ? c - 32u : c} << (56 - 8 * b);
        }
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.plainHead && b.plainHead && a.head != b.head) return a.head < b.head;
        const std::string& x = nameAt(a.index);
        const std::string& y = nameAt(b.index);
        const int c = compareNoCase(x, y);
        return c != 0 ? c < 0 : x < y;
    });
    std::vector<std::uint32_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = keys[i].index;
    return order;
}

} // namespace winsys
