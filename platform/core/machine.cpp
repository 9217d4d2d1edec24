/*
 * Opens a Wine prefix as a Machine and keeps one process-wide current machine. Machine::open
 * checks the folder step by step, giving each failure its own error. It then reads the
 * architecture and user SID from the headers of system.reg and user.reg, picks a user name from
 * drive_c/users and makes the C: drive link when it is missing. machine() opens the default prefix
 * lazily on first use, setMachine and openDefaultMachine replace it under the lock, and g_current
 * mirrors the owned pointer for reads without the lock.
 */
#include "platform/core/machine.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <system_error>
#include <unistd.h>

#include "platform/core/text.h"

namespace fs = std::filesystem;

namespace winsys {

namespace {

// Supplies each opened machine's serial, starting at 1.
std::atomic<std::uint64_t> g_serial{0};
// Guards g_machine and every change of g_current.
std::mutex g_machineLock;
std::unique_ptr<Machine> g_machine;
// g_machine's pointer, read without the lock: machine() is asked on every
// file and registry call, and the lock would be taken for each.
std::atomic<Machine*> g_current{nullptr};

// Reads the first lines of a hive for its header facts.
struct HiveHeader {
    std::string relativeTo; // text after ";; All keys relative to "
    std::string arch;       // "win32", "win64" or empty
};

// Reads at most the first 16 lines and stops at the first key section. A missing or unreadable
// file gives an empty header.
HiveHeader readHeader(const fs::path& file) {
    HiveHeader h;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    for (int n = 0; n < 16 && std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // 24 and 6 are the lengths of the two prefixes, so only the text after them is kept.
        if (line.rfind(";; All keys relative to ", 0) == 0) h.relativeTo = line.substr(24);
        else if (line.rfind("#arch=", 0) == 0) h.arch = line.substr(6);
        else if (!line.empty() && line[0] == '[') break;
    }
    return h;
}

// Prefers a user folder matching $USER without regard to case, then the smallest name by byte
// order, then $USER itself or "user". The shared Public, Default and All Users folders and any
// non-folder never count.
std::string pickUserName(const fs::path& driveC) {
    const char* env = std::getenv("USER");
    std::string fromEnv = env ? env : "";
    std::string found;
    std::error_code ec;
    // With an error code, a missing users folder gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator(driveC / "users", ec)) {
        std::string name = entry.path().filename().string();
        if (equalsNoCase(name, "Public") || equalsNoCase(name, "Default") || equalsNoCase(name, "All Users") ||
            !entry.is_directory(ec))
            continue;
        if (!fromEnv.empty() && equalsNoCase(name, fromEnv)) return name;
        if (found.empty() || name < found) found = name;
    }
    if (!found.empty()) return found;
    return fromEnv.empty() ? "user" : fromEnv;
}

} // namespace

Result<std::unique_ptr<Machine>> Machine::open(const fs::path& prefix) {
    std::error_code ec;
    const std::string shown = prefix.string();
    if (!fs::exists(prefix, ec))
        return Error{win::ERROR_PATH_NOT_FOUND, "Windows prefix '" + shown + "' does not exist"};
    if (!fs::is_directory(prefix, ec))
        return Error{win::ERROR_DIRECTORY, "Windows prefix '" + shown + "' is not a folder"};
    if (::access(prefix.c_str(), R_OK | X_OK) != 0)
        return Error{win::ERROR_ACCESS_DENIED, "Windows prefix '" + shown + "' cannot be read"};
    // An unreadable listing sets ec and does not count as empty.
    if (fs::is_empty(prefix, ec) && !ec)
        return Error{win::ERROR_FILE_NOT_FOUND, "Windows prefix '" + shown + "' is empty: it is not a Wine prefix"};
    const fs::path systemReg = prefix / "system.reg";
    if (!fs::exists(systemReg, ec))
        return Error{win::ERROR_FILE_NOT_FOUND,
                     "Windows prefix '" + shown + "' has no system.reg: it is not a Wine prefix"};
    if (!fs::is_regular_file(systemReg, ec) || ::access(systemReg.c_str(), R_OK) != 0)
        return Error{win::ERROR_ACCESS_DENIED, "Windows prefix '" + shown + "': system.reg cannot be read"};

    std::unique_ptr<Machine> m(new Machine);
    // Makes the path absolute and normalised, and drops a trailing separator's empty last part so
    // that filename() names the prefix folder, e.g. "/a/b/" becomes "/a/b".
    m->prefix_ = fs::absolute(prefix, ec).lexically_normal();
    if (!m->prefix_.empty() && m->prefix_.filename().empty()) m->prefix_ = m->prefix_.parent_path();

    HiveHeader sys = readHeader(systemReg);
    // An arch line in system.reg decides; without one, a syswow64 folder marks a 64-bit prefix.
    if (sys.arch == "win32") m->arch_ = Arch::Win32;
    else if (sys.arch == "win64") m->arch_ = Arch::Win64;
    else m->arch_ = fs::is_directory(prefix / "drive_c" / "windows" / "syswow64", ec) ? Arch::Win64 : Arch::Win32;

    HiveHeader user = readHeader(prefix / "user.reg");
    // Wine 8 writes "REGISTRY\\User\\<SID>", older Wine "\\User\\<SID>".
    const std::string marker = "\\\\User\\\\";
    // The marker matches the doubled backslashes of the file's escaping, and the SID is everything
    // after it. Without the marker, a fixed fallback SID is used.
    if (auto at = user.relativeTo.find(marker); at != std::string::npos)
        m->userSid_ = user.relativeTo.substr(at + marker.size());
    if (m->userSid_.empty()) m->userSid_ = "S-1-5-21-0-0-0-1000";
    m->userName_ = pickUserName(prefix / "drive_c");

    // Wine always has C:; make its link when a hand-made prefix lacks it.
    const fs::path dosdevices = prefix / "dosdevices";
    if (!fs::exists(fs::symlink_status(dosdevices / "c:", ec)) && fs::is_directory(prefix / "drive_c", ec)) {
        fs::create_directories(dosdevices, ec);
        // Errors are ignored here, so a prefix whose link cannot be made still opens.
        fs::create_directory_symlink("../drive_c", dosdevices / "c:", ec);
    }

    // The serial is given only after every check has passed, so a failed open uses none.
    m->serial_ = ++g_serial;
    return m;
}

std::optional<fs::path> Machine::driveRoot(char letter) const {
    // Letters are taken in either case, because the dosdevices links are named in lower case.
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    if (letter < 'a' || letter > 'z') return std::nullopt;
    const fs::path link = prefix_ / "dosdevices" / (std::string(1, letter) + ":");
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(link, ec))) return std::nullopt;
    fs::path target = link;
    if (fs::is_symlink(link, ec)) {
        target = fs::read_symlink(link, ec);
        if (ec) return std::nullopt;
        // A relative link target is resolved against dosdevices, where the link lives.
        if (target.is_relative()) target = link.parent_path() / target;
    }
    // A link to a missing target or to something other than a folder gives nothing rather than a
    // path.
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (ec || !fs::is_directory(resolved, ec)) return std::nullopt;
    return resolved;
}

fs::path defaultPrefixPath() {
    const char* p = std::getenv("WINEPREFIX");
    // A nonempty WINEPREFIX wins; otherwise $HOME/.wine is used, or /.wine when HOME is unset or
    // empty.
    if (p && *p) return fs::path(p);
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".wine";
}

Result<void> openDefaultMachine() {
    auto m = Machine::open(defaultPrefixPath());
    // A failed open leaves the current machine as it was.
    if (!m) return m.error();
    setMachine(std::move(m).value());
    return {};
}

Machine& machine() {
    // This is the fast path once a machine is set. Otherwise the check is repeated under the lock,
    // so two first callers open only one machine.
    if (Machine* m = g_current.load(std::memory_order_acquire)) return *m;
    std::lock_guard<std::mutex> lock(g_machineLock);
    if (!g_machine) {
        auto m = Machine::open(defaultPrefixPath());
        if (!m) {
            std::cerr << m.error().message << "\n";
            // Having no way to return an error, machine() prints why and ends the process when the
            // default prefix cannot be opened.
            std::exit(1);
        }
        g_machine = std::move(m).value();
        g_current.store(g_machine.get(), std::memory_order_release);
    }
    return *g_machine;
}

void setMachine(std::unique_ptr<Machine> m) {
    std::lock_guard<std::mutex> lock(g_machineLock);
    // The release store pairs with the acquire load in machine(), so a reader that sees the
    // pointer sees the machine fully built.
    g_current.store(m.get(), std::memory_order_release);
    g_machine = std::move(m);
}

bool hasMachine() {
    // Reports only whether a machine is set; unlike machine(), it never opens one.
    std::lock_guard<std::mutex> lock(g_machineLock);
    return g_machine != nullptr;
}

} // namespace winsys
