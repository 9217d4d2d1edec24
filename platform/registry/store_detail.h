#pragma once
// Helpers shared by the store's source files (store_views.cpp, store_ops.cpp).
// Internal to the store.

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/registry/store.h"

namespace winsys::reg::detail {

inline Error notFound() { return Error{win::ERROR_FILE_NOT_FOUND, "the key or value does not exist"}; }
inline Error accessDenied() { return Error{win::ERROR_ACCESS_DENIED, "access denied"}; }
inline Error noMoreItems() { return Error{win::ERROR_NO_MORE_ITEMS, "no more items"}; }
inline Error keyDeleted() { return Error{win::ERROR_KEY_DELETED, "the key was deleted"}; }

inline constexpr std::string_view kWow64Node = "Wow6432Node";

// A subkey path may end with a backslash but not start with one.
inline bool startsWithBackslash(std::string_view path) { return !path.empty() && path.front() == '\\'; }
inline Error badPath() { return Error{win::ERROR_BAD_PATHNAME, "a key path may not start with a backslash"}; }

// The names of a subkey path, one at a time, read in place: a path is
// opened thousands of times in a listing, and a list of its names would be
// made and freed each time. Empty names (doubled or trailing backslashes)
// are passed over.
class PathNames {
public:
    explicit PathNames(std::string_view path) : rest_(path) { skipSeparators(); }
    bool done() const { return rest_.empty(); }
    // The next name; only while !done().
    std::string_view next() {
        const std::size_t end = std::min(rest_.find('\\'), rest_.size());
        const std::string_view name = rest_.substr(0, end);
        rest_.remove_prefix(end);
        skipSeparators();
        return name;
    }
    // The names not read yet, as a path.
    std::string_view rest() const { return rest_; }

private:
    void skipSeparators() {
        while (!rest_.empty() && rest_.front() == '\\') rest_.remove_prefix(1);
    }
    std::string_view rest_;
};

// The path from a hive's root of a path below HKCR.
inline std::string classesKeyPath(std::string_view below) {
    constexpr std::string_view kClasses = "Software\\Classes";
    std::string path;
    path.reserve(kClasses.size() + 1 + below.size());
    path.append(kClasses);
    if (!below.empty()) path.append(1, '\\').append(below);
    return path;
}

// The node when its key still exists, else none.
inline Node live(const Node& n) { return n && !n.key->deleted() ? n : Node{}; }

} // namespace winsys::reg::detail
