#include "platform/files/folder_listing.h"

#include <dirent.h>

#include "platform/files/folder_cache.h"
#include "platform/files/hostfile.h"
#include "platform/files/paths.h"
#include "platform/files/round_memory.h"
#include "platform/files/search_listing.h"

namespace winsys {

Result<std::vector<KindEntry>> listFolderKinds(std::string_view windowsFolder) {
    auto parsed = parseWindowsPath(windowsFolder);
    if (!parsed) return parsed.error();
    // Redirected as a search of the folder's "*" would be. Its pattern is
    // redirected as the folder is: "*" is no exempt folder's name, nor
    // "etc" below "drivers".
    auto host = resolveHostText(*parsed, redirectionApplies(*parsed));
    if (!host) return host.error();

    UniqueFd dir;
    std::vector<FolderEntry> names;
    if (win::DWORD error = 0; !readSearchedFolder(*host, &dir, &names, &error))
        return Error{error, "cannot list '" + std::string(windowsFolder) + "'"};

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
    const std::vector<std::uint32_t> order =
        searchOrder(out.size(), [&](std::size_t i) -> const std::string& { return out[i].name; });
    std::vector<KindEntry> sorted;
    sorted.reserve(out.size());
    for (const std::uint32_t i : order) sorted.push_back(std::move(out[i]));
    return sorted;
}

} // namespace winsys
