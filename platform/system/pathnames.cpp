/*
 * Provides SearchPath, GetLongPathName and GetShortPathName on top of the host's attribute and
 * full-path calls, and moduleFilePath on top of SearchPath. SearchPath first adds the default
 * extension. It then tries a drive or UNC name as given, a rooted name on drive C, or each search
 * folder in turn, and keeps the first full path that exists. All three report through `deliver`:
 * on success the length in UTF-16 units, when the buffer is too small the size needed with the
 * terminator, and on failure 0 with the last error set. Long and short names come back as the
 * given path, once it exists.
 */
#include "platform/system/pathnames.h"

#include <vector>

#include "platform/core/lasterror.h"
#include "platform/core/text.h"
#include "platform/files/files.h"
#include "platform/system/environment.h"
#include "platform/system/layout.h"

namespace {

using win::DWORD;

std::string trimBlanks(std::string_view s) {
    // A string of only blanks yields an empty string, which callers then drop.
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

bool exists(const std::string& path) { return win::GetFileAttributes(path) != win::INVALID_FILE_ATTRIBUTES; }

bool hasDrive(std::string_view name) {
    return (name.size() >= 2 && name[1] == ':') || name.starts_with("\\\\");
}

bool hasExtension(std::string_view name) {
    const auto slash = name.find_last_of("\\/");
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return last.find('.') != std::string_view::npos;
}

// Hands `answer`, of `units` UTF-16 units, over by the buffer rule of the header.
DWORD deliver(const std::string& answer, DWORD units, std::string* buffer, DWORD bufferMax) {
    // An answer of 10 units with bufferMax 10 returns 11 and leaves `buffer` alone; with bufferMax
    // 11 it is written and 10 returned.
    if (units >= bufferMax) return units + 1;
    if (buffer) *buffer = answer;
    return units;
}

std::vector<std::string> searchFolders() {
    const winsys::MachineLayout l = winsys::machineLayout();
    // The system folders come first, in this order, ahead of every PATH entry.
    std::vector<std::string> folders{l.system32, l.windows + "\\system", l.windows};
    std::string path;
    win::GetEnvironmentVariable("PATH", &path);
    std::size_t start = 0;
    // The `<=` also visits the segment after the last ';'; empty segments are dropped below.
    while (start <= path.size()) {
        std::size_t end = path.find(';', start);
        if (end == std::string::npos) end = path.size();
        std::string folder = trimBlanks(path.substr(start, end - start));
        // Quotes are stripped only after the blanks are, so a quoted entry with spaces outside its
        // quotes still loses them.
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') folder = folder.substr(1, folder.size() - 2);
        if (!folder.empty()) folders.push_back(folder);
        start = end + 1;
    }
    return folders;
}

std::string joinFolder(const std::string& folder, const std::string& name) {
    // Adds a backslash only when the folder lacks a separator.
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
    return folder + "\\" + name;
}

// The full, folded form of an existing path, with its length in UTF-16
// units as GetFullPathName counted it.
struct FullPath {
    std::string text;
    DWORD units = 0;
};

// The full path of `candidate` when it exists, or nothing.
std::optional<FullPath> existingFullPath(const std::string& candidate) {
    FullPath full;
    full.units = win::GetFullPathName(candidate, &full.text);
    if (full.units == 0) return std::nullopt;
    // GetFullPathName also succeeds for names that do not exist, so existence is checked on the
    // result.
    if (!exists(full.text)) return std::nullopt;
    return full;
}

DWORD samePathIfExists(const std::string& path, std::string* buffer, DWORD bufferMax) {
    if (path.empty()) {
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!exists(path)) return 0; // GetFileAttributes set the error
    // The path comes back unchanged, so its units are counted here.
    return deliver(path, static_cast<DWORD>(winsys::utf16Length(path)), buffer, bufferMax);
}

} // namespace

namespace win {

DWORD SearchPath(const std::string* path, const std::string& fileName, const std::string* extension,
                 DWORD bufferMax, std::string* buffer) {
    if (fileName.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name = fileName;
    // The extension is added only when the last component has no dot: "kernel32" with ".dll"
    // becomes "kernel32.dll", and so does "a.b\\c".
    if (extension && !extension->empty() && !hasExtension(name)) name += *extension;

    std::optional<FullPath> found;
    if (hasDrive(name)) {
        found = existingFullPath(name);
    } else if (name.front() == '\\' || name.front() == '/') {
        found = existingFullPath("C:" + name); // the system drive stands in for a current one
    } else {
        // A given path replaces the default folders and is taken as one folder, semicolons and
        // all.
        const std::vector<std::string> folders = path ? std::vector<std::string>{*path} : searchFolders();
        for (const std::string& folder : folders) {
            // The first folder in order that holds the name wins.
            if ((found = existingFullPath(joinFolder(folder, name)))) break;
        }
    }
    if (!found) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return deliver(found->text, found->units, buffer, bufferMax);
}

DWORD GetLongPathName(const std::string& path, std::string* buffer, DWORD bufferMax) {
    return samePathIfExists(path, buffer, bufferMax);
}

DWORD GetShortPathName(const std::string& path, std::string* buffer, DWORD bufferMax) {
    return samePathIfExists(path, buffer, bufferMax);
}

} // namespace win

namespace winsys {

std::optional<std::string> moduleFilePath(std::string_view name) {
    const std::string dll = ".dll";
    std::string found;
    DWORD size = 260;
    // Up to three tries, since the path found may be longer than the buffer offered.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD n = win::SearchPath(nullptr, std::string(name), &dll, size, &found);
        if (n == 0) return std::nullopt;
        // A result below the size offered means the path fit; otherwise it is the size needed.
        if (n < size) {
            const DWORD attributes = win::GetFileAttributes(found);
            // A directory matching the name is not a module.
            if (attributes == win::INVALID_FILE_ATTRIBUTES || (attributes & win::FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
            return found;
        }
        // The next try offers the reported size, which already counts the terminator.
        size = n;
    }
    return std::nullopt;
}

} // namespace winsys
