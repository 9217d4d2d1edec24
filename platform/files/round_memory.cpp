#include "platform/files/round_memory.h"

#include <cerrno>
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "platform/core/machine.h"
#include "platform/files/folder_cache.h"

namespace winsys {

namespace {

// A file larger than this is not kept (a large one is mapped, not read).
constexpr std::size_t kKeptFileBytes = std::size_t{1} << 20;
// Bounds on what one round keeps; past one it starts afresh.
constexpr std::size_t kKeptBytes = std::size_t{32} << 20;
constexpr std::size_t kKeptEntries = 200000;

struct Look {
    std::optional<HostStat> found;
    int error = 0; // errno of a look that found nothing
};

struct KeptRead {
    std::vector<std::uint8_t> bytes;
    bool whole = false;
};

// Tables found by a view of their key, without a copy of it.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view k) const { return std::hash<std::string_view>{}(k); }
};
template <class Value>
using ByText = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

struct Memory {
    // What the memory is of: the round, the layer's changes then, the machine.
    std::uint64_t round = 0, changes = 0, machine = 0;
    ByText<RoundPath> paths;
    ByText<Look> looks[2]; // [follow]
    ByText<RoundSearch> searches;
    ByText<KeptRead> reads;
    std::size_t readBytes = 0;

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
    }
    template <class Table>
    static void forget(Table& t) {
        if (!t.empty()) t = Table();
    }
};

thread_local Memory t_memory;

// The memory of the round open on this thread, emptied when it was of
// another round, machine or state of the tree; nothing outside a round.
Memory* current() {
    const std::uint64_t round = readRoundOnThread();
    if (!round) return nullptr;
    const std::uint64_t changes = hostTreeChanges();
    const std::uint64_t serial = machine().serial();
    Memory& m = t_memory;
    if (m.round != round || m.changes != changes || m.machine != serial || m.entries() > kKeptEntries) {
        m.clear();
        m.round = round;
        m.changes = changes;
        m.machine = serial;
    }
    return &m;
}

// Only "it is not there" is an answer to keep; another failure may pass.
bool keepsFailure(int err) { return err == ENOENT || err == ENOTDIR; }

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

// What the current round keeps under `key` in one of its tables, if anything.
template <class Table>
const typename Table::mapped_type* rememberedIn(Table Memory::*table, std::string_view key) {
    Memory* m = current();
    if (!m) return nullptr;
    const auto it = (m->*table).find(key);
    return it == (m->*table).end() ? nullptr : &it->second;
}

template <class Table>
void rememberIn(Table Memory::*table, std::string key, typename Table::mapped_type value) {
    if (Memory* m = current()) (m->*table).insert_or_assign(std::move(key), std::move(value));
}

const RoundPath* rememberedPath(std::string_view key) { return rememberedIn(&Memory::paths, key); }
void rememberPath(std::string key, RoundPath path) { rememberIn(&Memory::paths, std::move(key), std::move(path)); }
const RoundSearch* rememberedSearch(std::string_view key) { return rememberedIn(&Memory::searches, key); }
void rememberSearch(std::string key, RoundSearch search) {
    rememberIn(&Memory::searches, std::move(key), std::move(search));
}

std::optional<HostStat> lookAt(const std::string& host, bool follow, int dirFd, const char* name) {
    Memory* m = current();
    if (m) {
        const auto it = m->looks[follow].find(host);
        if (it != m->looks[follow].end()) {
            if (!it->second.found) errno = it->second.error;
            return it->second.found;
        }
    }
    std::optional<HostStat> found = name ? statHost(dirFd, name, follow) : statHost(AT_FDCWD, host.c_str(), follow);
    if (!m) return found;
    const int err = found ? 0 : errno;
    if (found || keepsFailure(err)) {
        m->looks[follow].insert_or_assign(host, Look{found, err});
        // What is no link looks the same followed or not.
        if (!follow && found && !found->isLink()) m->looks[1].insert_or_assign(host, Look{found, 0});
    }
    if (!found) errno = err;
    return found;
}

const HostStat* knownLook(const std::string& host, bool follow) {
    Memory* m = current();
    if (!m) return nullptr;
    const auto it = m->looks[follow].find(host);
    return it != m->looks[follow].end() && it->second.found ? &*it->second.found : nullptr;
}

std::optional<std::vector<std::uint8_t>> rememberedBytes(const std::string& host, std::size_t maxBytes) {
    Memory* m = current();
    if (!m) return std::nullopt;
    const auto it = m->reads.find(host);
    if (it == m->reads.end()) return std::nullopt;
    const KeptRead& k = it->second;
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
    if (!k.whole && k.bytes.size() <= size) {
        m->readBytes += size - k.bytes.size();
        k.bytes.assign(data, data + size);
        k.whole = whole;
    }
}

void forgetRoundMemory() {
    t_memory.clear();
    t_memory.round = 0;
}

} // namespace winsys
