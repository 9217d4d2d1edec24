/*
 * Opens and lists a host folder for a search, noting the listing; on failure maps errno to the
 * search's code, telling a missing folder from a path that names a file.
 */
#include "platform/files/search_listing.h"

#include <cerrno>
#include <fcntl.h>

namespace winsys {

bool readSearchedFolder(const std::string& host, UniqueFd* dir, std::vector<FolderEntry>* names, win::DWORD* error) {
    dir->reset(::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (*dir && listFolder(dir->get(), names, false)) {
        noteListed(host);
        return true;
    }
    const int err = errno;
    if (err == ENOENT) {
        *error = win::ERROR_PATH_NOT_FOUND;
    } else if (err == ENOTDIR) {
        // ENOTDIR may come from the folder itself or from a component above it, so a followed look
        // decides: a file gives ERROR_DIRECTORY, anything else not found.
        const auto st = statHost(host, true);
        *error = st && !st->isDir() ? win::ERROR_DIRECTORY : win::ERROR_PATH_NOT_FOUND;
    } else {
        *error = errorFromErrno(err);
    }
    return false;
}

} // namespace winsys
