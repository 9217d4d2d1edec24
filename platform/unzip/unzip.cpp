#include "platform/unzip/unzip.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#include <zlib.h>

#include "platform/core/text.h"
#include "platform/files/files.h"
#include "platform/files/folder_cache.h"
#include "platform/files/hostfile.h"
#include "platform/files/paths.h"
#include "platform/unzip/zip_reader.h"

namespace {

using winsys::unzip::Entry;
using winsys::unzip::Package;
using winsys::unzip::PackageBytes;

std::atomic<std::uint64_t> g_opens{0};
std::atomic<std::uint64_t> g_inflated{0};

void print(const win::UzpCallbacks& cb, const std::string& text) {
    if (cb.Print) cb.Print(text.c_str(), static_cast<unsigned long>(text.size()));
}

// Percent saved by compression, 0 for an empty entry.
unsigned compressionFactor(std::uint64_t size, std::uint64_t compressed) {
    if (size == 0 || compressed >= size) return 0;
    return static_cast<unsigned>(100 - compressed * 100 / size);
}

// The one name a flat extraction may write: a single component that
// Windows can name and that leads nowhere else.
bool isPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    return winsys::isAllowedInFileName(name);
}

std::string bareName(const std::string& entryName) {
    const auto slash = entryName.rfind('/');
    return slash == std::string::npos ? entryName : entryName.substr(slash + 1);
}

// The folder's entries by their folded names, read once per extraction, so
// that finding the entry Windows would take for a name costs no rescan.
class FolderNames {
public:
    // `dirFd` is a folder opened just now, at its start.
    explicit FolderNames(int dirFd) {
        std::vector<winsys::FolderEntry> entries;
        winsys::listFolder(dirFd, &entries, false);
        for (const winsys::FolderEntry& e : entries) names_.emplace(winsys::upperCase(e.name), e.name);
    }
    // The entry's own name, as the folder spells it.
    std::optional<std::string> find(const std::string& name) const {
        const auto it = names_.find(winsys::upperCase(name));
        if (it == names_.end()) return std::nullopt;
        return it->second;
    }
    void written(const std::string& name) { names_.emplace(winsys::upperCase(name), name); }

private:
    std::unordered_map<std::string, std::string> names_;
};

// A fresh file in the folder that nothing else names: created here, never
// followed through a link.
std::optional<std::string> createTemporary(int dirFd, winsys::UniqueFd& out) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        static const unsigned pid = static_cast<unsigned>(::getpid());
        std::snprintf(name, sizeof name, "~uz%x%04x.tmp", pid, counter++ & 0xffff);
        const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            out.reset(fd);
            return std::string(name);
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

struct Extraction {
    const Package& package;
    int dirFd;
    const std::filesystem::path& host; // the folder's
    FolderNames& names;
    const win::UzpOptions& options;
    const win::UzpCallbacks& callbacks;
};

// Writes the entry's data into `fd`: at most its declared size, checked
// against its CRC. 0 or the failure's result code.
int inflateInto(const Extraction& x, const Entry& entry, int fd) {
    std::string password;
    if (entry.encrypted()) {
        char given[256] = {};
        if (!x.callbacks.Password ||
            x.callbacks.Password(given, sizeof given, "Enter password", entry.name.c_str()) != 0) {
            print(x.callbacks, "skipped '" + entry.name + "': encrypted, no password");
            return win::UZ_WARN_SKIPPED;
        }
        given[sizeof given - 1] = 0;
        password = given;
    }
    const auto write = [&](const unsigned char* data, std::size_t length) {
        g_inflated += length;
        for (std::size_t done = 0; done < length;) {
            const ssize_t w = ::write(fd, data + done, length - done);
            if (w < 0) {
                print(x.callbacks, "cannot write '" + entry.name + "': " + std::strerror(errno));
                return static_cast<int>(win::UZ_ERR_WRITE);
            }
            done += static_cast<std::size_t>(w);
        }
        return static_cast<int>(win::UZ_OK);
    };
    std::string why;
    const int result = x.package.read(entry, password, write, why);
    if (result == win::UZ_WARN_SKIPPED) print(x.callbacks, "skipped '" + entry.name + "': " + why);
    else if (result != win::UZ_OK && !why.empty()) print(x.callbacks, "damaged '" + entry.name + "': " + why);
    return result;
}

// Writes one entry into the folder under its bare name. 0 or a result code.
int extractEntry(const Extraction& x, const Entry& entry, bool chosen) {
    const std::string& entryName = entry.name;
    const std::string name = bareName(entryName);
    if (name.empty()) // a folder entry: a flat extraction makes no folders
        return chosen ? win::UZ_WARN_SKIPPED : win::UZ_OK;

    if (x.callbacks.Service && x.callbacks.Service(entryName.c_str(), static_cast<unsigned long>(entryName.size())))
        return win::UZ_ERR_CANCELLED;

    if (!isPlainName(name) || entry.special()) {
        print(x.callbacks, "skipped '" + entryName + "': not a plain file name");
        return win::UZ_WARN_SKIPPED;
    }
    if (entry.size > win::kUzpMaxEntrySize) {
        print(x.callbacks, "skipped '" + entryName + "': too large");
        return win::UZ_ERR_TOO_LARGE;
    }
    // Told before a file is made for it.
    if (const auto why = winsys::unzip::unreadable(entry)) {
        print(x.callbacks, "skipped '" + entryName + "': " + *why);
        return win::UZ_WARN_SKIPPED;
    }

    std::string target = name;
    const auto existing = x.names.find(name);
    if (existing) {
        target = *existing;
        bool replace = x.options.OverwriteExisting != 0;
        if (!replace && x.options.PromptToOverwrite && x.callbacks.Replace) {
            std::vector<char> buffer(target.begin(), target.end());
            buffer.push_back(0);
            replace = x.callbacks.Replace(buffer.data()) == win::kUzpReplaceExisting;
        }
        if (!replace) {
            print(x.callbacks, "kept the existing '" + target + "'");
            return win::UZ_WARN_SKIPPED;
        }
        struct stat old;
        // Windows refuses to replace a read-only file or a folder.
        if (::fstatat(x.dirFd, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISDIR(old.st_mode) || (!S_ISLNK(old.st_mode) && !(old.st_mode & S_IWUSR)))) {
            print(x.callbacks, "cannot replace '" + target + "'");
            return win::UZ_ERR_WRITE;
        }
    }

    // A file that is there is replaced whole: the entry is written beside
    // it and renamed over it, so that it never holds half of each. A new
    // name is written in place, made here so that nothing else is written
    // through it (one that appeared since the listing is not touched).
    winsys::UniqueFd out;
    std::optional<std::string> temporary;
    if (existing) {
        temporary = createTemporary(x.dirFd, out);
    } else if (const int fd = ::openat(x.dirFd, target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                       0644);
               fd >= 0) {
        out.reset(fd);
    }
    if (!out) {
        print(x.callbacks, std::string("cannot write into the folder: ") + std::strerror(errno));
        return win::UZ_ERR_WRITE;
    }
    const std::string& written = temporary ? *temporary : target;
    int result = inflateInto(x, entry, out.get());
    if (!out.close() && result == win::UZ_OK) result = win::UZ_ERR_WRITE;
    // A rename replaces a link of that name itself, never its target.
    if (result == win::UZ_OK && temporary &&
        ::renameat(x.dirFd, temporary->c_str(), x.dirFd, target.c_str()) != 0) {
        print(x.callbacks, "cannot write '" + target + "': " + std::strerror(errno));
        result = win::UZ_ERR_WRITE;
    }
    if (result != win::UZ_OK) {
        ::unlinkat(x.dirFd, written.c_str(), 0);
    } else {
        x.names.written(target);
        // A new file took the name (a link of that name is replaced itself).
        winsys::forgetResolvedPaths(x.host / target, winsys::ChangeReach::Entry);
    }
    return result;
}

void listEntries(const Package& package, win::UzpCallbacks& cb) {
    cb.TotalCompressedSize = cb.TotalSize = 0;
    cb.NumberOfMembers = 0;
    win::LONG number = 0;
    for (const Entry& e : package.entries()) {
        cb.TotalSize += e.size;
        cb.TotalCompressedSize += e.compressedSize;
        ++cb.NumberOfMembers;
        // The DOS fields hold the packer's local time already.
        const unsigned day = e.dosDate & 0x1f, month = e.dosDate >> 5 & 0x0f, year = (e.dosDate >> 9) + 1980u;
        const unsigned hour = e.dosTime >> 11, minute = e.dosTime >> 5 & 0x3f;
        const bool encrypted = e.encrypted();
        if (cb.Message)
            cb.Message(e.size, e.compressedSize, compressionFactor(e.size, e.compressedSize), month, day, year, hour,
                       minute, encrypted ? '*' : ' ', e.name.c_str(), winsys::unzip::methodName(e.method), e.crc,
                       encrypted ? win::kUzpFlagEncrypted : 0, number);
        ++number;
    }
    cb.CompressionFactor = static_cast<win::LONG>(compressionFactor(cb.TotalSize, cb.TotalCompressedSize));
    cb.CommentLength = package.commentLength();
}

// The package a listing opened, kept for the call that follows on the same
// thread (and closed by it whatever it is): callers list a package, choose
// entries by the numbers the listing gave them and extract, and one opening
// serves both while the file is the one listed (so the numbers still name
// the entries listed).
struct KeptListing {
    std::string name; // the package's Windows path, as the listing named it
    std::string host;
    winsys::FileStamp stamp;
    // A listing in a read round, and the layer's changes to the tree then:
    // in the same round, with no change since, the package is taken as the
    // round saw it, without a look at the file.
    std::uint64_t round = 0, changes = 0;
    std::optional<Package> package;

    bool stillTheFileListed() const {
        if (round && round == winsys::readRoundOnThread() && changes == winsys::hostTreeChanges()) return true;
        return winsys::stampOf(host) == stamp;
    }
};
thread_local KeptListing t_kept;

// A package up to this size is read whole with one read, which serves the
// end records, the directory and the entries; a larger one is read just
// where they lie.
constexpr off_t kReadPackageUpTo = off_t{1} << 20;

// The package's first `size` bytes (fewer when it shrank meanwhile).
std::optional<PackageBytes> readWhole(int fd, std::size_t size) {
    auto bytes = std::make_unique_for_overwrite<unsigned char[]>(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t r = ::read(fd, bytes.get() + got, size - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::nullopt;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return PackageBytes(std::move(bytes), got);
}

// Reads a package opened read-only (-1 with errno set: it could not be),
// its stamp taken from the very file opened. Only a regular file is a
// package: a pipe or device is never waited on.
std::optional<Package> openPackage(winsys::UniqueFd fd, winsys::FileStamp* stamp, std::string& why) {
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        why = errno == ENOENT ? "no such file" : std::string("it cannot be opened: ") + std::strerror(errno);
        return std::nullopt;
    }
    *stamp = winsys::stampOf(st);
    if (!S_ISREG(st.st_mode)) {
        why = "not a zip archive";
        return std::nullopt;
    }
    ++g_opens;
    if (st.st_size <= kReadPackageUpTo) {
        auto bytes = readWhole(fd.get(), static_cast<std::size_t>(st.st_size));
        if (!bytes) {
            why = std::string("it cannot be read: ") + std::strerror(errno);
            return std::nullopt;
        }
        return Package::open(std::move(*bytes), why);
    }
    return Package::open(PackageBytes(std::move(fd), static_cast<std::uint64_t>(st.st_size)), why);
}

// The library's own version: it reads the zip format itself.
constexpr win::UzpVersionNumber kLibraryVersion{1, 0, 0, 0};

std::vector<win::LONG> listed(int count, const win::UzpEntryList* list) {
    std::vector<win::LONG> r;
    if (!list) return r;
    for (int k = 0; k < std::min(count, win::kUzpListSlots) && list->Entries[k] != win::kUzpEndOfList; ++k)
        r.push_back(list->Entries[k]);
    return r;
}

} // namespace

namespace win {

int Wiz_SingleEntryUnzip(int includeCount, const UzpEntryList* include, int excludeCount,
                         const UzpEntryList* exclude, UzpOptions* options, UzpCallbacks* callbacks) {
    if (!options || !callbacks || !options->ZipFile) return UZ_ERR_PARAMETER;
    if (options->ExtractOnlyNewer || options->SpaceToUnderscore || options->TestOnly || options->FolderNames ||
        options->CrToCrLf) {
        print(*callbacks, "option not supported");
        return UZ_ERR_UNSUPPORTED;
    }
    // A call takes the archive a listing kept; only the extraction of the
    // package listed, named as it was and still the very file listed, uses
    // it (so the numbers chosen name the entries the listing showed).
    KeptListing kept = std::exchange(t_kept, {});
    std::string why;
    winsys::FileStamp stamp;
    std::optional<Package> package;
    std::string hostZip;
    if (!options->ListOnly && kept.package && kept.name == options->ZipFile && kept.stillTheFileListed()) {
        package = std::move(kept.package);
        hostZip = kept.host;
    } else {
        auto opened = winsys::openToRead(options->ZipFile, &hostZip);
        if (!opened) {
            print(*callbacks, std::string("cannot find '") + options->ZipFile + "'");
            return UZ_ERR_NOT_ZIP;
        }
        package = openPackage(winsys::UniqueFd(*opened), &stamp, why);
    }
    if (!package) {
        print(*callbacks, std::string("cannot open '") + options->ZipFile + "': " + why);
        return UZ_ERR_NOT_ZIP;
    }
    winsys::noteRead(hostZip);
    if (options->ListOnly) {
        listEntries(*package, *callbacks);
        t_kept = {options->ZipFile, hostZip, stamp, winsys::readRoundOnThread(), winsys::hostTreeChanges(),
                  std::move(package)};
        return UZ_OK;
    }

    if (!options->ExtractFolder) return UZ_ERR_PARAMETER;
    // Written into: found as the disk holds it now.
    const auto hostFolder = winsys::toHostPath(options->ExtractFolder, winsys::Resolve::FromDisk);
    winsys::UniqueFd dir(hostFolder ? ::open(hostFolder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
    if (dir.get() < 0) {
        print(*callbacks, std::string("cannot open the folder '") + options->ExtractFolder + "'");
        return UZ_ERR_WRITE;
    }

    const std::vector<Entry>& entries = package->entries();
    const auto count = static_cast<LONG>(std::min<std::size_t>(entries.size(), std::numeric_limits<LONG>::max()));
    const std::vector<LONG> excludedList = listed(excludeCount, exclude);
    const std::unordered_set<LONG> excluded(excludedList.begin(), excludedList.end());
    std::vector<LONG> chosen = listed(includeCount, include);
    const bool all = chosen.empty();
    if (all)
        for (LONG i = 0; i < count; ++i) chosen.push_back(i);
    for (LONG i : chosen)
        if (i < 0 || i >= count) return UZ_ERR_PARAMETER;

    FolderNames names(dir.get());
    const Extraction x{*package, dir.get(), hostFolder.value(), names, *options, *callbacks};
    int result = UZ_OK;
    for (LONG i : chosen) {
        if (excluded.contains(i)) continue;
        const int r = extractEntry(x, entries[static_cast<std::size_t>(i)], !all);
        if (r == UZ_ERR_CANCELLED) return r;
        if (result == UZ_OK) result = r;
    }
    return result;
}

void UzpVersion2(UzpVersionRecord* version) {
    if (!version || version->StructLength < sizeof(UzpVersionRecord)) return;
    *version = UzpVersionRecord{};
    version->StructLength = sizeof(UzpVersionRecord);
    std::snprintf(version->ZlibVersion, sizeof version->ZlibVersion, "%s", zlibVersion());
    version->Unzip = version->WinDll = kLibraryVersion;
}

} // namespace win

namespace winsys {

UnzipCounters unzipCounters() { return {g_opens.load(), g_inflated.load()}; }

void resetUnzipCounters() {
    g_opens = 0;
    g_inflated = 0;
}

} // namespace winsys
