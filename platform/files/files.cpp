#include "platform/files/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/lasterror.h"
#include "platform/core/text.h"
#include "platform/files/folder_cache.h"
#include "platform/files/hostfile.h"
#include "platform/files/paths.h"
#include "platform/files/round_memory.h"

namespace fs = std::filesystem;

namespace winsys {

namespace {

constexpr mode_t kNewFolderMode = 0755;
constexpr mode_t kNewFileMode = 0644;

struct Target {
    std::string host;
    bool root = false;    // the path named a drive's root
    std::string lastName; // the path's last name as folded ("" for a root)
    std::optional<HostStat> found; // the entry itself as the resolution found it
    bool fromMemory = true;        // a read, which may take what its round saw
    bool unlooked = false;         // the last name taken as given, not looked at (see Opening)

    // The entry's own facts (not followed): what the resolution found, or a
    // look now (a read's through its round); nothing, with errno set, when
    // it is not there.
    std::optional<HostStat> own() const {
        if (found) return found;
        return fromMemory ? lookAt(host, false) : statHost(AT_FDCWD, host.c_str(), false);
    }
    // What a link leads to, looked at as `own` is.
    std::optional<HostStat> followed() const {
        return fromMemory ? lookAt(host, true) : statHost(AT_FDCWD, host.c_str(), true);
    }
};

// How a read resolves the path of a file it opens: the opening itself shows
// whether the last name is there as given, so in a read round that name is
// not looked at first (Target::unlooked); the path is resolved in full only
// when the opening finds nothing there.
enum class Opening { LookFirst, LearnByOpening };

// Reads may take the folder memory's answer; what removes, replaces or
// writes resolves from the disk (Resolve::FromDisk). In a read round a read
// takes where the round's first resolution of the path led.
Result<Target> resolveTarget(std::string_view path, Resolve how, Opening opening = Opening::LookFirst) {
    const bool fromMemory = how == Resolve::FromMemory;
    KeyText key;
    if (fromMemory && inReadRound()) {
        roundKey(key, 'P', path);
        if (const RoundPath* seen = rememberedPath(key.view()))
            return Target{seen->host, seen->root, seen->lastName, std::nullopt, true};
    }
    auto parsed = parseWindowsPath(path);
    if (!parsed) return parsed.error();
    std::optional<HostStat> found;
    bool unlooked = false;
    auto host = opening == Opening::LearnByOpening && fromMemory
                    ? resolveHostText(*parsed, redirectionApplies(*parsed), nullptr, how, &unlooked)
                    : resolveHostText(*parsed, redirectionApplies(*parsed), &found, how);
    if (!host) return host.error();
    RoundPath at = roundPathOf(*parsed, std::move(host).value());
    if (!key.empty() && !unlooked) rememberPath(std::string(key.view()), at);
    return Target{std::move(at.host), at.root, std::move(at.lastName), std::move(found), fromMemory, unlooked};
}

Error fileError(win::DWORD code, std::string_view what, std::string_view path) {
    return Error{code, std::string(what) + " '" + std::string(path) + "'"};
}

// Drops what the path cache holds of `host` when the call that changes it
// returns, whichever way it returns.
// `reach` as forgetResolvedPaths takes it.
class ForgetOnReturn {
public:
    explicit ForgetOnReturn(fs::path host, ChangeReach reach = ChangeReach::Anything)
        : host_(std::move(host)), reach_(reach) {}
    ~ForgetOnReturn() { forgetResolvedPaths(host_, reach_); }
    ForgetOnReturn(const ForgetOnReturn&) = delete;
    ForgetOnReturn& operator=(const ForgetOnReturn&) = delete;

    // The change went further than the entry (through a link to its target).
    void reachesAnything() { reach_ = ChangeReach::Anything; }

private:
    fs::path host_;
    ChangeReach reach_;
};

// The file a write through `host` lands in: the target when it is a link.
fs::path throughLink(const fs::path& host) {
    auto own = statHost(host, false);
    if (!own || !own->isLink()) return host;
    std::error_code ec;
    fs::path target = fs::canonical(host, ec);
    return ec ? host : target;
}

win::DWORD writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errorFromErrno(errno);
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return win::ERROR_SUCCESS;
}

// A new file beside the one it will replace; removed unless committed.
class TempFile {
public:
    explicit TempFile(const fs::path& folder) : path_((folder / ".sorlix-XXXXXX").string()) {
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) error_ = errno;
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!error_ && !committed_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool created() const { return !error_; }
    int error() const { return error_; } // errno of a failed creation
    int fd() const { return fd_; }

    // Closes the file and renames it to `to` (only when nothing is there
    // when `noReplace`; EEXIST is then left to the caller). Returns errno.
    int commit(const fs::path& to, bool noReplace) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return errno;
        if (noReplace) {
            if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
                if (errno != EINVAL && errno != ENOSYS) return errno;
                // A file system without RENAME_NOREPLACE: link() never replaces.
                if (::link(path_.c_str(), to.c_str()) != 0) return errno;
                ::unlink(path_.c_str());
            }
        } else if (::rename(path_.c_str(), to.c_str()) != 0) {
            return errno;
        }
        committed_ = true;
        return 0;
    }

private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    bool committed_ = false;
};

// Copies the host file `src` to `dst`, which must be a file's path.
win::DWORD copyHostFile(const fs::path& src, const fs::path& dstGiven, bool failIfExists) {
    auto from = statHost(src, true);
    if (!from) return errorFromErrno(errno, src);
    if (from->isDir()) return win::ERROR_ACCESS_DENIED;
    fs::path dst = dstGiven;
    if (auto to = statHost(dst, true)) {
        if (failIfExists) return win::ERROR_FILE_EXISTS;
        if (to->isDir()) return win::ERROR_ACCESS_DENIED;
        if (to->sameFile(*from)) return win::ERROR_SHARING_VIOLATION; // it would wipe the source
        if (!to->ownerWritable()) return win::ERROR_ACCESS_DENIED;
        dst = throughLink(dst);
    } else if (errno != ENOENT) {
        return errorFromErrno(errno, dst);
    }

    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errorFromErrno(errno, src);
    TempFile tmp(dst.parent_path());
    if (!tmp.created()) {
        ::close(in);
        return errorFromErrno(tmp.error(), dst);
    }
    std::vector<std::uint8_t> buf(1 << 16);
    win::DWORD rc = win::ERROR_SUCCESS;
    for (;;) {
        const ssize_t r = ::read(in, buf.data(), buf.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) rc = errorFromErrno(errno);
        if (r <= 0) break;
        rc = writeAll(tmp.fd(), buf.data(), static_cast<std::size_t>(r));
        if (rc) break;
    }
    ::close(in);
    if (rc) return rc;
    // The copy keeps the source's read-only state; others never get write.
    const timespec times[2] = {{0, UTIME_NOW}, from->modified};
    if (::fchmod(tmp.fd(), from->mode & 0755) != 0 || ::futimens(tmp.fd(), times) != 0) return errorFromErrno(errno);
    if (const int err = tmp.commit(dst, failIfExists))
        return err == EEXIST ? win::ERROR_FILE_EXISTS : errorFromErrno(err, dst);
    return win::ERROR_SUCCESS;
}

// Opens a regular file for reading. O_NONBLOCK lets a pipe without a writer
// open at once, so that it can be refused instead of waited for. A last
// name taken unlooked that is not there as given is resolved in full (it
// may be there in another case) and opened again. Such a name is opened
// first without following a link, so that a link there is seen as one
// (round_memory.h) without a look of its own.
// Opens what `t` names, read-only and without waiting on a pipe or device.
// A last name the round did not look at is learnt by the opening: a link
// there is noted as met (and followed), and a name not there as given is
// resolved in full (`t` then holds that) and opened again. The descriptor,
// or -1 with errno set when nothing could be opened.
Result<int> openTarget(Target& t, std::string_view windowsPath) {
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(t.host.c_str(), t.unlooked ? kFlags | O_NOFOLLOW : kFlags);
    if (fd < 0 && errno == ELOOP && t.unlooked) {
        noteLinkMet();
        fd = ::open(t.host.c_str(), kFlags);
    }
    if (fd < 0 && errno == ENOENT && t.unlooked) {
        auto resolved = resolveTarget(windowsPath, Resolve::FromMemory);
        if (!resolved) return resolved.error();
        t = std::move(resolved).value();
        fd = ::open(t.host.c_str(), kFlags);
    }
    return fd;
}

Result<int> openResolved(Target& t, std::string_view windowsPath, struct stat* st) {
    auto opened = openTarget(t, windowsPath);
    if (!opened) return opened.error();
    const int fd = *opened;
    if (fd < 0) return fileError(errorFromErrno(errno, t.host), "cannot open", windowsPath);
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        const bool folder = S_ISDIR(st->st_mode);
        ::close(fd);
        return fileError(win::ERROR_ACCESS_DENIED, folder ? "cannot read the folder" : "cannot read what is not a regular file",
                         windowsPath);
    }
    noteRead(t.host);
    return fd;
}

// The opened file's bytes, at most `maxBytes`. A file is read up to the size
// it had when opened, so that the read which would only say "end of file" is
// not made. A size of 0 may be a file whose size the host does not know
// beforehand (as in /proc): it is read to its end. `whole` says whether the
// bytes are all the file held (up to that size).
Result<std::vector<std::uint8_t>> readOpened(int fd, const struct stat& st, std::size_t maxBytes,
                                             std::string_view windowsPath, bool* whole) {
    const auto known = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
    const std::size_t want = known > 0 ? std::min(known, maxBytes) : maxBytes;
    std::vector<std::uint8_t> out;
    out.resize(std::min<std::size_t>(want, known > 0 ? want : std::size_t{1} << 16));
    std::size_t got = 0;
    while (got < want) {
        if (got == out.size()) out.resize(std::min(want, out.size() * 2));
        const ssize_t r = ::read(fd, out.data() + got, out.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return fileError(errorFromErrno(errno), "cannot read", windowsPath);
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    *whole = got < want || want == known;
    return out;
}

// Keeps a read of a file of known size for the round's later reads of it
// (a file of no known size is read afresh, as a mapping would not read it).
void keepForRound(const std::string& host, const struct stat& st, const std::vector<std::uint8_t>& bytes, bool whole) {
    if (st.st_size > 0) rememberBytes(host, bytes.data(), bytes.size(), whole);
}

// What the round read of the file before, taken as if read now.
std::optional<std::vector<std::uint8_t>> readInRound(const std::string& host, std::size_t maxBytes) {
    auto kept = rememberedBytes(host, maxBytes);
    if (kept) noteRead(host);
    return kept;
}

// readFile, and with `wholeWhenSmall` readFileHead.
Result<std::vector<std::uint8_t>> readStart(std::string_view windowsPath, std::size_t maxBytes, bool wholeWhenSmall) {
    auto t = resolveTarget(windowsPath, Resolve::FromMemory, Opening::LearnByOpening);
    if (!t) return t.error();
    if (auto kept = readInRound(t->host, maxBytes)) return std::move(*kept);
    struct stat st {};
    auto opened = openResolved(*t, windowsPath, &st);
    if (!opened) return opened.error();
    const UniqueFd fd(*opened);
    const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
    const bool readsWhole = wholeWhenSmall && size <= MappedFile::kReadWholeUpTo && inReadRound();
    bool whole = false;
    auto bytes = readOpened(fd.get(), st, readsWhole ? std::max(maxBytes, size) : maxBytes, windowsPath, &whole);
    if (!bytes) return bytes;
    keepForRound(t->host, st, *bytes, whole);
    if (bytes->size() > maxBytes) bytes->resize(maxBytes);
    return bytes;
}

} // namespace

Result<std::vector<std::uint8_t>> readFile(std::string_view windowsPath, std::size_t maxBytes) {
    return readStart(windowsPath, maxBytes, false);
}

Result<int> openToRead(std::string_view windowsPath, std::string* host) {
    auto t = resolveTarget(windowsPath, Resolve::FromMemory, Opening::LearnByOpening);
    if (!t) return t.error();
    auto opened = openTarget(*t, windowsPath);
    *host = std::move(t->host);
    return opened;
}

Result<std::vector<std::uint8_t>> readFileHead(std::string_view windowsPath, std::size_t maxBytes) {
    return readStart(windowsPath, maxBytes, true);
}

MappedFile::MappedFile(MappedFile&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)),
      mapped_(std::exchange(o.mapped_, false)), read_(std::move(o.read_)) {}

MappedFile& MappedFile::operator=(MappedFile&& o) noexcept {
    if (this != &o) {
        if (mapped_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        mapped_ = std::exchange(o.mapped_, false);
        read_ = std::move(o.read_);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (mapped_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

Result<MappedFile> mapFile(std::string_view windowsPath) {
    auto t = resolveTarget(windowsPath, Resolve::FromMemory, Opening::LearnByOpening);
    if (!t) return t.error();
    MappedFile m;
    if (auto kept = readInRound(t->host, std::numeric_limits<std::size_t>::max())) {
        m.read_ = std::move(*kept);
        m.data_ = m.read_.data();
        m.size_ = m.read_.size();
        return m;
    }
    struct stat st {};
    auto opened = openResolved(*t, windowsPath, &st);
    if (!opened) return opened.error();
    const UniqueFd fd(*opened);
    const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
    if (size > MappedFile::kReadWholeUpTo) {
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (p == MAP_FAILED) return fileError(errorFromErrno(errno), "cannot read", windowsPath);
        m.data_ = static_cast<const std::uint8_t*>(p);
        m.size_ = size;
        m.mapped_ = true;
    } else if (size > 0) {
        // What the file holds now, up to the size it had when opened: a file
        // that shrank meanwhile gives what is left, as a mapping would not.
        m.read_.resize(size);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t r = ::read(fd.get(), m.read_.data() + got, size - got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return fileError(errorFromErrno(errno), "cannot read", windowsPath);
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        m.read_.resize(got);
        m.data_ = m.read_.data();
        m.size_ = got;
        keepForRound(t->host, st, m.read_, true);
    }
    return m;
}

// ---- Reads shared by the steps of a run ----

namespace {

// What a file was when read: the file itself (device, inode) and what any
// write, replacement or change of its times changes (size, modification
// and change times).
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0, ctimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

FileIdentity identityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

FileIdentity identityOf(const HostStat& h) {
    return {h.device, h.inode, static_cast<off_t>(h.size), nanoseconds(h.modified), nanoseconds(h.changed)};
}

// The host stamps a file's times from a clock that moves in ticks of a few
// milliseconds, so a file changed within the tick of its last change keeps
// its times and size. A file whose last change is this recent is not kept:
// a later read could not tell it from a changed one.
constexpr std::int64_t kSettledNs = 2'000'000'000;

bool settled(const FileIdentity& id) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return id.ctimeNs + kSettledNs < nanoseconds(now) && id.mtimeNs + kSettledNs < nanoseconds(now);
}

struct KeptRead {
    FileIdentity identity;
    std::size_t maxBytes = 0;
    std::vector<std::uint8_t> bytes;
};

// Recent reads by host path, the oldest dropped beyond kKeptBytes in all.
class KeptReads {
public:
    static constexpr std::size_t kKeptBytes = std::size_t{16} << 20;

    bool holds(const std::string& host) {
        const std::lock_guard lock(mutex_);
        return reads_.contains(host);
    }
    std::optional<std::vector<std::uint8_t>> find(const std::string& host, const FileIdentity& id, std::size_t maxBytes) {
        const std::lock_guard lock(mutex_);
        const auto it = reads_.find(host);
        if (it == reads_.end() || !(it->second.identity == id) || it->second.maxBytes != maxBytes) return std::nullopt;
        return it->second.bytes;
    }
    void keep(const std::string& host, const FileIdentity& id, std::size_t maxBytes, const std::vector<std::uint8_t>& bytes) {
        if (bytes.size() > kKeptBytes / 4) return;
        const std::lock_guard lock(mutex_);
        if (auto it = reads_.find(host); it != reads_.end()) {
            total_ -= it->second.bytes.size();
            it->second = {id, maxBytes, bytes};
        } else {
            reads_.emplace(host, KeptRead{id, maxBytes, bytes});
            order_.push_back(host);
        }
        total_ += bytes.size();
        while (total_ > kKeptBytes && !order_.empty()) {
            if (auto it = reads_.find(order_.front()); it != reads_.end()) {
                total_ -= it->second.bytes.size();
                reads_.erase(it);
            }
            order_.pop_front();
        }
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, KeptRead> reads_;
    std::deque<std::string> order_;
    std::size_t total_ = 0;
};

KeptReads& keptReads() {
    static KeptReads kept;
    return kept;
}

} // namespace

Result<std::vector<std::uint8_t>> readSharedFile(std::string_view windowsPath, std::size_t maxBytes) {
    auto t = resolveTarget(windowsPath, Resolve::FromMemory, Opening::LearnByOpening);
    if (!t) return t.error();
    if (auto kept = readInRound(t->host, maxBytes)) return std::move(*kept);
    // Only a path read before costs a look at the file beside the opening;
    // in a read round the round's look at it serves.
    if (keptReads().holds(t->host))
        if (const auto now = t->followed(); now && S_ISREG(now->mode))
            if (auto kept = keptReads().find(t->host, identityOf(*now), maxBytes)) {
                noteRead(t->host); // its bytes are taken as if read now
                return std::move(*kept);
            }
    struct stat st {};
    auto opened = openResolved(*t, windowsPath, &st);
    if (!opened) return opened.error();
    const UniqueFd fd(*opened);
    bool whole = false;
    auto bytes = readOpened(fd.get(), st, maxBytes, windowsPath, &whole);
    if (!bytes) return bytes;
    keepForRound(t->host, st, *bytes, whole);
    if (settled(identityOf(st))) keptReads().keep(t->host, identityOf(st), maxBytes, *bytes);
    return bytes;
}

Result<void> writeFile(std::string_view windowsPath, const void* data, std::size_t size) {
    auto t = resolveTarget(windowsPath, Resolve::FromDisk);
    if (!t) return t.error();
    // The file is replaced whole by a new one: an entry of its folder changes.
    ForgetOnReturn forget(t->host, ChangeReach::Entry);
    fs::path host = t->host;
    mode_t mode = kNewFileMode;
    std::optional<HostStat> old = statHost(host, true);
    if (old) {
        if (old->isDir()) return fileError(win::ERROR_ACCESS_DENIED, "cannot write over the folder", windowsPath);
        if (!old->ownerWritable()) return fileError(win::ERROR_ACCESS_DENIED, "cannot write the read-only file", windowsPath);
        mode = old->mode & 07777;
        host = throughLink(host);
        if (host != t->host) {
            noteLinkMet();
            forget.reachesAnything();
        }
    } else if (errno != ENOENT) {
        return fileError(errorFromErrno(errno, host), "cannot write", windowsPath);
    }

    TempFile tmp(host.parent_path());
    if (!tmp.created()) return fileError(errorFromErrno(tmp.error(), host), "cannot write", windowsPath);
    if (auto rc = writeAll(tmp.fd(), static_cast<const std::uint8_t*>(data), size))
        return fileError(rc, "cannot write", windowsPath);
    if (::fchmod(tmp.fd(), mode) != 0) return fileError(errorFromErrno(errno), "cannot write", windowsPath);
    // A replaced file stays its owner's where we may say so (we are root);
    // otherwise it becomes ours, as with any editor that saves this way.
    if (old && (old->owner != ::geteuid() || old->group != ::getegid()))
        (void)!::fchown(tmp.fd(), old->owner, old->group);
    if (const int err = tmp.commit(host, false)) return fileError(errorFromErrno(err, host), "cannot write", windowsPath);
    return {};
}

Result<void> appendFile(std::string_view windowsPath, std::string_view bytes) {
    auto t = resolveTarget(windowsPath, Resolve::FromDisk);
    if (!t) return t.error();
    const ForgetOnReturn forget(t->host);
    if (std::optional<HostStat> old = statHost(t->host, true)) {
        if (old->isDir()) return fileError(win::ERROR_ACCESS_DENIED, "cannot write over the folder", windowsPath);
        if (!old->ownerWritable()) return fileError(win::ERROR_ACCESS_DENIED, "cannot write the read-only file", windowsPath);
    }
    const int fd = ::open(t->host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kNewFileMode);
    if (fd < 0) return fileError(errorFromErrno(errno, t->host), "cannot write", windowsPath);
    const win::DWORD rc = writeAll(fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ::close(fd);
    if (rc) return fileError(rc, "cannot write", windowsPath);
    return {};
}

} // namespace winsys

namespace win {

namespace {

using winsys::errorFromErrno;
using winsys::statHost;

BOOL fail(DWORD code) {
    SetLastError(code);
    return 0;
}

// The entry's facts as Windows gives them, or the error number.
DWORD factsOf(const std::string& path, winsys::WindowsFacts* facts) {
    auto t = winsys::resolveTarget(path, winsys::Resolve::FromMemory);
    if (!t) return t.error().code;
    auto own = t->own();
    if (!own) return errorFromErrno(errno, t->host);
    std::optional<winsys::HostStat> target;
    if (own->isLink()) target = t->followed();
    const std::string_view name = t->root ? std::string_view() : std::string_view(t->host).substr(t->host.rfind('/') + 1);
    *facts = winsys::windowsFacts(*own, target, name);
    return ERROR_SUCCESS;
}

} // namespace

DWORD GetFileAttributes(const std::string& path) {
    winsys::WindowsFacts facts;
    if (DWORD rc = factsOf(path, &facts)) {
        SetLastError(rc);
        return INVALID_FILE_ATTRIBUTES;
    }
    return facts.attributes;
}

BOOL GetFileAttributesEx(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA* data) {
    if (!data) return fail(ERROR_INVALID_PARAMETER);
    winsys::WindowsFacts facts;
    if (DWORD rc = factsOf(path, &facts)) return fail(rc);
    data->dwFileAttributes = facts.attributes;
    data->ftCreationTime = facts.created;
    data->ftLastAccessTime = facts.accessed;
    data->ftLastWriteTime = facts.written;
    data->nFileSizeHigh = static_cast<DWORD>(facts.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(facts.size & 0xFFFFFFFFu);
    return 1;
}

BOOL SetFileAttributes(const std::string& path, DWORD attributes) {
    auto t = winsys::resolveTarget(path, winsys::Resolve::FromDisk);
    if (!t) return fail(t.error().code);
    const winsys::ForgetOnReturn forget(t->host); // what a read round saw of it no longer holds
    auto st = statHost(t->host, true);
    if (!st) return fail(errorFromErrno(errno, t->host));
    const mode_t mode = st->mode & 07777;
    mode_t wanted = mode;
    if (attributes & FILE_ATTRIBUTE_READONLY) wanted &= ~mode_t{0222};
    else if (!st->ownerWritable()) wanted |= S_IWUSR;
    if (wanted != mode && ::chmod(t->host.c_str(), wanted) != 0) return fail(errorFromErrno(errno, t->host));
    return 1;
}

BOOL CreateDirectory(const std::string& path) {
    auto t = winsys::resolveTarget(path, winsys::Resolve::FromDisk);
    if (!t) return fail(t.error().code);
    const winsys::ForgetOnReturn forget(t->host, winsys::ChangeReach::Entry);
    if (t->root) return fail(ERROR_ACCESS_DENIED); // a drive's root
    if (::mkdir(t->host.c_str(), winsys::kNewFolderMode) != 0)
        return fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : errorFromErrno(errno, t->host));
    return 1;
}

BOOL RemoveDirectory(const std::string& path) {
    auto t = winsys::resolveTarget(path, winsys::Resolve::FromDisk);
    if (!t) return fail(t.error().code);
    const winsys::ForgetOnReturn forget(t->host, winsys::ChangeReach::Entry); // a link goes itself
    if (t->root) return fail(ERROR_ACCESS_DENIED);
    auto own = t->own();
    if (!own) return fail(errorFromErrno(errno, t->host));
    if (own->isLink()) {
        auto target = statHost(t->host, true);
        if (!target || !target->isDir()) return fail(ERROR_DIRECTORY);
        if (::unlink(t->host.c_str()) != 0) return fail(errorFromErrno(errno, t->host));
        return 1;
    }
    if (!own->isDir()) return fail(ERROR_DIRECTORY);
    if (!own->ownerWritable()) return fail(ERROR_ACCESS_DENIED);
    if (::rmdir(t->host.c_str()) != 0)
        return fail(errno == EEXIST || errno == ENOTEMPTY ? ERROR_DIR_NOT_EMPTY : errorFromErrno(errno, t->host));
    return 1;
}

BOOL DeleteFile(const std::string& path) {
    auto t = winsys::resolveTarget(path, winsys::Resolve::FromDisk);
    if (!t) return fail(t.error().code);
    const winsys::ForgetOnReturn forget(t->host, winsys::ChangeReach::Entry); // a link goes itself
    auto own = t->own();
    if (!own) return fail(errorFromErrno(errno, t->host));
    if (own->isLink()) {
        auto target = statHost(t->host, true);
        if (target && target->isDir()) return fail(ERROR_ACCESS_DENIED); // RemoveDirectory's job
    } else if (own->isDir() || !own->ownerWritable()) {
        return fail(ERROR_ACCESS_DENIED);
    }
    if (::unlink(t->host.c_str()) != 0) return fail(errorFromErrno(errno, t->host));
    return 1;
}

BOOL CopyFile(const std::string& existingFile, const std::string& newFile, BOOL failIfExists) {
    auto src = winsys::resolveTarget(existingFile, winsys::Resolve::FromMemory);
    if (!src) return fail(src.error().code);
    auto dst = winsys::resolveTarget(newFile, winsys::Resolve::FromDisk);
    if (!dst) return fail(dst.error().code);
    const winsys::ForgetOnReturn forget(dst->host);
    if (dst->root) return fail(ERROR_ACCESS_DENIED);
    if (DWORD rc = winsys::copyHostFile(src->host, dst->host, failIfExists != 0)) return fail(rc);
    return 1;
}

BOOL MoveFile(const std::string& existingFile, const std::string& newFile) {
    auto src = winsys::resolveTarget(existingFile, winsys::Resolve::FromDisk);
    if (!src) return fail(src.error().code);
    auto dst = winsys::resolveTarget(newFile, winsys::Resolve::FromDisk);
    if (!dst) return fail(dst.error().code);
    // Entries are renamed (a link as itself), or copied and removed.
    const winsys::ForgetOnReturn forgetSource(src->host, winsys::ChangeReach::Entry),
        forgetTarget(dst->host, winsys::ChangeReach::Entry);
    if (src->root || dst->root) return fail(ERROR_ACCESS_DENIED);
    auto from = statHost(src->host, false);
    if (!from) return fail(errorFromErrno(errno, src->host));

    fs::path to = dst->host;
    if (auto there = statHost(to, false)) {
        // The target resolved to the source itself: a change of case only.
        const std::string& given = dst->lastName;
        if (!there->sameFile(*from) || to != src->host ||
            !winsys::equalsNoCase(given, fs::path(src->host).filename().string()))
            return fail(ERROR_ALREADY_EXISTS);
        to = to.parent_path() / given;
        if (to == src->host) return 1;
        if (::rename(src->host.c_str(), to.c_str()) != 0) return fail(errorFromErrno(errno, to));
        return 1;
    }
    if (::renameat2(AT_FDCWD, src->host.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // No RENAME_NOREPLACE here (or a folder into itself, which rename refuses too).
        err = ::rename(src->host.c_str(), to.c_str()) == 0 ? 0 : errno;
        if (!err) return 1;
    }
    if (err == EEXIST) return fail(ERROR_ALREADY_EXISTS);
    if (err != EXDEV) return fail(errorFromErrno(err, to));
    // Another host file system: files are copied and the source removed.
    if (from->isDir() || from->isLink()) return fail(ERROR_NOT_SAME_DEVICE);
    if (DWORD rc = winsys::copyHostFile(src->host, to, true)) return fail(rc);
    if (::unlink(src->host.c_str()) != 0) return fail(errorFromErrno(errno, src->host));
    return 1;
}

UINT GetTempFileName(const std::string& folder, const std::string& prefix, UINT unique, std::string* tempFile) {
    if (!tempFile) return fail(ERROR_INVALID_PARAMETER);
    auto t = winsys::resolveTarget(folder, winsys::Resolve::FromDisk);
    if (!t && t.error().code != ERROR_PATH_NOT_FOUND) return fail(t.error().code);
    auto st = t ? statHost(t->host, true) : std::nullopt;
    if (!st || !st->isDir()) return fail(ERROR_DIRECTORY);
    if (!winsys::isAllowedInFileName(prefix)) return fail(ERROR_INVALID_NAME);

    // At most three characters of the prefix, counted in code points.
    std::size_t cut = 0;
    for (int chars = 0; cut < prefix.size() && chars < 3; ++chars) {
        ++cut;
        while (cut < prefix.size() && (static_cast<unsigned char>(prefix[cut]) & 0xC0) == 0x80) ++cut;
    }
    const std::string head = prefix.substr(0, cut);
    std::string base = folder;
    if (base.empty() || (base.back() != '\\' && base.back() != '/')) base += '\\';
    auto nameFor = [&](UINT n) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", n);
        return head + hex + ".tmp";
    };
    if (unique != 0) {
        *tempFile = base + nameFor(unique & 0xFFFFu);
        return unique;
    }

    // Names taken in any case, so that the name is free as Windows sees it.
    std::set<std::string> taken;
    if (DIR* d = ::opendir(t->host.c_str())) {
        while (const dirent* e = ::readdir(d)) taken.insert(winsys::upperCase(e->d_name));
        ::closedir(d);
    }
    const auto start = static_cast<UINT>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    for (UINT k = 0; k < 0xFFFFu; ++k) {
        const UINT n = (start + k) % 0xFFFFu + 1; // 1 to 0xFFFF
        const std::string name = nameFor(n);
        if (taken.count(winsys::upperCase(name))) continue;
        const fs::path host = fs::path(t->host) / name;
        const winsys::ForgetOnReturn forget(host, winsys::ChangeReach::Entry);
        const int fd = ::open(host.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, winsys::kNewFileMode);
        if (fd >= 0) {
            ::close(fd);
            *tempFile = base + name;
            return n;
        }
        if (errno != EEXIST) return fail(errorFromErrno(errno, host));
    }
    return fail(ERROR_FILE_EXISTS);
}

DWORD GetFullPathName(const std::string& path, std::string* fullPath) {
    if (!fullPath) return fail(ERROR_INVALID_PARAMETER);
    if (winsys::isFoldedWindowsPath(path)) {
        *fullPath = path;
        (*fullPath)[0] = static_cast<char>(path[0] >= 'a' ? path[0] - 'a' + 'A' : path[0]);
        return static_cast<DWORD>(winsys::utf16Length(*fullPath));
    }
    auto parsed = winsys::parseWindowsPath(path, true);
    if (!parsed) return fail(parsed.error().code);
    *fullPath = winsys::formatWindowsPath(*parsed);
    return static_cast<DWORD>(winsys::utf16Length(*fullPath));
}

} // namespace win
