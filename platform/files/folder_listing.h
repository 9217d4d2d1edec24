#pragma once
// A folder's entries by name and kind: what a search of "folder\*" lists,
// in the same order, for callers that only tell files from folders and
// links. Each entry's kind comes from the listing itself; only a link, or
// an entry whose kind the file system does not give, is looked at. So a
// listing of n entries costs one read of the folder, not n looks.

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace winsys {

struct KindEntry {
    std::string name;
    bool folder = false; // a folder, or a link that leads to one
    bool link = false;   // a symbolic link, whatever it points at
};

// The entries of the Windows folder (with or without a trailing "\"),
// without "." and "..", sorted as a search sorts them. Fails as a search of
// the folder's "*" fails when the folder cannot be listed.
Result<std::vector<KindEntry>> listFolderKinds(std::string_view windowsFolder);

} // namespace winsys
