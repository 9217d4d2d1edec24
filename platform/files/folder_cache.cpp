#include "platform/files/folder_cache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/core/machine.h"
#include "platform/core/text.h"
#include "platform/files/paths.h"
#include "platform/files/round_memory.h"

namespace fs = std::filesystem;

namespace winsys {

namespace {

// Enough of lstat's answer to tell an entry from whatever replaces it.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t kind = 0; // the S_IFMT bits: a folder replaced by a link differs
    bool operator==(const Identity&) const = default;
};

Identity identityOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_mode & S_IFMT}; }

// What the cache reads of a stat, from the layer's fuller facts.
struct stat asStat(const HostStat& h) {
    struct stat st {};
    st.st_mode = h.mode;
    st.st_dev = h.device;
    st.st_ino = h.inode;
    st.st_size = static_cast<off_t>(h.size);
    st.st_mtim = h.modified;
    return st;
}

std::optional<Identity> identityOf(const std::string& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return identityOf(st);
}

// A folder's state when it was listed: its identity and last change. While
// lstat still says so, no entry was added to it or taken from it since.
struct Listed {
    Identity id;
    timespec changed{};
    bool holds(const struct stat& st) const {
        return identityOf(st) == id && st.st_mtim.tv_sec == changed.tv_sec && st.st_mtim.tv_nsec == changed.tv_nsec;
    }
};

struct Folder {
    std::string host;
    std::vector<std::string> names; // each component as on disk
    Identity id;
    // Set when the name was found by listing the parent, without regard to
    // case, as the only one that folds to it: while the parent is as listed,
    // any other spelling leads here too.
    std::optional<Listed> parent;
    std::uint64_t checked = 0;       // the read round in which the disk last vouched for its path
    std::uint64_t parentChecked = 0; // the read round in which `parent` was last seen to hold
};

// A change made within this much of a listing may carry the same time as
// the state listed (file systems keep times coarser than the clock).
constexpr time_t kSettledSeconds = 1;

// A link met on the way to a drive's folder and its text then.
struct LinkSeen {
    std::string path;
    std::string text;
    bool operator==(const LinkSeen&) const = default;
};

// What a drive letter led to: the dosdevices entry's text then, and every
// further link the way from it to the drive's folder went through.
struct Drive {
    std::optional<std::string> link; // nothing: a folder stands there, not a link
    std::string root;
    Identity id;
    std::vector<LinkSeen> through;
    bool operator==(const Drive&) const = default;
};

// A folder's names as one read round listed them, and its state then.
// Its names are found by hash: a folder of many entries answers each
// look-up in constant time.
struct Listing {
    std::uint64_t round = 0;
    std::unordered_set<std::string> names; // as on disk
    struct Spelling {
        std::string first; // in byte order, of the names that fold alike
        bool only = true;
    };
    std::unordered_map<std::string, Spelling> byFolded; // upper-cased name -> its spellings
    std::optional<Listed> state; // set when the folder had settled before it was listed
};

// More folders than a machine's add-ons ever need; past it we start afresh.
constexpr std::size_t kMaxFolders = 100000;

struct Cache {
    std::mutex lock;
    std::uint64_t machine = 0; // the serial of the machine the entries are of
    // Its prefix folder, every link resolved: the machine is that folder,
    // so it is resolved once and the drives' ways start from it.
    std::string prefix;
    std::array<std::optional<Drive>, 26> drives;
    std::array<std::uint64_t, 26> driveChecked{}; // the read round that last read each drive's way
    // By key "C:\A\B" (folded); found by a prefix of a longer key too.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view k) const { return hashBytes(k); }
    };
    std::unordered_map<std::string, Folder, KeyHash, std::equal_to<>> folders;
    std::set<std::pair<std::string, std::string>> byHost; // (host path, key): trees to forget
    // Folders listed while looking for a name in a read round, by host path:
    // later look-ups of that round answer from the names.
    std::map<std::string, std::shared_ptr<const Listing>, std::less<>> listings;

    void setDrive(std::size_t slot, std::optional<Drive> d, std::uint64_t round) {
        drives[slot] = std::move(d);
        driveChecked[slot] = round;
    }

    void erase(std::string_view key) {
        auto it = folders.find(key);
        if (it == folders.end()) return;
        byHost.erase({it->second.host, it->first});
        folders.erase(it);
    }
    void store(std::string key, Folder f) {
        erase(key);
        if (folders.size() >= kMaxFolders) {
            folders.clear();
            byHost.clear();
        }
        byHost.emplace(f.host, key);
        folders.emplace(std::move(key), std::move(f));
    }
    void dropDrive(char drive) {
        listings.clear();
        for (auto it = folders.begin(); it != folders.end();) {
            if (it->first[0] == drive) {
                byHost.erase({it->second.host, it->first});
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Forgets everything of another machine.
    void useMachine(std::uint64_t serial) {
        if (machine == serial) return;
        machine = serial;
        prefix.clear();
        for (auto& d : drives) d.reset();
        driveChecked.fill(0);
        folders.clear();
        byHost.clear();
        listings.clear();
    }
};

Cache& cache() {
    static Cache c;
    return c;
}

// The read round open on this thread (0: none) and the last one opened.
thread_local std::uint64_t t_round = 0;
std::atomic<std::uint64_t> g_lastRound{0};

// Reads the dosdevices entry of a drive: false when there is none (no such
// drive); `text` is nothing when the entry is a folder, not a link.
bool readDriveEntry(const std::string& entry, std::optional<std::string>& text) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(entry.c_str(), buf, sizeof buf);
    if (n >= 0) {
        text.emplace(buf, static_cast<std::size_t>(n));
        return true;
    }
    text.reset();
    return errno == EINVAL;
}

std::optional<std::string> readLink(const std::string& path) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

// `path` (relative to the resolved folder `from`, or absolute) with every
// link followed and "." and ".." folded, as realpath gives it, noting each
// link met; nothing when a part is missing. `st` gets the lstat of the end.
std::optional<std::string> resolveNotingLinks(const std::string& from, const std::string& path,
                                              std::vector<LinkSeen>& links, struct stat& st) {
    constexpr int kMaxLinks = 40; // as the kernel's own limit
    std::vector<std::string> todo; // components still to take, the next last
    const auto push = [&todo](std::string_view text) {
        std::vector<std::string> parts;
        for (std::size_t at = 0; at <= text.size();) {
            const std::size_t end = std::min(text.find('/', at), text.size());
            if (end > at) parts.emplace_back(text.substr(at, end - at));
            at = end + 1;
        }
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
    };
    push(path);
    std::string done = path.starts_with('/') ? std::string(1, '/') : from;
    bool looked = false; // `st` is of `done`
    int hops = 0;
    while (!todo.empty()) {
        const std::string name = std::move(todo.back());
        todo.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            done.resize(std::max<std::size_t>(done.rfind('/'), 1));
            looked = false;
            continue;
        }
        std::string next = done;
        if (next.back() != '/') next += '/';
        next += name;
        if (::lstat(next.c_str(), &st) != 0) return std::nullopt;
        if (!S_ISLNK(st.st_mode)) {
            done = std::move(next);
            looked = true;
            continue;
        }
        auto text = readLink(next);
        if (!text || ++hops > kMaxLinks) return std::nullopt;
        if (!text->empty() && text->front() == '/') done.assign(1, '/');
        push(*text);
        links.push_back({std::move(next), std::move(*text)});
        looked = false;
    }
    if (!looked && ::lstat(done.c_str(), &st) != 0) return std::nullopt;
    return done;
}

// The drive's folder as the disk has it now: `entry` is its dosdevices
// entry ("dosdevices/c:", below the resolved prefix folder) and `link`
// that entry's text.
std::optional<Drive> loadDrive(const std::string& prefix, const std::string& entry, std::optional<std::string> link) {
    Drive d;
    std::string target = entry;
    if (link) target = link->starts_with('/') ? *link : entry.substr(0, entry.rfind('/') + 1) + *link;
    struct stat st;
    auto root = resolveNotingLinks(prefix, target, d.through, st);
    if (!root || !S_ISDIR(st.st_mode)) return std::nullopt;
    d.link = std::move(link);
    d.root = std::move(*root);
    d.id = identityOf(st);
    return d;
}

// Whether every link on the way to the drive's folder still reads as it did.
bool linksHold(const std::vector<LinkSeen>& links) {
    for (const LinkSeen& l : links)
        if (readLink(l.path) != l.text) return false;
    return true;
}

// The names of the folder `dir` and, when it had settled before it was
// listed, its state then; nothing when it cannot be opened.
std::optional<Listing> listNames(const std::string& dir) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return std::nullopt;
    struct stat st;
    Listing out;
    if (::fstat(folder.get(), &st) == 0 && st.st_mtim.tv_sec + kSettledSeconds < now.tv_sec)
        out.state = Listed{identityOf(st), st.st_mtim};
    std::vector<FolderEntry> entries;
    // A listing cut short still gives what it read; it vouches for no more.
    if (!listFolder(folder.get(), &entries, false)) out.state.reset();
    out.names.reserve(entries.size());
    for (FolderEntry& e : entries) {
        auto [at, added] = out.byFolded.try_emplace(upperCase(e.name), Listing::Spelling{e.name});
        if (!added) {
            at->second.only = false;
            if (e.name < at->second.first) at->second.first = e.name;
        }
        out.names.insert(std::move(e.name));
    }
    return out;
}

// The name `name` when `listing` holds it; else of its names that equal
// `name` without regard to case the first in byte order, and the folder's state when it was the only one and
// the folder had settled before it was listed.
struct Match {
    std::string name;
    std::optional<Listed> only;
};
std::optional<Match> matchIn(const Listing& listing, const std::string& name) {
    if (listing.names.contains(name)) return Match{name, std::nullopt}; // the spelling given wins
    const auto it = listing.byFolded.find(upperCase(name));
    if (it == listing.byFolded.end()) return std::nullopt;
    return Match{it->second.first, it->second.only ? listing.state : std::nullopt};
}

// Whether `path` is absolute and has no "." or ".." component, no empty
// one and no trailing "/": as the layer's own host paths are, and as
// lexically_normal would leave it.
bool isNormalAbsolute(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path.size() > 1 && path.back() == '/') return false;
    for (std::size_t at = 1; at < path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

// upperCase(name) added to `out`; a plain ASCII name, the common one,
// without a string of its own.
void appendUpperCase(std::string& out, const std::string& name) {
    const std::size_t start = out.size();
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            out.resize(start);
            out += upperCase(name);
            return;
        }
        out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : ch;
    }
}

// Host paths are built as text: a path object splits itself again at
// every join, and a resolution joins many names.
void appendName(std::string& path, const std::string& name) {
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
}

} // namespace

namespace {

// The names of the host folder `dir`: in a read round, as listed first in
// that round (until the layer changes something in it); else listed now.
std::shared_ptr<const Listing> listingOf(Cache& c, std::uint64_t round, const std::string& dir) {
    if (round) {
        const std::lock_guard<std::mutex> lock(c.lock);
        if (auto it = c.listings.find(dir); it != c.listings.end() && it->second->round == round) return it->second;
    }
    auto listed = listNames(dir);
    if (!listed) return nullptr;
    listed->round = round;
    auto shared = std::make_shared<const Listing>(std::move(*listed));
    if (round) {
        const std::lock_guard<std::mutex> lock(c.lock);
        c.listings[dir] = shared;
    }
    return shared;
}

} // namespace

ReadRound::ReadRound() : opened_(t_round == 0) {
    if (opened_) t_round = ++g_lastRound;
}

ReadRound::~ReadRound() {
    if (!opened_) return;
    Cache& c = cache();
    {
        const std::lock_guard<std::mutex> lock(c.lock);
        std::erase_if(c.listings, [](const auto& l) { return l.second->round == t_round; });
    }
    forgetRoundMemory();
    t_round = 0;
}

std::uint64_t readRoundOnThread() { return t_round; }

std::optional<std::string> resolveOnDisk(char drive, const std::vector<std::string>& names,
                                         std::optional<HostStat>* leaf, Resolve how, bool* unlooked) {
    const Machine& m = machine();
    const std::uint64_t serial = m.serial();
    const std::size_t slot = static_cast<std::size_t>(drive - 'A');
    if (slot >= 26) return std::nullopt;
    const bool fromDisk = how == Resolve::FromDisk;
    // A read in a round takes what the disk showed earlier in that round.
    const std::uint64_t round = fromDisk ? 0 : t_round;
    const std::string entryInPrefix = std::string("dosdevices/") + static_cast<char>(drive - 'A' + 'a') + ':';

    // Keys of the folder and of each of its parents, "C:", "C:\A", "C:\A\B":
    // the prefixes of one folded path that end where `ends` says.
    std::string folded{drive, ':'};
    std::size_t length = folded.size();
    for (const std::string& name : names) length += name.size() + 1;
    folded.reserve(length);
    std::vector<std::size_t> ends{folded.size()};
    ends.reserve(names.size() + 1);
    for (const std::string& name : names) {
        folded += '\\';
        appendUpperCase(folded, name);
        ends.push_back(folded.size());
    }
    const auto key = [&](std::size_t k) { return std::string_view(folded).substr(0, ends[k]); };
    // lstat of `path`; of the last component, when its facts are asked for,
    // the fuller look whose answer the caller keeps.
    // In a read round the last one's facts are the round's, so that the
    // calls that ask about one file look at it once.
    if (leaf) leaf->reset();
    if (unlooked) *unlooked = false;
    const auto look = [&](const std::string& path, struct stat& st, bool last) {
        if (!last || (!leaf && !round)) return ::lstat(path.c_str(), &st) == 0;
        std::optional<HostStat> facts = round ? lookAt(path, false) : statHost(AT_FDCWD, path.c_str(), false);
        if (!facts) return false;
        st = asStat(*facts);
        if (leaf) *leaf = std::move(facts);
        return true;
    };

    Cache& c = cache();
    std::unique_lock<std::mutex> lock(c.lock);
    c.useMachine(serial);
    // A drive the disk vouched for in this round is taken as its folder
    // alone; the rest of what is kept of its way serves only to check it.
    const bool driveVouched = round && c.drives[slot] && c.driveChecked[slot] == round;
    std::optional<Drive> known;
    std::string prefix;
    std::string root; // the drive's folder
    Identity rootId;
    if (driveVouched) {
        root = c.drives[slot]->root;
        rootId = c.drives[slot]->id;
    } else {
        known = c.drives[slot];
        prefix = c.prefix;
    }
    lock.unlock();
    // A write's way to the drive holds while the dosdevices entry, followed
    // as a walk from the root follows it, still leads to the very folder
    // found before, and that folder's path still is that folder: then the
    // way need not be looked up again link by link.
    const auto wayHolds = [&] {
        if (!fromDisk || !known) return false;
        std::string entry = m.prefix().native();
        appendName(entry, entryInPrefix);
        struct stat through, root;
        return ::stat(entry.c_str(), &through) == 0 && identityOf(through) == known->id &&
               ::lstat(known->root.c_str(), &root) == 0 && identityOf(root) == known->id;
    };
    if (!driveVouched && !wayHolds()) {
        std::optional<std::string> link;
        std::string entry = m.prefix().native();
        appendName(entry, entryInPrefix);
        if (!readDriveEntry(entry, link)) return std::nullopt;
        const auto load = [&]() -> std::optional<Drive> {
            if (prefix.empty()) {
                std::error_code ec;
                prefix = fs::canonical(m.prefix(), ec).native();
                if (ec) return std::nullopt;
                const std::lock_guard<std::mutex> again(c.lock);
                c.useMachine(serial);
                c.prefix = prefix;
            }
            return loadDrive(prefix, entryInPrefix, link);
        };
        // The drive's way is looked up again for a write, and for a read when
        // a link on it reads otherwise than it did.
        if (fromDisk || !known || known->link != link || !linksHold(known->through)) known = load();
        lock.lock();
        c.useMachine(serial);
        // The folders remembered stay while the drive leads where it did.
        if (c.drives[slot] != known) {
            c.dropDrive(drive);
            c.setDrive(slot, known, 0);
        }
        if (known && round) c.driveChecked[slot] = round;
        lock.unlock();
    }
    if (!driveVouched) {
        if (!known) return std::nullopt;
        root = std::move(known->root);
        rootId = known->id;
    }
    lock.lock();
    c.useMachine(serial);

    // The deepest folder known, checked against the disk; one that does not
    // hold is forgotten and its parent tried. One the disk vouched for in
    // this read round is taken as it is.
    std::size_t from = 0; // components [0, from) are resolved to `onDisk`
    std::optional<struct stat> firstBelow; // lstat of component `from`, when taken already
    std::vector<std::string> onDisk;
    std::string whole; // the host path of the folder `onDisk` names, as remembered
    for (std::size_t k = names.size(); k > 0; --k) {
        auto it = c.folders.find(key(k));
        if (it == c.folders.end()) continue;
        const Folder& found = it->second;
        // What each component spelt otherwise than on disk rests on (sized
        // at the first such component).
        std::vector<std::optional<Listed>> listed;
        // Whether each such component's listing was seen to hold in this round.
        bool spelt = true;
        for (std::size_t i = 0; i < k; ++i) {
            if (names[i] == found.names[i]) continue;
            listed.resize(k);
            const Folder* f = &found;
            if (i + 1 < k) {
                auto p = c.folders.find(key(i + 1));
                f = p != c.folders.end() ? &p->second : nullptr;
            }
            if (f) listed[i] = f->parent;
            spelt = spelt && f && f->parent && f->parentChecked == round;
        }
        if (round && found.checked == round && spelt) {
            from = k;
            onDisk = found.names;
            whole = found.host;
            break;
        }
        Folder known = found;
        lock.unlock();
        // A name below the folder that is there as given shows that the
        // folder's path still leads to a folder, so the walk from the root
        // would come the same way; only when there is none is the folder's
        // identity asked for.
        std::optional<struct stat> below;
        if (k < names.size()) {
            std::string probe = known.host;
            appendName(probe, names[k]);
            struct stat st;
            if (look(probe, st, k + 1 == names.size())) below = st;
        }
        bool same = below.has_value();
        if (!same) {
            struct stat st;
            same = look(known.host, st, k == names.size()) && identityOf(st) == known.id;
        }
        // Such a component holds while its parent is as it was when listed:
        // the spelling given is not there, nor another name that folds to it.
        std::size_t holds = k;
        if (same) {
            // The folder that holds such a component, built only as far as one needs it.
            std::string parent = root;
            std::size_t parentNames = 0;
            for (std::size_t i = 0; i < k && holds == k; ++i) {
                if (names[i] == known.names[i]) continue;
                for (; parentNames < i; ++parentNames) appendName(parent, known.names[parentNames]);
                struct stat st;
                // A write trusts no listing: the spelling asked for
                // may have come with the folder's time put back.
                if (fromDisk || !listed[i] || ::lstat(parent.c_str(), &st) != 0 || !listed[i]->holds(st)) holds = i;
            }
        }
        lock.lock();
        c.useMachine(serial);
        auto again = c.folders.find(key(k));
        const bool still = again != c.folders.end() && again->second.id == known.id;
        if (!same) {
            if (still) c.erase(key(k));
            continue;
        }
        if (still && holds == k && round) {
            again->second.checked = round;
            for (std::size_t i = 0; i < k; ++i)
                if (names[i] != known.names[i])
                    if (auto p = c.folders.find(key(i + 1)); p != c.folders.end()) p->second.parentChecked = round;
        }
        from = holds;
        if (holds == k) {
            firstBelow = below;
            whole = std::move(known.host);
        }
        onDisk = std::move(known.names);
        onDisk.resize(holds);
        break;
    }
    lock.unlock();

    if (from == 0 && !fromDisk && !driveVouched && identityOf(root) != rootId) {
        // The drive's folder itself was replaced: everything of it goes.
        std::optional<Drive> loaded;
        {
            std::optional<std::string> link;
            std::string entry = m.prefix().native();
            appendName(entry, entryInPrefix);
            if (readDriveEntry(entry, link)) loaded = loadDrive(prefix.empty() ? c.prefix : prefix, entryInPrefix, link);
        }
        lock.lock();
        c.useMachine(serial);
        c.dropDrive(drive);
        c.setDrive(slot, loaded, loaded ? round : 0);
        lock.unlock();
        if (!loaded) return std::nullopt;
        root = std::move(loaded->root);
        rootId = loaded->id;
    }

    // The facts looked at so far are the leaf's only when no walk follows
    // or the walk starts with the very look that took them.
    if (leaf && from < names.size() && !(firstBelow && from + 1 == names.size())) leaf->reset();
    std::string host;
    host.reserve(root.size() + length + 1);
    // A folder's remembered path is the folder of the drive it was found on
    // and its names: it is taken as it is when it begins with this drive's
    // folder and has the length these names give it.
    std::size_t wholeLength = root.size() - (root.back() == '/' ? 1 : 0);
    for (const std::string& name : onDisk) wholeLength += name.size() + 1;
    if (!whole.empty() && whole.size() == wholeLength && whole.starts_with(root)) {
        host = whole;
    } else {
        host = root;
        for (const std::string& name : onDisk) appendName(host, name);
    }
    // The rest is walked: each name as given when it is there, else the one
    // that matches it first; nothing below a missing folder can be on disk.
    // In a read round a folder listed once answers for its names.
    std::vector<std::pair<std::string, Folder>> found;
    bool there = true;
    for (std::size_t i = from; i < names.size(); ++i) {
        if (!there) {
            appendName(host, names[i]);
            continue;
        }
        struct stat st;
        std::string name = names[i];
        std::optional<Listed> parent;
        const std::size_t parentLength = host.size();
        const bool last = i + 1 == names.size();
        std::shared_ptr<const Listing> listing;
        if (round && !(i == from && firstBelow)) {
            const std::lock_guard<std::mutex> l(c.lock);
            if (auto it = c.listings.find(host); it != c.listings.end() && it->second->round == round) listing = it->second;
        }
        // A caller that opens the file learns from the opening whether the
        // name as given is there: in a read round no look is made for it.
        if (last && unlooked && round && !listing && !(i == from && firstBelow)) {
            appendName(host, name);
            *unlooked = true;
            break;
        }
        if (listing) {
            auto match = matchIn(*listing, name);
            if (match && match->name != name) {
                name = std::move(match->name);
                parent = match->only;
            }
            appendName(host, name);
            if (!match || !look(host, st, last)) {
                there = false;
                continue;
            }
        } else {
            appendName(host, name);
            if (i == from && firstBelow) {
                st = *firstBelow;
            } else if (!look(host, st, last)) {
                host.resize(parentLength);
                listing = listingOf(c, round, host);
                auto match = listing ? matchIn(*listing, name) : std::nullopt;
                if (match) name = std::move(match->name);
                appendName(host, name);
                if (!match || !look(host, st, last)) {
                    there = false;
                    continue;
                }
                parent = match->only;
            }
        }
        onDisk.push_back(name);
        if (S_ISLNK(st.st_mode)) noteLinkMet();
        if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
            found.emplace_back(std::string(key(i + 1)), Folder{host, onDisk, identityOf(st), parent, round, parent ? round : 0});
    }
    if (!found.empty()) {
        lock.lock();
        if (c.machine == serial && c.drives[slot] && c.drives[slot]->root == root)
            for (auto& [key, folder] : found) c.store(key, std::move(folder));
    }
    return host;
}

void forgetResolvedPaths(const fs::path& hostPath, ChangeReach reach) {
    std::string h = isNormalAbsolute(hostPath.native()) ? hostPath.native() : hostPath.lexically_normal().native();
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    noteHostChange(h, reach);
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.lock);
    for (auto it = c.byHost.lower_bound({h, std::string()}); it != c.byHost.end() && it->first.starts_with(h);) {
        const std::string& p = it->first;
        if (p.size() == h.size() || p[h.size()] == '/' || h == "/") {
            c.folders.erase(it->second);
            it = c.byHost.erase(it);
        } else {
            ++it;
        }
    }
    // A listing no longer holds once an entry in it, or anything below, changed.
    for (auto it = c.listings.lower_bound(h); it != c.listings.end() && it->first.starts_with(h);) {
        const std::string& p = it->first;
        if (p.size() == h.size() || p[h.size()] == '/' || h == "/") it = c.listings.erase(it);
        else ++it;
    }
    if (const std::size_t slash = h.rfind('/'); slash != std::string::npos && h.size() > 1)
        c.listings.erase(h.substr(0, std::max<std::size_t>(slash, 1)));
}

} // namespace winsys
