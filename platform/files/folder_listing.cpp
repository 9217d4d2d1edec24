#include "platform/files/folder_listing.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>

#include "platform/core/text.h"
#include "platform/core/wintypes.h"
#include "platform/files/folder_cache.h"
#include "platform/files/hostfile.h"
#include "platform/files/paths.h"
#include "platform/files/round_memory.h"

namespace winsys {

Result<std::vector<KindEntry>> listFolderKinds(std::string_view windowsFolder) {
    auto parsed = parseWindowsPath(windowsFolder);
    if (!parsed) return parsed.error();
    // Redirected as a search of the folder's "*" would be: the whole
    // pattern decides, as it does for a mask that names an exempt folder.
    WindowsPath pattern = *parsed;
    pattern.parts.emplace_back("*");
    pattern.trailingSeparator = false;
    auto host = resolveHostText(*parsed, redirectionApplies(pattern));
    if (!host) return host.error();

    const UniqueFd dir(::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    std::vector<FolderEntry> names;
    if (!dir || !listFolder(dir.get(), &names, false)) {
        const int err = errno;
        const std::string failing = "cannot list '" + std::string(windowsFolder) + "'";
        if (err == ENOENT) return Error{win::ERROR_PATH_NOT_FOUND, failing};
        if (err == ENOTDIR) {
            auto st = statHost(*host, true);
            return Error{st && !st->isDir() ? win::ERROR_DIRECTORY : win::ERROR_PATH_NOT_FOUND, failing};
        }
        return Error{errorFromErrno(err), failing};
    }
    noteListed(*host);

    std::string entry = *host;
    if (entry.back() != '/') entry += '/';
    const std::size_t entryStart = entry.size();
    std::vector<KindEntry> out;
    out.reserve(names.size());
    for (FolderEntry& e : names) {
        // A host name holding "\" has no Windows name (a search skips it).
        if (e.name.find('\\') != std::string::npos) continue;
        KindEntry k;
        if (e.type == DT_DIR) {
            k.folder = true;
        } else if (e.type == DT_LNK || e.type == DT_UNKNOWN) {
            entry.resize(entryStart);
            entry += e.name;
            const auto own = lookAt(entry, false, dir.get(), e.name.c_str());
            if (!own) continue; // gone since it was listed
            k.link = own->isLink();
            // A link is a folder when it leads to one; a dangling one is not.
            const auto target = k.link ? lookAt(entry, true, dir.get(), e.name.c_str()) : own;
            k.folder = target && target->isDir();
        }
        k.name = std::move(e.name);
        out.push_back(std::move(k));
    }
    // A search's order: without regard to case, then by the bytes.
    std::sort(out.begin(), out.end(), [](const KindEntry& a, const KindEntry& b) {
        const int c = compareNoCase(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return out;
}

} // namespace winsys
