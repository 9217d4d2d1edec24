/*
 * Derives file names from registry text. GetFileNameFromCommandLine cuts a command line down to
 * the program it runs, or to the library a rundll32 line loads, by string rules alone.
 * GetFullFileNameFromShortFilename resolves a name through environment expansion, SearchPath and,
 * when longNames_ is set, GetLongPathName, and caches each answer per instance. Both Windows
 * look-ups go through withRetry, which grows the buffer to the size a call reports.
 */
#include "app/core/cfilechecker.h"

#include <optional>
#include <string_view>

#include "app/core/mapi.h"
#include "app/core/comcalls.h"
#include "platform/com/variant.h"
#include "platform/core/text.h"
#include "platform/system/pathnames.h"

namespace sorlix {

namespace {

using winsys::com::call;

constexpr win::DWORD kPathBuffer = 2000;

void removeAll(std::string& s, std::string_view what, std::size_t from) {
    // The search restarts from `from` rather than from `at`, so a match that an erase joins
    // together is removed too; matches that begin before `from` are kept.
    for (std::size_t at; (at = s.find(what, from)) != std::string::npos;) s.erase(at, what.size());
}

bool isRundll32Line(std::string_view text) {
    return winsys::startsWithNoCase(text, "rundll32") || winsys::startsWithNoCase(text, "\"rundll32.exe\"") ||
           winsys::startsWithNoCase(text, "%systemroot%\\system32\\rundll32");
}

std::string rundll32Library(const std::string& text) {
    const auto s = text.find(' ');
    if (s == std::string::npos) return "rundll32.exe";
    const auto c = text.find(',');
    // Example: "rundll32 shell32.dll,Control_RunDLL" has its space at 8 and its comma at 20,
    // giving substr(9, 11) = "shell32.dll". With no comma after the space, everything after the
    // space is kept, and a result without a dot gets ".dll" appended.
    std::string result = c != std::string::npos && c > s ? text.substr(s + 1, c - s - 1) : text.substr(s);
    result = MAPI::Trim(result);
    if (result.find('.') == std::string::npos) result += ".dll";
    return result;
}

// A Windows call that reports the size it needs when the buffer is short:
// retried with that size, so that the answer is never read from a buffer the
// call did not fill.
template <class Call>
std::optional<std::string> withRetry(Call&& fill) {
    std::string buffer;
    win::DWORD size = kPathBuffer;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A return of 0 is failure, a count below the buffer size is the length written, and
        // anything else is the size needed for the next try. Example: at 2000 an answer of 2600
        // retries at 2600, which then accepts 2599. Three tries without success give nullopt.
        const win::DWORD n = fill(size, &buffer);
        if (n == 0) return std::nullopt;
        if (n < size) return buffer;
        size = n;
    }
    return std::nullopt;
}

std::optional<std::string> searchPath(const std::string& name) {
    return withRetry([&](win::DWORD size, std::string* buffer) {
        return win::SearchPath(nullptr, name, nullptr, size, buffer);
    });
}

std::optional<std::string> longPath(const std::string& path) {
    return withRetry([&](win::DWORD size, std::string* buffer) { return win::GetLongPathName(path, buffer, size); });
}

std::string expand(const std::string& text) {
    std::string expanded;
    call([&] { return Global()->ExpandEnvironmentStrings(text, &expanded); });
    return expanded;
}

} // namespace

CFileChecker::CFileChecker(bool isNT, bool isNT4) : longNames_(isNT && !isNT4) {}

std::string CFileChecker::GetFileNameFromCommandLine(const std::string& text) const {
    if (isRundll32Line(text)) return rundll32Library(text);

    std::string line = text;
    // Switches begin at the first '/', so "app.exe /s" becomes "app.exe".
    if (const auto slash = line.find('/'); slash != std::string::npos) line = MAPI::Trim(line.substr(0, slash));

    std::string result;
    if (line.find(' ') == std::string::npos) {
        result = line;
    } else if (line[0] == '"') {
        const auto close = line.find('"', 1);
        result = close != std::string::npos ? line.substr(1, close - 1) : line.substr(1, line.find(' ') - 1);
    } else {
        removeAll(line, "\"%1\"", 2);
        removeAll(line, "%1", 2);
        // An unquoted path may hold spaces, so the cut is the first space after the last
        // backslash. "C:\Program Files\App\app.exe -x" keeps everything before " -x"; without a
        // backslash, the last space cuts.
        const auto backslash = line.rfind('\\');
        const auto cut = backslash != std::string::npos ? line.find(' ', backslash) : line.rfind(' ');
        result = cut != std::string::npos ? line.substr(0, cut) : line;
    }

    result = MAPI::Trim(result);
    // Removes quotes left around a line that was a single token.
    if (result.size() >= 2 && result.front() == '"' && result.back() == '"') result = result.substr(1, result.size() - 2);
    if (result == "explorer") result = "explorer.exe";
    return result;
}

std::string CFileChecker::GetFullFileNameFromShortFilename(const std::string& name) {
    if (name.empty()) return {};
    const std::string plain = name.starts_with("\\??\\") ? name.substr(4) : name;
    try {
        if (const auto kept = cache_.find(name); kept != cache_.end()) return kept->second;

        // If the expansion fails, control goes to the catch, so the unexpanded search is not tried
        // and nothing is cached.
        std::optional<std::string> found = searchPath(expand(plain));
        if (!found) found = searchPath(plain);
        std::string result = plain;
        if (found) {
            result = *found;
            if (longNames_) {
                if (auto converted = longPath(result)) result = *converted;
            }
        }

        cache_.emplace(name, result);
        return result;
    } catch (...) {
        // Nothing is cached on failure, so a later call for the same name tries again.
        return plain;
    }
}

} // namespace sorlix
