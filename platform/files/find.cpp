#include "platform/files/find.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/core/lasterror.h"
#include "platform/core/text.h"
#include "platform/files/folder_cache.h"
#include "platform/files/hostfile.h"
#include "platform/files/paths.h"
#include "platform/files/round_memory.h"
#include "platform/files/wildcard.h"

namespace win {

namespace {

struct Search {
    std::shared_ptr<const std::vector<WIN32_FIND_DATA>> entries; // never empty
    std::size_t next = 0;
};

// Open searches, so that a stale or made-up handle fails instead of crashing.
std::mutex g_lock;
std::unordered_set<Search*> g_open;

HANDLE fail(DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

int rank(const std::string& name) { return name == "." ? 0 : name == ".." ? 1 : 2; }

bool before(const WIN32_FIND_DATA& a, const WIN32_FIND_DATA& b) {
    if (rank(a.cFileName) != rank(b.cFileName)) return rank(a.cFileName) < rank(b.cFileName);
    const int c = winsys::compareNoCase(a.cFileName, b.cFileName);
    return c != 0 ? c < 0 : a.cFileName < b.cFileName;
}

WIN32_FIND_DATA findData(const winsys::WindowsFacts& f, std::string name) {
    WIN32_FIND_DATA d;
    d.dwFileAttributes = f.attributes;
    d.ftCreationTime = f.created;
    d.ftLastAccessTime = f.accessed;
    d.ftLastWriteTime = f.written;
    d.nFileSizeHigh = static_cast<DWORD>(f.size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(f.size & 0xFFFFFFFFu);
    d.cFileName = std::move(name);
    return d;
}

// A name that matches only itself (and names differing in case): no
// wildcard, no "\\", no trailing dot or space, which Windows drops.
bool isPlainName(const std::string& mask) {
    return !mask.empty() && mask.find_first_of("*?<>\"\\") == std::string::npos && mask.back() != '.' &&
           mask.back() != ' ';
}

// The entries a search with `pattern` finds, sorted, or the error it fails with.
winsys::RoundSearch search(const std::string& pattern) {
    const auto failed = [](DWORD code, std::string folder = {}) { return winsys::RoundSearch{code, {}, std::move(folder)}; };
    auto parsed = winsys::parseWindowsPath(pattern, true);
    if (!parsed) return failed(parsed.error().code);
    if (parsed->parts.empty() || parsed->trailingSeparator) return failed(ERROR_FILE_NOT_FOUND);

    winsys::WindowsPath folder = *parsed;
    const std::string mask = folder.parts.back();
    folder.parts.pop_back();
    // Whether the folder is redirected depends on the whole path: an exempt
    // folder named as the mask ("system32\catroot") is found in system32.
    auto host = winsys::resolveHostText(folder, winsys::redirectionApplies(*parsed));
    if (!host) return failed(host.error().code);
    const std::string& folderHost = *host;
    std::string entry = folderHost;
    if (entry.back() != '/') entry += '/';
    const std::size_t entryStart = entry.size();

    // A plain name that is there as written needs no listing of its folder
    // (which would make each look-up cost the folder's size).
    if (isPlainName(mask)) {
        entry += mask;
        if (auto own = winsys::lookAt(entry, false)) {
            std::optional<winsys::HostStat> target;
            if (own->isLink()) target = winsys::lookAt(entry, true);
            return {ERROR_SUCCESS,
                    std::make_shared<const std::vector<WIN32_FIND_DATA>>(
                        1, findData(winsys::windowsFacts(*own, target, mask), mask)),
                    folderHost};
        }
    }

    const winsys::UniqueFd dir(::open(folderHost.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    std::vector<winsys::FolderEntry> names;
    if (!dir || !winsys::listFolder(dir.get(), &names, false)) {
        const int err = errno;
        if (err == ENOENT) return failed(ERROR_PATH_NOT_FOUND, folderHost);
        if (err == ENOTDIR) {
            auto st = winsys::statHost(*host, true);
            return failed(st && !st->isDir() ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND, folderHost);
        }
        return failed(winsys::errorFromErrno(err), folderHost);
    }
    winsys::noteListed(*host);
    std::vector<WIN32_FIND_DATA> entries;
    // "." is the folder itself and ".." the one that holds it; a drive's
    // root has neither. The round may know them already: "." as the folder
    // followed, ".." as its parent followed when the folder is no link.
    if (!folder.parts.empty()) {
        if (winsys::matchesWildcard(mask, "."))
            if (auto self = winsys::lookAt(folderHost, true, dir.get(), "."))
                entries.push_back(findData(winsys::windowsFacts(*self, std::nullopt, "."), "."));
        if (winsys::matchesWildcard(mask, "..")) {
            // A folder is no link when the round looked at it and saw none,
            // or when no link was met at all (its way there was walked).
            const winsys::HostStat* own = winsys::knownLook(folderHost, false);
            const bool noLink = own ? !own->isLink() : winsys::inReadRound() && !winsys::linkMet();
            const std::string parent = folderHost.substr(0, std::max<std::size_t>(folderHost.rfind('/'), 1));
            auto up = noLink ? winsys::lookAt(parent, true) : winsys::statHost(dir.get(), "..", false);
            if (up) entries.push_back(findData(winsys::windowsFacts(*up, std::nullopt, ".."), ".."));
        }
    }
    for (winsys::FolderEntry& e : names) {
        // A host name holding "\" has no Windows name: joined to its folder
        // it would read as several components, ".." among them.
        if (e.name.find('\\') != std::string::npos) continue;
        if (!winsys::matchesWildcard(mask, e.name)) continue;
        entry.resize(entryStart);
        entry += e.name;
        auto own = winsys::lookAt(entry, false, dir.get(), e.name.c_str());
        if (!own) continue; // gone since it was listed
        std::optional<winsys::HostStat> target;
        if (own->isLink()) target = winsys::lookAt(entry, true, dir.get(), e.name.c_str());
        entries.push_back(findData(winsys::windowsFacts(*own, target, e.name), std::move(e.name)));
    }
    if (entries.empty()) return failed(ERROR_FILE_NOT_FOUND, folderHost);
    // Sorted by position, each entry then moved once: sorting the entries
    // themselves moves whole records at every step.
    std::vector<std::uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return before(entries[a], entries[b]); });
    std::vector<WIN32_FIND_DATA> sorted;
    sorted.reserve(entries.size());
    for (const std::uint32_t i : order) sorted.push_back(std::move(entries[i]));
    return {ERROR_SUCCESS, std::make_shared<const std::vector<WIN32_FIND_DATA>>(std::move(sorted)), folderHost};
}

} // namespace

HANDLE FindFirstFile(const std::string& pattern, WIN32_FIND_DATA* data) {
    if (!data) return fail(ERROR_INVALID_PARAMETER);
    // In a read round a pattern searched before finds what it found then.
    std::string key;
    if (winsys::inReadRound()) key = winsys::roundKey('F', pattern);
    const winsys::RoundSearch* seen = key.empty() ? nullptr : winsys::rememberedSearch(key);
    winsys::RoundSearch found = seen ? *seen : search(pattern);
    if (!seen && !key.empty()) winsys::rememberSearch(std::move(key), found);
    if (found.error) return fail(found.error);
    auto opened = std::make_unique<Search>(Search{std::move(found.entries), 1});
    *data = (*opened->entries)[0];
    std::lock_guard<std::mutex> lock(g_lock);
    g_open.insert(opened.get());
    return opened.release();
}

BOOL FindNextFile(HANDLE handle, WIN32_FIND_DATA* data) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_open.find(static_cast<Search*>(handle));
    if (it == g_open.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Search& s = **it;
    if (s.next >= s.entries->size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return 0;
    }
    *data = (*s.entries)[s.next++];
    return 1;
}

BOOL FindClose(HANDLE handle) {
    std::unique_ptr<Search> closing;
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_open.find(static_cast<Search*>(handle));
    if (it == g_open.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    closing.reset(*it);
    g_open.erase(it);
    return 1;
}

} // namespace win
