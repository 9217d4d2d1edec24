#include "platform/files/round_memory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/core/machine.h"
#include "platform/core/text.h"
#include "platform/files/folder_cache.h"

namespace winsys {

namespace {

// A file larger than this is not kept (a large one is mapped, not read).
constexpr std::size_t kKeptFileBytes = std::size_t{1} << 20;
// Bounds on what one round keeps; past one it starts afresh.
constexpr std::size_t kKeptBytes = std::size_t{32} << 20;
constexpr std::size_t kKeptEntries = 200000;
// Folders changed during a round that a memory checks its answers against;
// past this many it starts afresh instead.
constexpr std::size_t kChangedFolders = 16;
// Changes kept for the threads' memories to catch up with; one that fell
// further behind starts afresh.
constexpr std::size_t kLoggedChanges = 256;

// A change of the host tree: the folder whose entries changed, or nothing
// when the change may reach anywhere.
struct Change {
    std::uint64_t number = 0;
    std::optional<std::string> folder;
};

struct ChangeLog {
    std::mutex lock;
    std::deque<Change> recent; // the last kLoggedChanges, oldest first
};

ChangeLog& changeLog() {
    static ChangeLog log;
    return log;
}

std::atomic<std::uint64_t> g_changes{0};
std::atomic<bool> g_linkMet{false};

// `path` is `folder` or lies below it.
bool within(std::string_view path, std::string_view folder) {
    if (!path.starts_with(folder)) return false;
    return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

std::string_view parentOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, std::max<std::size_t>(slash, 1));
}

// What a memory keeps, with the number of the last change it had seen then.
struct Look {
    std::optional<HostStat> found;
    int error = 0; // errno of a look that found nothing
    std::uint64_t seen = 0;
};

struct KeptRead {
    std::vector<std::uint8_t> bytes;
    bool whole = false;
    std::uint64_t seen = 0;
};

struct KeptPath {
    RoundPath path;
    std::uint64_t seen = 0;
};

struct KeptSearch {
    RoundSearch search;
    std::uint64_t seen = 0;
};

// Tables found by a view of their key, without a copy of it.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view k) const { return hashBytes(k); }
};
template <class Value>
using ByText = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

struct Memory {
    // What the memory is of: the round, the last change seen, the machine.
    std::uint64_t round = 0, seen = 0, machine = 0;
    ByText<KeptPath> paths;
    ByText<Look> looks[2]; // [follow]
    ByText<KeptSearch> searches;
    ByText<KeptRead> reads;
    std::size_t readBytes = 0;
    // The folders changed since the memory started, each with the number of
    // its last change: an answer kept before that change is not taken when
    // it is of a place in the folder.
    std::vector<std::pair<std::string, std::uint64_t>> changed;

    std::size_t entries() const { return paths.size() + looks[0].size() + looks[1].size() + searches.size(); }
    // Each table made anew: clearing one keeps its buckets, and zeroes all
    // of them at every clear however few entries the table then holds.
    void clear() {
        forget(paths);
        forget(searches);
        forget(looks[0]);
        forget(looks[1]);
        forget(reads);
        readBytes = 0;
        changed.clear();
    }
    template <class Table>
    static void forget(Table& t) {
        if (!t.empty()) t = Table();
    }

    // Whether a change since `seenThen` may have made an answer about the
    // host place `host` untrue (`listing`: a search of that folder, which
    // shows the times of the folders it holds). An empty `host` is of no
    // known place.
    bool outdated(std::string_view host, std::uint64_t seenThen, bool listing = false) const {
        for (const auto& [folder, number] : changed) {
            if (number <= seenThen) continue;
            if (host.empty() || within(host, folder) || (listing && host == parentOf(folder))) return true;
        }
        return false;
    }
    // The same for where a path led: only a change on the way there, not
    // one inside the place it led to, can lead it elsewhere.
    bool ledElsewhere(std::string_view host, std::uint64_t seenThen) const {
        for (const auto& [folder, number] : changed)
            if (number > seenThen && (host.empty() || (within(host, folder) && host != folder))) return true;
        return false;
    }

    // Takes in the changes made since the memory last looked.
    void catchUp() {
        const std::uint64_t now = g_changes.load(std::memory_order_acquire);
        if (now == seen) return;
        ChangeLog& log = changeLog();
        const std::lock_guard<std::mutex> lock(log.lock);
        const std::uint64_t seenBefore = seen;
        if (log.recent.empty() || log.recent.front().number > seenBefore + 1) {
            clear();
        } else {
            // The log is in the order of the changes' numbers: the ones
            // seen already are skipped at once, not each compared.
            const auto unseen = std::partition_point(log.recent.begin(), log.recent.end(),
                                                     [seenBefore](const Change& c) { return c.number <= seenBefore; });
            for (auto at = unseen; at != log.recent.end(); ++at) {
                const Change& c = *at;
                if (!c.folder) {
                    clear();
                    continue;
                }
                auto it = std::find_if(changed.begin(), changed.end(), [&](const auto& f) { return f.first == *c.folder; });
                if (it != changed.end()) it->second = c.number;
                else changed.emplace_back(*c.folder, c.number);
            }
            if (changed.size() > kChangedFolders) clear();
        }
        seen = log.recent.empty() ? now : log.recent.back().number;
    }
};

thread_local Memory t_memory;

// The memory of the round open on this thread, emptied when it was of
// another round or machine, and up to date with the layer's changes;
// nothing outside a round.
Memory* current() {
    const std::uint64_t round = readRoundOnThread();
    if (!round) return nullptr;
    const std::uint64_t serial = machine().serial();
    Memory& m = t_memory;
    if (m.round != round || m.machine != serial || m.entries() > kKeptEntries) {
        m.clear();
        m.round = round;
        m.machine = serial;
        m.seen = g_changes.load(std::memory_order_acquire);
    } else {
        m.catchUp();
    }
    return &m;
}

// Only "it is not there" is an answer to keep; another failure may pass.
bool keepsFailure(int err) { return err == ENOENT || err == ENOTDIR; }

// The round's look at `host`, when it still holds. What is no link looks
// the same followed or not: a look at it unfollowed answers a followed one,
// so that it is kept once.
const Look* keptLook(Memory& m, const std::string& host, bool follow) {
    const auto take = [&](bool followed) -> const Look* {
        const auto it = m.looks[followed].find(host);
        if (it == m.looks[followed].end()) return nullptr;
        if (m.outdated(host, it->second.seen)) {
            m.looks[followed].erase(it);
            return nullptr;
        }
        return &it->second;
    };
    if (const Look* own = take(follow)) return own;
    if (!follow) return nullptr;
    const Look* unfollowed = take(false);
    return unfollowed && unfollowed->found && !unfollowed->found->isLink() ? unfollowed : nullptr;
}

} // namespace

bool inReadRound() { return readRoundOnThread() != 0; }

std::string roundKey(char kind, std::string_view windowsPath) {
    std::string key;
    key.reserve(windowsPath.size() + 2);
    key += kind;
    key += win::isFsRedirectionActive() ? '1' : '0';
    key += windowsPath;
    return key;
}

void roundKey(KeyText& key, char kind, std::string_view windowsPath) {
    char* at = key.room(windowsPath.size() + 2);
    at[0] = kind;
    at[1] = win::isFsRedirectionActive() ? '1' : '0';
    std::memcpy(at + 2, windowsPath.data(), windowsPath.size());
}

RoundPath roundPathOf(const WindowsPath& path, std::string host) {
    return {std::move(host), path.parts.empty(), path.parts.empty() ? std::string() : path.parts.back()};
}

const RoundPath* rememberedPath(std::string_view key) {
    Memory* m = current();
    if (!m) return nullptr;
    const auto it = m->paths.find(key);
    if (it == m->paths.end()) return nullptr;
    if (m->ledElsewhere(it->second.path.host, it->second.seen)) {
        m->paths.erase(it);
        return nullptr;
    }
    return &it->second.path;
}

void rememberPath(std::string key, RoundPath path) {
    if (Memory* m = current()) m->paths.insert_or_assign(std::move(key), KeptPath{std::move(path), m->seen});
}

const RoundSearch* rememberedSearch(std::string_view key) {
    Memory* m = current();
    if (!m) return nullptr;
    const auto it = m->searches.find(key);
    if (it == m->searches.end()) return nullptr;
    if (m->outdated(it->second.search.folder, it->second.seen, true)) {
        m->searches.erase(it);
        return nullptr;
    }
    return &it->second.search;
}

void rememberSearch(std::string key, RoundSearch search) {
    if (Memory* m = current()) m->searches.insert_or_assign(std::move(key), KeptSearch{std::move(search), m->seen});
}

std::optional<HostStat> lookAt(const std::string& host, bool follow, int dirFd, const char* name) {
    const auto look = [&] {
        std::optional<HostStat> found = name ? statHost(dirFd, name, follow) : statHost(AT_FDCWD, host.c_str(), follow);
        if (found && !follow && found->isLink()) noteLinkMet();
        return found;
    };
    Memory* m = current();
    if (!m) return look();
    // The entry's place in the table is found once: it is what the round
    // kept, or where the look made now is kept (keptLook's order).
    auto& table = m->looks[follow];
    const auto [at, added] = table.try_emplace(host);
    if (!added && !m->outdated(host, at->second.seen)) {
        if (!at->second.found) errno = at->second.error;
        return at->second.found;
    }
    if (follow) {
        const Look* unfollowed = keptLook(*m, host, false);
        if (unfollowed && unfollowed->found && !unfollowed->found->isLink()) {
            table.erase(at);
            return unfollowed->found;
        }
    }
    std::optional<HostStat> found = look();
    const int err = found ? 0 : errno;
    if (found || keepsFailure(err)) at->second = Look{found, err, m->seen};
    else table.erase(at);
    if (!found) errno = err;
    return found;
}

const HostStat* knownLook(const std::string& host, bool follow) {
    Memory* m = current();
    if (!m) return nullptr;
    const Look* kept = keptLook(*m, host, follow);
    return kept && kept->found ? &*kept->found : nullptr;
}

std::optional<std::vector<std::uint8_t>> rememberedBytes(const std::string& host, std::size_t maxBytes) {
    Memory* m = current();
    if (!m) return std::nullopt;
    const auto it = m->reads.find(host);
    if (it == m->reads.end()) return std::nullopt;
    const KeptRead& k = it->second;
    if (m->outdated(host, k.seen)) {
        m->readBytes -= k.bytes.size();
        m->reads.erase(it);
        return std::nullopt;
    }
    if (!k.whole && k.bytes.size() < maxBytes) return std::nullopt; // the read stopped short of what is asked
    return std::vector<std::uint8_t>(k.bytes.begin(), k.bytes.begin() + static_cast<std::ptrdiff_t>(
                                                                            std::min(maxBytes, k.bytes.size())));
}

void rememberBytes(const std::string& host, const std::uint8_t* data, std::size_t size, bool whole) {
    Memory* m = current();
    if (!m || size > kKeptFileBytes) return;
    if (m->readBytes + size > kKeptBytes) {
        Memory::forget(m->reads);
        m->readBytes = 0;
    }
    KeptRead& k = m->reads[host];
    if (m->outdated(host, k.seen)) { // of the file before a change
        m->readBytes -= k.bytes.size();
        k = KeptRead{{}, false, m->seen};
    }
    if (!k.whole && k.bytes.size() <= size) {
        m->readBytes += size;
        m->readBytes -= k.bytes.size();
        k.bytes.assign(data, data + size);
        k.whole = whole;
        k.seen = m->seen;
    }
}

void forgetRoundMemory() {
    t_memory.clear();
    t_memory.round = 0;
}

std::uint64_t hostTreeChanges() { return g_changes.load(std::memory_order_acquire); }

void noteHostChange(const std::string& host, ChangeReach reach) {
    Change c;
    const std::string_view folder = parentOf(host);
    if (reach == ChangeReach::Entry && !folder.empty() && !g_linkMet.load(std::memory_order_acquire))
        c.folder.emplace(folder);
    ChangeLog& log = changeLog();
    const std::lock_guard<std::mutex> lock(log.lock);
    c.number = g_changes.load(std::memory_order_relaxed) + 1;
    log.recent.push_back(std::move(c));
    if (log.recent.size() > kLoggedChanges) log.recent.pop_front();
    g_changes.store(log.recent.back().number, std::memory_order_release);
}

void noteLinkMet() { g_linkMet.store(true, std::memory_order_release); }

bool linkMet() { return g_linkMet.load(std::memory_order_acquire); }

} // namespace winsys
