#include "platform/files/find.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/core/lasterror.h"
#include "platform/core/text.h"
#include "platform/files/folder_cache.h"
#include "platform/files/hostfile.h"
#include "platform/files/paths.h"
#include "platform/files/round_memory.h"
#include "platform/files/search_listing.h"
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

// Fills `d` with the facts of the entry `name`.
void fill(WIN32_FIND_DATA& d, const winsys::WindowsFacts& f, std::string name) {
    d.dwFileAttributes = f.attributes;
    d.ftCreationTime = f.created;
    d.ftLastAccessTime = f.accessed;
    d.ftLastWriteTime = f.written;
    d.nFileSizeHigh = static_cast<DWORD>(f.size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(f.size & 0xFFFFFFFFu);
    d.cFileName = std::move(name);
}

// A name that matches only itself (and names differing in case): no
// wildcard, no "\\", no trailing dot or space, which Windows drops.
bool isPlainName(const std::string& mask) {
    if (mask.empty() || mask.back() == '.' || mask.back() == ' ') return false;
    for (const char c : mask)
        if (c == '*' || c == '?' || c == '<' || c == '>' || c == '"' || c == '\\') return false;
    return true;
}

// The entries a search with `pattern` finds, sorted, or the error it fails with.
winsys::RoundSearch search(const std::string& pattern) {
    const auto failed = [](DWORD code, std::string folder = {}) { return winsys::RoundSearch{code, {}, std::move(folder)}; };
    auto parsed = winsys::parseWindowsPath(pattern, true);
    if (!parsed) return failed(parsed.error().code);
    if (parsed->parts.empty() || parsed->trailingSeparator) return failed(ERROR_FILE_NOT_FOUND);

    // Whether the folder is redirected depends on the whole path: an exempt
    // folder named as the mask ("system32\catroot") is found in system32.
    const bool redirect = winsys::redirectionApplies(*parsed);
    winsys::WindowsPath folder = std::move(parsed).value();
    const std::string mask = std::move(folder.parts.back());
    folder.parts.pop_back();
    auto host = winsys::resolveHostText(folder, redirect);
    if (!host) return failed(host.error().code);
    const std::string& folderHost = *host;
    std::string entry;
    entry.reserve(folderHost.size() + 1 + NAME_MAX);
    entry = folderHost;
    if (entry.back() != '/') entry += '/';
    const std::size_t entryStart = entry.size();

    // A plain name that is there as written needs no listing of its folder
    // (which would make each look-up cost the folder's size).
    if (isPlainName(mask)) {
        entry += mask;
        if (auto own = winsys::lookAt(entry, false)) {
            std::optional<winsys::HostStat> target;
            if (own->isLink()) target = winsys::lookAt(entry, true);
            auto one = std::make_shared<std::vector<WIN32_FIND_DATA>>(1);
            fill(one->front(), winsys::windowsFacts(*own, target, mask), mask);
            return {ERROR_SUCCESS, std::move(one), std::move(*host)};
        }
    }

    winsys::UniqueFd dir;
    std::vector<winsys::FolderEntry> names;
    if (DWORD error = 0; !winsys::readSearchedFolder(folderHost, &dir, &names, &error)) return failed(error, folderHost);
    const winsys::WildcardMask matcher(mask);
    std::vector<WIN32_FIND_DATA> entries;
    entries.reserve(names.size() + 2);
    // "." is the folder itself and ".." the one that holds it; a drive's
    // root has neither. The round may know them already: "." as the folder
    // followed, ".." as its parent followed when the folder is no link.
    if (!folder.parts.empty()) {
        if (matcher.matches("."))
            if (auto self = winsys::lookAt(folderHost, true, dir.get(), "."))
                fill(entries.emplace_back(), winsys::windowsFacts(*self, std::nullopt, "."), ".");
        if (matcher.matches("..")) {
            // A folder is no link when the round looked at it and saw none,
            // or when no link was met at all (its way there was walked).
            const winsys::HostStat* own = winsys::knownLook(folderHost, false);
            const bool noLink = own ? !own->isLink() : winsys::inReadRound() && !winsys::linkMet();
            const std::string parent = folderHost.substr(0, std::max<std::size_t>(folderHost.rfind('/'), 1));
            auto up = noLink ? winsys::lookAt(parent, true) : winsys::statHost(dir.get(), "..", false);
            if (up) fill(entries.emplace_back(), winsys::windowsFacts(*up, std::nullopt, ".."), "..");
        }
    }
    // "." and ".." come first, as they were found; the listing gives neither.
    const std::size_t dots = entries.size();
    for (winsys::FolderEntry& e : names) {
        // A host name holding "\" has no Windows name: joined to its folder
        // it would read as several components, ".." among them.
        if (e.name.find('\\') != std::string::npos) continue;
        if (!matcher.matches(e.name)) continue;
        entry.resize(entryStart);
        entry += e.name;
        auto own = winsys::lookAt(entry, false, dir.get(), e.name.c_str());
        if (!own) continue; // gone since it was listed
        std::optional<winsys::HostStat> target;
        if (own->isLink()) target = winsys::lookAt(entry, true, dir.get(), e.name.c_str());
        fill(entries.emplace_back(), winsys::windowsFacts(*own, target, e.name), std::move(e.name));
    }
    if (entries.empty()) return failed(ERROR_FILE_NOT_FOUND, folderHost);
    // Sorted by position, each entry then moved once: sorting the entries
    // themselves moves whole records at every step.
    const std::vector<std::uint32_t> order =
        winsys::searchOrder(entries.size() - dots, [&](std::size_t i) -> const std::string& {
            return entries[dots + i].cFileName;
        });
    auto sorted = std::make_shared<std::vector<WIN32_FIND_DATA>>();
    sorted->reserve(entries.size());
    for (std::size_t i = 0; i < dots; ++i) sorted->push_back(std::move(entries[i]));
    for (const std::uint32_t i : order) sorted->push_back(std::move(entries[dots + i]));
    return {ERROR_SUCCESS, std::move(sorted), std::move(*host)};
}

} // namespace

HANDLE FindFirstFile(const std::string& pattern, WIN32_FIND_DATA* data) {
    if (!data) return fail(ERROR_INVALID_PARAMETER);
    // In a read round a pattern searched before finds what it found then.
    // The key is copied out only when a new search is kept.
    winsys::KeyText key;
    if (winsys::inReadRound()) winsys::roundKey(key, 'F', pattern);
    // Only the outcome is taken from what the round kept, not the folder it names.
    DWORD error = 0;
    std::shared_ptr<const std::vector<WIN32_FIND_DATA>> entries;
    if (const winsys::RoundSearch* seen = key.empty() ? nullptr : winsys::rememberedSearch(key.view())) {
        error = seen->error;
        entries = seen->entries;
    } else {
        winsys::RoundSearch found = search(pattern);
        error = found.error;
        entries = found.entries;
        if (!key.empty()) winsys::rememberSearch(std::string(key.view()), std::move(found));
    }
    if (error) return fail(error);
    auto opened = std::make_unique<Search>(Search{std::move(entries), 1});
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
