#include "platform/files/paths.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "platform/core/lasterror.h"
#include "platform/core/machine.h"
#include "platform/core/text.h"
#include "platform/files/folder_cache.h"
#include "platform/files/round_memory.h"

namespace fs = std::filesystem;

namespace winsys {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

Error pathError(win::DWORD code, std::string_view path, std::string_view why) {
    return Error{code, "'" + std::string(path) + "': " + std::string(why)};
}

// Characters no Windows file name may hold (1); '?' and '*' are the
// wildcards (2). A table, as every name of every path is checked.
constexpr std::array<unsigned char, 256> kNameChars = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 1;
    for (unsigned char c : {'<', '>', ':', '"', '|'}) t[c] = 1;
    t['?'] = t['*'] = 2;
    return t;
}();

bool isBadNameChar(unsigned char c, bool wildcardsAllowed) {
    const unsigned char kind = kNameChars[c];
    return kind == 1 || (kind == 2 && !wildcardsAllowed);
}

// What a character of a path is, as bits, so that one pass over a path
// counts its separators and tells whether any name needs a closer look.
constexpr unsigned char kSeparator = 1, kSlash = 2, kNotPlain = 4;
constexpr std::array<unsigned char, 256> kPathChars = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        if (kNameChars[c] != 0) t[c] = kNotPlain;
    t['\\'] = kSeparator;
    t['/'] = kSeparator | kSlash;
    return t;
}();

bool isLongPrefix(std::string_view s) { return s.substr(0, 4) == "\\\\?\\" || s.substr(0, 4) == "\\??\\"; }

// True for C:\windows\system32 and everything below it.
bool underSystem32(const WindowsPath& p) {
    return p.drive == 'C' && p.parts.size() >= 2 && equalsNoCase(p.parts[0], "windows") &&
           equalsNoCase(p.parts[1], "system32");
}

bool isWithin(const fs::path& p, const fs::path& root) {
    const auto r = std::mismatch(root.begin(), root.end(), p.begin(), p.end()).first;
    // A root given with a trailing '/' ends in an empty element.
    return r == root.end() || (std::next(r) == root.end() && r->empty());
}

} // namespace

Result<WindowsPath> parseWindowsPath(std::string_view in, bool wildcardsInLast) {
    WindowsPath out;
    std::string_view s = in;
    if (s.empty()) return pathError(win::ERROR_PATH_NOT_FOUND, in, "empty path");
    if (isLongPrefix(s)) {
        s.remove_prefix(4);
        out.longPrefix = true;
        if (equalsNoCase(s.substr(0, 3), "UNC") && (s.size() == 3 || isSeparator(s[3])))
            return pathError(win::ERROR_BAD_NETPATH, in, "network paths are not supported");
    } else if (s.size() >= 2 && isSeparator(s[0]) && isSeparator(s[1])) {
        if (s.size() >= 3 && (s[2] == '.' || s[2] == '?') && (s.size() == 3 || isSeparator(s[3])))
            return pathError(win::ERROR_NOT_SUPPORTED, in, "device paths are not supported");
        return pathError(win::ERROR_BAD_NETPATH, in, "network paths are not supported");
    }
    if (s.size() < 2 || s[1] != ':') {
        if (out.longPrefix) return pathError(win::ERROR_NOT_SUPPORTED, in, "device paths are not supported");
        return pathError(win::ERROR_PATH_NOT_FOUND, in, "not an absolute path (there is no current folder)");
    }
    const char letter = s[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')))
        return pathError(win::ERROR_PATH_NOT_FOUND, in, "no such drive");
    out.drive = static_cast<char>(letter >= 'a' ? letter - 'a' + 'A' : letter);
    s.remove_prefix(2);

    const bool endsWithSeparator = !s.empty() && isSeparator(s.back());
    std::size_t separators = 0;
    unsigned char kinds = 0;
    for (const char c : s) {
        const unsigned char kind = kPathChars[static_cast<unsigned char>(c)];
        separators += kind & kSeparator;
        kinds |= kind;
    }
    out.parts.reserve(separators + 1);
    // Without "/" the next separator is found by memchr, not a byte at a time.
    const bool slashes = (kinds & kSlash) != 0;
    const auto nextSeparator = [&](std::size_t from) {
        if (slashes) {
            while (from < s.size() && !isSeparator(s[from])) ++from;
            return from;
        }
        const void* at = std::memchr(s.data() + from, '\\', s.size() - from);
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - s.data()) : s.size();
    };
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSeparator(s[i])) ++i;
        const std::size_t j = nextSeparator(i);
        std::string_view part = s.substr(i, j - i);
        i = j;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!out.parts.empty()) out.parts.pop_back();
            continue;
        }
        out.parts.emplace_back(part);
    }
    // Windows drops dots and blanks at the end of a path ("C:\a." is C:\a).
    if (!out.longPrefix && !endsWithSeparator && !out.parts.empty()) {
        std::string& last = out.parts.back();
        while (!last.empty() && (last.back() == '.' || last.back() == ' ')) last.pop_back();
        if (last.empty()) {
            out.parts.pop_back();
            out.trailingSeparator = true;
        }
    }
    if (endsWithSeparator) out.trailingSeparator = true;
    if (out.parts.empty()) out.trailingSeparator = false;

    // Only a path holding such a character at all has a name to check.
    for (std::size_t k = 0; (kinds & kNotPlain) != 0 && k < out.parts.size(); ++k) {
        const bool wild = wildcardsInLast && k + 1 == out.parts.size();
        for (char c : out.parts[k])
            if (isBadNameChar(static_cast<unsigned char>(c), wild))
                return pathError(win::ERROR_INVALID_NAME, in, "invalid character in a name");
    }
    return out;
}

bool isAllowedInFileName(std::string_view text) {
    for (char c : text)
        if (isSeparator(c) || isBadNameChar(static_cast<unsigned char>(c), false)) return false;
    return true;
}

std::string formatWindowsPath(const WindowsPath& path) {
    std::string r{path.drive, ':', '\\'};
    for (std::size_t k = 0; k < path.parts.size(); ++k) {
        if (k) r += '\\';
        r += path.parts[k];
    }
    if (path.trailingSeparator && !path.parts.empty()) r += '\\';
    return r;
}

bool isFoldedWindowsPath(std::string_view s) {
    if (s.size() < 3 || s[1] != ':' || s[2] != '\\') return false;
    const char letter = s[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return false;
    if (s.size() == 3) return true; // a drive's root
    std::size_t start = 3; // of the name being read
    for (std::size_t i = 3; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != '\\') {
            if (s[i] == '/' || kNameChars[static_cast<unsigned char>(s[i])] != 0) return false;
            continue;
        }
        const std::string_view name = s.substr(start, i - start);
        // An empty name (a doubled or trailing "\"), "." and ".." are folded away.
        if (name.empty() || name == "." || name == "..") return false;
        start = i + 1;
    }
    // Windows drops the dots and blanks that end a path.
    return s.back() != '.' && s.back() != ' ';
}

bool redirectedUnderWow64(const WindowsPath& p) {
    if (!underSystem32(p)) return false;
    if (p.parts.size() < 3) return true;
    const std::string& sub = p.parts[2];
    for (const char* exempt : {"catroot", "catroot2", "logfiles", "spool"})
        if (equalsNoCase(sub, exempt)) return false;
    return !(equalsNoCase(sub, "drivers") && p.parts.size() >= 4 && equalsNoCase(p.parts[3], "etc"));
}

bool redirectionApplies(const WindowsPath& p) { return redirectedUnderWow64(p) && win::isFsRedirectionActive(); }

Result<std::string> resolveHostText(const WindowsPath& path, bool redirect, std::optional<HostStat>* leaf,
                                    Resolve how, bool* unlooked) {
    if (unlooked) *unlooked = false;
    const bool toSyswow64 = redirect && underSystem32(path);
    const auto nameAt = [&](std::size_t k) -> std::string_view {
        return k == 1 && toSyswow64 ? std::string_view("syswow64") : std::string_view(path.parts[k]);
    };
    // In a read round: the names' key ("R", the drive, "\" and each name)
    // and, in it, the key of the folder that holds the last.
    KeyText key;
    std::size_t folderKey = 0;
    if (how == Resolve::FromMemory && inReadRound()) {
        std::size_t size = 2;
        for (std::size_t k = 0; k < path.parts.size(); ++k) size += nameAt(k).size() + 1;
        char* const start = key.room(size);
        char* at = start;
        *at++ = 'R';
        *at++ = path.drive;
        for (std::size_t k = 0; k < path.parts.size(); ++k) {
            folderKey = static_cast<std::size_t>(at - start);
            *at++ = '\\';
            const std::string_view name = nameAt(k);
            std::memcpy(at, name.data(), name.size());
            at += name.size();
        }
        if (const RoundPath* seen = rememberedPath(key.view())) {
            if (leaf) *leaf = lookAt(seen->host, false);
            return seen->host;
        }
        // A name that is there as given in a folder the round resolved is
        // where a walk would lead: no other spelling is looked for then.
        if (!path.parts.empty())
            if (const RoundPath* folder = rememberedPath(key.view().substr(0, folderKey))) {
                const std::string_view name = nameAt(path.parts.size() - 1);
                std::string host;
                host.reserve(folder->host.size() + 1 + name.size());
                host = folder->host;
                if (host.back() != '/') host += '/';
                host += name;
                if (unlooked) {
                    *unlooked = true;
                    return host;
                }
                if (auto facts = lookAt(host, false)) {
                    if (leaf) *leaf = std::move(facts);
                    rememberPath(std::string(key.view()), {host, false, {}});
                    return host;
                }
            }
    }
    // The names as given, but for system32 under redirection (a copy only then).
    std::vector<std::string> redirected;
    if (toSyswow64) {
        redirected = path.parts;
        redirected[1] = "syswow64";
    }
    auto host = resolveOnDisk(path.drive, toSyswow64 ? redirected : path.parts, leaf, how, unlooked);
    if (!host) return Error{win::ERROR_PATH_NOT_FOUND, std::string("drive ") + path.drive + ": does not exist"};
    if (!key.empty()) {
        if (!path.parts.empty()) {
            const std::size_t slash = host->rfind('/');
            rememberPath(std::string(key.view().substr(0, folderKey)), {host->substr(0, std::max<std::size_t>(slash, 1)), false, {}});
        }
        if (!unlooked || !*unlooked) rememberPath(std::string(key.view()), {*host, false, {}});
    }
    return std::move(*host);
}

Result<fs::path> resolveHostPath(const WindowsPath& path, bool redirect, std::optional<HostStat>* leaf,
                                 Resolve how) {
    auto host = resolveHostText(path, redirect, leaf, how);
    if (!host) return host.error();
    return fs::path(std::move(host).value());
}

Result<fs::path> toHostPath(std::string_view windowsPath, Resolve how) {
    // In a read round a read takes where the round's first resolution led.
    KeyText key;
    if (how == Resolve::FromMemory && inReadRound()) {
        roundKey(key, 'P', windowsPath);
        if (const RoundPath* seen = rememberedPath(key.view())) return fs::path(seen->host);
    }
    auto parsed = parseWindowsPath(windowsPath);
    if (!parsed) return parsed.error();
    auto host = resolveHostText(*parsed, redirectionApplies(*parsed), nullptr, how);
    if (!host) return host.error();
    if (!key.empty()) rememberPath(std::string(key.view()), roundPathOf(*parsed, *host));
    return fs::path(std::move(host).value());
}

std::string toWindowsPath(const fs::path& hostPath) {
    std::error_code ec;
    fs::path abs = fs::absolute(hostPath, ec).lexically_normal();
    if (ec) abs = hostPath.lexically_normal();
    if (abs.has_relative_path() && abs.filename().empty()) abs = abs.parent_path();
    // Folders are compared as the drive links resolve them; the file's own
    // name stays, even when it is a link.
    if (abs.has_relative_path()) {
        fs::path parent = fs::weakly_canonical(abs.parent_path(), ec);
        if (!ec) abs = parent / abs.filename();
    }

    // The drive whose folder holds the file most closely; Z: (/) when none does.
    char letter = 'Z';
    fs::path root = "/";
    std::ptrdiff_t depth = -1;
    for (char l = 'A'; l <= 'Z'; ++l) {
        auto r = machine().driveRoot(l);
        if (!r || !isWithin(abs, *r)) continue;
        const auto d = std::distance(r->begin(), r->end());
        if (d > depth) {
            letter = l;
            root = std::move(*r);
            depth = d;
        }
    }

    std::string out{letter, ':', '\\'};
    bool atRoot = true;
    for (const auto& part : abs.lexically_relative(root)) {
        if (part.empty() || part == ".") continue;
        if (!atRoot) out += '\\';
        out += part.string();
        atRoot = false;
    }
    return out;
}

} // namespace winsys

namespace win {

namespace {
thread_local bool t_redirectionOff = false;
}

BOOL Wow64DisableWow64FsRedirection(void** old) {
    if (!winsys::machine().isWow64()) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return 0;
    }
    if (!old) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *old = t_redirectionOff ? reinterpret_cast<void*>(1) : nullptr;
    t_redirectionOff = true;
    return 1;
}

BOOL Wow64RevertWow64FsRedirection(void* old) {
    if (!winsys::machine().isWow64()) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return 0;
    }
    t_redirectionOff = old != nullptr;
    return 1;
}

bool isFsRedirectionActive() { return winsys::machine().isWow64() && !t_redirectionOff; }

} // namespace win
