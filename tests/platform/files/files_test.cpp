#include "platform/files/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <chrono>

#include "platform/core/lasterror.h"
#include "platform/core/text.h"
#include "platform/files/find.h"
#include "platform/files/hostfile.h"
#include "tests/support/test_prefix.h"

namespace fs = std::filesystem;
using namespace win;
using testsupport::TestPrefix;

namespace {

// Reads the host file's bytes directly, bypassing the layer under test, so the checks see what
// really reached disk.
std::string readHost(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Uses lstat so that a link's own mode is read, and keeps only the permission bits.
mode_t hostMode(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Sets the access and modification times to the same instant.
void setHostTimes(const fs::path& p, time_t sec, long nsec) {
    const timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

// Joins the two 32-bit halves of a FILETIME into one 100 ns tick count.
std::uint64_t ticks(const FILETIME& f) { return (std::uint64_t{f.dwHighDateTime} << 32) | f.dwLowDateTime; }

// The error a call reported, 0 when it succeeded.
DWORD errorOf(bool succeeded) { return succeeded ? ERROR_SUCCESS : GetLastError(); }
DWORD errorOf(const winsys::Result<void>& r) { return r ? ERROR_SUCCESS : r.error().code; }

// A failed read becomes its message in angle brackets, so a mismatch in EXPECT_EQ prints why the
// read failed.
std::string text(const winsys::Result<std::vector<std::uint8_t>>& r) {
    return r ? std::string(r->begin(), r->end()) : "<" + r.error().message + ">";
}

} // namespace

// errorFromErrno maps a host errno to a Windows error, and every errno not listed falls back to
// ERROR_GEN_FAILURE.
TEST(Files, ErrnoTable) {
    struct Case { const char* label; int err; DWORD code; };
    const Case cases[] = {
        {"ENOENT", ENOENT, ERROR_FILE_NOT_FOUND}, {"ENOTDIR", ENOTDIR, ERROR_PATH_NOT_FOUND},
        {"EACCES", EACCES, ERROR_ACCESS_DENIED}, {"EPERM", EPERM, ERROR_ACCESS_DENIED},
        {"EISDIR", EISDIR, ERROR_ACCESS_DENIED}, {"EROFS", EROFS, ERROR_WRITE_PROTECT},
        {"EEXIST", EEXIST, ERROR_ALREADY_EXISTS}, {"ENOTEMPTY", ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {"ENAMETOOLONG", ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE}, {"ENOSPC", ENOSPC, ERROR_DISK_FULL},
        {"EDQUOT", EDQUOT, ERROR_DISK_FULL}, {"EXDEV", EXDEV, ERROR_NOT_SAME_DEVICE},
        {"ELOOP", ELOOP, ERROR_CANT_RESOLVE_FILENAME}, {"EMFILE", EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {"ENFILE", ENFILE, ERROR_TOO_MANY_OPEN_FILES}, {"ENOMEM", ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {"EBUSY", EBUSY, ERROR_SHARING_VIOLATION}, {"ETXTBSY", ETXTBSY, ERROR_SHARING_VIOLATION},
        {"EINVAL", EINVAL, ERROR_INVALID_PARAMETER}, {"EIO", EIO, ERROR_GEN_FAILURE},
        {"anything else", EPROTO, ERROR_GEN_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(winsys::errorFromErrno(c.err), c.code);
    }
    // A missing file is 2 when its folder is there, 3 when that is missing too.
    TestPrefix p;
    EXPECT_EQ(winsys::errorFromErrno(ENOENT, p.host("C:\\users\\nope")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(winsys::errorFromErrno(ENOENT, p.host("C:\\nope\\x")), ERROR_PATH_NOT_FOUND);
}

// Each case runs one failing call and compares the error it leaves against the Windows number
// expected.
TEST(Files, MainFailuresGiveWindowsErrorNumbers) {
    TestPrefix p;
    p.writeFile("C:\\d\\f.txt", "x");
    p.writeFile("C:\\full\\x", "x");
    p.makeDir("C:\\empty");
    const std::string longName(300, 'n');
    std::string out;

    struct Case { const char* label; std::function<DWORD()> call; DWORD error; };
    const Case cases[] = {
        {"attributes of a missing file", [] { return errorOf(GetFileAttributes("C:\\d\\nope") != INVALID_FILE_ATTRIBUTES); }, ERROR_FILE_NOT_FOUND},
        {"attributes under a missing folder", [] { return errorOf(GetFileAttributes("C:\\nope\\x") != INVALID_FILE_ATTRIBUTES); }, ERROR_PATH_NOT_FOUND},
        {"attributes under a file", [] { return errorOf(GetFileAttributes("C:\\d\\f.txt\\x") != INVALID_FILE_ATTRIBUTES); }, ERROR_PATH_NOT_FOUND},
        {"missing drive", [] { return errorOf(GetFileAttributes("Q:\\x") != INVALID_FILE_ATTRIBUTES); }, ERROR_PATH_NOT_FOUND},
        {"network path", [] { return errorOf(GetFileAttributes("\\\\server\\share\\x") != INVALID_FILE_ATTRIBUTES); }, ERROR_BAD_NETPATH},
        {"bad name", [] { return errorOf(GetFileAttributes("C:\\a<b") != INVALID_FILE_ATTRIBUTES); }, ERROR_INVALID_NAME},
        {"create an existing folder", [] { return errorOf(CreateDirectory("C:\\D") != 0); }, ERROR_ALREADY_EXISTS},
        {"create over a file", [] { return errorOf(CreateDirectory("C:\\d\\F.txt") != 0); }, ERROR_ALREADY_EXISTS},
        {"create under a missing folder", [] { return errorOf(CreateDirectory("C:\\nope\\x") != 0); }, ERROR_PATH_NOT_FOUND},
        {"create a drive's root", [] { return errorOf(CreateDirectory("C:\\") != 0); }, ERROR_ACCESS_DENIED},
        {"create a name too long", [&] { return errorOf(CreateDirectory("C:\\" + longName) != 0); }, ERROR_FILENAME_EXCED_RANGE},
        {"remove a folder not empty", [] { return errorOf(RemoveDirectory("C:\\full") != 0); }, ERROR_DIR_NOT_EMPTY},
        {"remove a file as folder", [] { return errorOf(RemoveDirectory("C:\\d\\f.txt") != 0); }, ERROR_DIRECTORY},
        {"remove a missing folder", [] { return errorOf(RemoveDirectory("C:\\nope") != 0); }, ERROR_FILE_NOT_FOUND},
        {"delete a missing file", [] { return errorOf(DeleteFile("C:\\d\\nope") != 0); }, ERROR_FILE_NOT_FOUND},
        {"delete under a missing folder", [] { return errorOf(DeleteFile("C:\\nope\\x") != 0); }, ERROR_PATH_NOT_FOUND},
        {"delete a folder", [] { return errorOf(DeleteFile("C:\\empty") != 0); }, ERROR_ACCESS_DENIED},
        {"copy a missing file", [] { return errorOf(CopyFile("C:\\d\\nope", "C:\\d\\new", 0) != 0); }, ERROR_FILE_NOT_FOUND},
        {"copy onto a file, failing if it exists", [] { return errorOf(CopyFile("C:\\d\\f.txt", "C:\\full\\X", 1) != 0); }, ERROR_FILE_EXISTS},
        {"copy onto a folder", [] { return errorOf(CopyFile("C:\\d\\f.txt", "C:\\empty", 0) != 0); }, ERROR_ACCESS_DENIED},
        {"copy a folder", [] { return errorOf(CopyFile("C:\\empty", "C:\\d\\g", 0) != 0); }, ERROR_ACCESS_DENIED},
        {"copy a file onto itself", [] { return errorOf(CopyFile("C:\\d\\f.txt", "C:\\D\\F.TXT", 0) != 0); }, ERROR_SHARING_VIOLATION},
        {"copy into a missing folder", [] { return errorOf(CopyFile("C:\\d\\f.txt", "C:\\nope\\f.txt", 0) != 0); }, ERROR_PATH_NOT_FOUND},
        {"move onto a file", [] { return errorOf(MoveFile("C:\\d\\f.txt", "C:\\full\\x") != 0); }, ERROR_ALREADY_EXISTS},
        {"move a missing file", [] { return errorOf(MoveFile("C:\\d\\nope", "C:\\d\\new") != 0); }, ERROR_FILE_NOT_FOUND},
        {"move into a missing folder", [] { return errorOf(MoveFile("C:\\d\\f.txt", "C:\\nope\\f.txt") != 0); }, ERROR_PATH_NOT_FOUND},
        {"read a missing file", [] { auto r = winsys::readFile("C:\\d\\nope"); return r ? ERROR_SUCCESS : r.error().code; }, ERROR_FILE_NOT_FOUND},
        {"full path of a network path", [&] { return errorOf(GetFullPathName("\\\\s\\x", &out) != 0); }, ERROR_BAD_NETPATH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The last error is seeded with a value no case expects, so a call that fails without
        // setting its own error cannot pass on a stale code.
        SetLastError(0xdeadbeef);
        EXPECT_EQ(c.call(), c.error);
    }
    // The failures changed nothing.
    EXPECT_EQ(readHost(p.host("C:\\d\\f.txt")), "x");
    EXPECT_EQ(readHost(p.host("C:\\full\\x")), "x");
    EXPECT_TRUE(fs::is_directory(p.host("C:\\empty")));
    EXPECT_FALSE(fs::exists(p.host("C:\\d\\new")));
}

// The read-only attribute is enforced by the layer itself, so even when tests run as root, where
// host permissions would not stop the change, each call must fail with ERROR_ACCESS_DENIED.
TEST(Files, ReadOnlyFilesRefuseChangeEvenForRoot) {
    TestPrefix p;
    p.writeFile("C:\\ro.txt", "keep");
    p.writeFile("C:\\other.txt", "other");
    p.setReadOnly("C:\\ro.txt");
    p.makeDir("C:\\rodir");
    p.setReadOnly("C:\\rodir");
    ASSERT_TRUE(GetFileAttributes("C:\\ro.txt") & FILE_ATTRIBUTE_READONLY);

    struct Case { const char* label; std::function<DWORD()> call; };
    const Case cases[] = {
        {"delete", [] { return errorOf(DeleteFile("C:\\RO.TXT") != 0); }},
        {"write", [] { return errorOf(winsys::writeFile("C:\\ro.txt", "new")); }},
        {"append", [] { return errorOf(winsys::appendFile("C:\\ro.txt", "new")); }},
        {"copy over", [] { return errorOf(CopyFile("C:\\other.txt", "C:\\ro.txt", 0) != 0); }},
        {"remove a read-only folder", [] { return errorOf(RemoveDirectory("C:\\rodir") != 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetLastError(0xdeadbeef);
        EXPECT_EQ(c.call(), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(readHost(p.host("C:\\ro.txt")), "keep");
    EXPECT_TRUE(fs::is_directory(p.host("C:\\rodir")));

    // Once the attribute is cleared, the file goes.
    ASSERT_TRUE(SetFileAttributes("C:\\ro.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(GetFileAttributes("C:\\ro.txt") & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(DeleteFile("C:\\ro.txt"));
    EXPECT_FALSE(fs::exists(p.host("C:\\ro.txt")));
}

TEST(Files, AppendCreatesThenAddsAtTheEnd) {
    TestPrefix p;
    EXPECT_EQ(winsys::appendFile("C:\\logs\\a.log", "one\r\n").error().code, ERROR_PATH_NOT_FOUND);
    p.makeDir("C:\\logs");
    // The first append failed because its folder was missing, so appendFile creates the file but
    // not the folders above it. Both calls here spell the path differently yet reach one host
    // file.
    ASSERT_TRUE(winsys::appendFile("C:\\LOGS\\a.log", "one\r\n").ok());
    ASSERT_TRUE(winsys::appendFile("C:\\logs\\A.LOG", "two\r\n").ok());
    EXPECT_EQ(readHost(p.host("C:\\logs\\a.log")), "one\r\ntwo\r\n");
}

// Plain files carry ARCHIVE, a leading dot adds HIDDEN, and a link adds REPARSE_POINT to its
// target's kind. A file link reports its target's size of 5, and a dangling link counts as a file
// of size 0.
TEST(Files, AttributesSizesAndTimes) {
    TestPrefix p;
    p.writeFile("C:\\t\\file.txt", "12345");
    p.writeFile("C:\\t\\.hidden", "");
    p.writeFile("C:\\t\\ro.txt", "");
    p.setReadOnly("C:\\t\\ro.txt");
    p.makeDir("C:\\t\\dir");
    fs::create_directory_symlink(p.host("C:\\t\\dir"), p.host("C:\\t\\dirlink"));
    fs::create_symlink(p.host("C:\\t\\file.txt"), p.host("C:\\t\\filelink"));
    fs::create_symlink(p.host("C:\\t\\gone"), p.host("C:\\t\\dangling"));

    constexpr DWORD A = FILE_ATTRIBUTE_ARCHIVE, D = FILE_ATTRIBUTE_DIRECTORY, R = FILE_ATTRIBUTE_READONLY,
                    H = FILE_ATTRIBUTE_HIDDEN, L = FILE_ATTRIBUTE_REPARSE_POINT;
    struct Case { const char* path; DWORD attributes; std::uint64_t size; };
    const Case cases[] = {
        {"C:\\t\\FILE.TXT", A, 5},
        {"C:\\t\\.hidden", A | H, 0},
        {"C:\\t\\ro.txt", A | R, 0},
        {"C:\\t\\dir", D, 0},
        {"C:\\t\\dirlink", D | L, 0},
        {"C:\\t\\filelink", A | L, 5},
        {"C:\\t\\dangling", A | L, 0},
        {"C:\\", D, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetFileAttributes(c.path), c.attributes);
        WIN32_FILE_ATTRIBUTE_DATA d;
        ASSERT_TRUE(GetFileAttributesEx(c.path, &d));
        EXPECT_EQ(d.dwFileAttributes, c.attributes);
        EXPECT_EQ((std::uint64_t{d.nFileSizeHigh} << 32) | d.nFileSizeLow, c.size);
    }

    // Times are 100 ns ticks from 1601.
    setHostTimes(p.host("C:\\t\\file.txt"), 1000000000, 5000000);
    WIN32_FILE_ATTRIBUTE_DATA d;
    ASSERT_TRUE(GetFileAttributesEx("C:\\t\\file.txt", &d));
    // 1000000000 s plus 11644473600 s from 1601 to 1970, times 10^7 ticks per second, plus 5000000
    // ns / 100 = 50000 ticks.
    const std::uint64_t expected = (1000000000ull + 11644473600ull) * 10000000ull + 50000ull;
    EXPECT_EQ(ticks(d.ftLastWriteTime), expected);
    EXPECT_EQ(ticks(d.ftLastAccessTime), expected);
    // A file made now was born now, whatever the host keeps.
    ASSERT_TRUE(GetFileAttributesEx("C:\\t\\.hidden", &d));
    // The creation time must be within one hour of the current time in the same tick scale.
    const auto now = (static_cast<std::int64_t>(::time(nullptr)) + 11644473600ll) * 10000000ll;
    EXPECT_LT(std::llabs(now - static_cast<std::int64_t>(ticks(d.ftCreationTime))), 3600ll * 10000000ll);
}

// Starting from 0664, setting READONLY clears every write bit, giving 0444. HIDDEN is not kept,
// since the name has no leading dot.
TEST(Files, SetFileAttributesTogglesTheWriteBits) {
    TestPrefix p;
    p.writeFile("C:\\f.txt", "x");
    const fs::path host = p.host("C:\\f.txt");
    fs::permissions(host, fs::perms(0664));
    ASSERT_TRUE(SetFileAttributes("C:\\F.TXT", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(hostMode(host), 0444u);
    EXPECT_EQ(GetFileAttributes("C:\\f.txt"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(SetFileAttributes("C:\\f.txt", FILE_ATTRIBUTE_NORMAL));
    // Clearing READONLY restores only the owner's write bit: the group write bit from 0664 does
    // not come back.
    EXPECT_EQ(hostMode(host), 0644u); // the owner's write only
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetFileAttributes("C:\\nope", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Files, CreateAndRemoveFolders) {
    TestPrefix p;
    // The umask is zeroed around the call so the 0755 seen below comes from the layer, and it is
    // restored at once so later code sees the old value.
    const mode_t saved = ::umask(0);
    const BOOL made = CreateDirectory("C:\\Users\\TESTER\\New");
    ::umask(saved);
    ASSERT_TRUE(made);
    const fs::path host = p.host("C:\\users\\tester\\New");
    ASSERT_TRUE(fs::is_directory(host));
    EXPECT_EQ(hostMode(host), 0755u); // never writable by others, whatever the umask
    // A trailing backslash and another letter case still name the same folder.
    EXPECT_TRUE(RemoveDirectory("C:\\users\\tester\\NEW\\"));
    EXPECT_FALSE(fs::exists(host));

    // A link to a folder is removed itself; the folder and its files stay.
    p.writeFile("C:\\real\\keep.txt", "x");
    fs::create_directory_symlink(p.host("C:\\real"), p.host("C:\\link"));
    EXPECT_TRUE(RemoveDirectory("C:\\link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(p.host("C:\\link"))));
    EXPECT_TRUE(fs::exists(p.host("C:\\real\\keep.txt")));
}

// The link target is made read-only, yet deleting the link must still succeed, because only the
// link itself is removed.
TEST(Files, DeleteFileRemovesLinksNotTargets) {
    TestPrefix p;
    p.writeFile("C:\\target.txt", "x");
    p.setReadOnly("C:\\target.txt");
    fs::create_symlink(p.host("C:\\target.txt"), p.host("C:\\link.txt"));
    p.makeDir("C:\\dir");
    fs::create_directory_symlink(p.host("C:\\dir"), p.host("C:\\dirlink"));

    EXPECT_TRUE(DeleteFile("C:\\link.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(p.host("C:\\link.txt"))));
    EXPECT_TRUE(fs::exists(p.host("C:\\target.txt")));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteFile("C:\\dirlink")); // a folder link is RemoveDirectory's
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Files, CopyFileKeepsContentTimeAndReadOnly) {
    TestPrefix p;
    p.writeFile("C:\\src.txt", "fresh");
    setHostTimes(p.host("C:\\src.txt"), 981158400, 0); // 2001-02-03
    p.writeFile("C:\\Old.txt", "a much longer old content");

    // The third argument 1 makes the copy fail if the target exists; here it does not.
    ASSERT_TRUE(CopyFile("C:\\src.txt", "C:\\new.txt", 1));
    EXPECT_EQ(readHost(p.host("C:\\new.txt")), "fresh");
    WIN32_FILE_ATTRIBUTE_DATA s, d;
    ASSERT_TRUE(GetFileAttributesEx("C:\\src.txt", &s));
    ASSERT_TRUE(GetFileAttributesEx("C:\\new.txt", &d));
    EXPECT_EQ(ticks(d.ftLastWriteTime), ticks(s.ftLastWriteTime));

    // Over an existing file in another case: replaced whole, no second file.
    ASSERT_TRUE(CopyFile("C:\\src.txt", "C:\\OLD.TXT", 0));
    EXPECT_EQ(readHost(p.host("C:\\Old.txt")), "fresh");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(p.host("C:\\"))) names.push_back(e.path().filename().string());
    EXPECT_EQ(std::count(names.begin(), names.end(), "Old.txt"), 1);
    // No second file that differs only in case may appear beside the target.
    for (const std::string& n : names) EXPECT_TRUE(n == "Old.txt" || !winsys::equalsNoCase(n, "old.txt")) << n;
    // A name starting with a dot would be a leftover temporary from replacing the target.
    for (const std::string& n : names) EXPECT_NE(n[0], '.') << "temporary left: " << n;

    // The copy of a read-only file is read-only.
    p.setReadOnly("C:\\src.txt");
    ASSERT_TRUE(CopyFile("C:\\src.txt", "C:\\ro-copy.txt", 1));
    EXPECT_TRUE(GetFileAttributes("C:\\ro-copy.txt") & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(readHost(p.host("C:\\ro-copy.txt")), "fresh");
}

TEST(Files, MoveFileRenamesFilesAndFolders) {
    TestPrefix p;
    p.writeFile("C:\\a\\one.txt", "1");
    p.writeFile("C:\\a\\sub\\two.txt", "2");
    ASSERT_TRUE(MoveFile("C:\\A\\ONE.TXT", "C:\\a\\uno.txt"));
    EXPECT_EQ(readHost(p.host("C:\\a\\uno.txt")), "1");
    EXPECT_FALSE(fs::exists(p.host("C:\\a\\one.txt")));

    // A whole folder moves with its contents.
    ASSERT_TRUE(MoveFile("C:\\a\\sub", "C:\\moved"));
    EXPECT_EQ(readHost(p.host("C:\\moved\\two.txt")), "2");

    // A change of case only is a rename, not a clash.
    ASSERT_TRUE(MoveFile("C:\\a\\uno.txt", "C:\\a\\UNO.TXT"));
    EXPECT_TRUE(fs::exists(p.host("C:\\a\\UNO.TXT")));
    EXPECT_FALSE(fs::exists(p.host("C:\\a\\uno.txt")));
}

TEST(Files, WholeFileReadAndWrite) {
    TestPrefix p;
    ASSERT_TRUE(winsys::writeFile("C:\\users\\TESTER\\data.bin", "a long first content"));
    const fs::path host = p.host("C:\\users\\tester\\data.bin");
    // A newly written file gets mode 0644.
    EXPECT_EQ(hostMode(host), 0644u);
    ASSERT_TRUE(winsys::writeFile("C:\\users\\tester\\DATA.BIN", "short"));
    EXPECT_EQ(readHost(host), "short"); // no stale tail
    EXPECT_EQ(text(winsys::readFile("C:\\users\\tester\\data.bin")), "short");
    // The second argument caps the bytes read, so only the first 3 of "short" come back.
    EXPECT_EQ(text(winsys::readFile("C:\\users\\tester\\data.bin", 3)), "sho");

    // A replaced file keeps its mode.
    fs::permissions(host, fs::perms(0600));
    ASSERT_TRUE(winsys::writeFile("C:\\users\\tester\\data.bin", std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_EQ(hostMode(host), 0600u);
    EXPECT_EQ(readHost(host), std::string("\0\1\2", 3));

    // Empty content empties the file.
    ASSERT_TRUE(winsys::writeFile("C:\\users\\tester\\data.bin", ""));
    EXPECT_EQ(fs::file_size(host), 0u);

    // Writing through a link changes its target and keeps the link.
    p.writeFile("C:\\target.txt", "old");
    fs::create_symlink(p.host("C:\\target.txt"), p.host("C:\\link.txt"));
    ASSERT_TRUE(winsys::writeFile("C:\\link.txt", "new"));
    EXPECT_TRUE(fs::is_symlink(p.host("C:\\link.txt")));
    EXPECT_EQ(readHost(p.host("C:\\target.txt")), "new");

    // Reading or writing a folder as a file fails with ERROR_ACCESS_DENIED, and writing under a
    // missing folder fails with ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(winsys::readFile("C:\\users").error().code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(winsys::writeFile("C:\\users", "x").error().code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(winsys::writeFile("C:\\nope\\x", "x").error().code, ERROR_PATH_NOT_FOUND);
}

// A file is read to the size it had when opened; one whose size the host
// does not give beforehand (a /proc file, size 0) is read to its end.
TEST(Files, ReadsTheWholeFileWhateverItsSizeSays) {
    TestPrefix p;
    std::string large(200000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 23);
    p.writeFile("C:\\data\\large.bin", large);
    p.writeFile("C:\\data\\empty.bin", "");
    const struct Row {
        const char* label;
        std::string path;
        std::size_t maxBytes;
        std::string expected;
    } rows[] = {
        {"larger than one read", "C:\\data\\large.bin", std::numeric_limits<std::size_t>::max(), large},
        {"cut at the bound", "C:\\data\\large.bin", 70000, large.substr(0, 70000)},
        {"empty", "C:\\data\\empty.bin", std::numeric_limits<std::size_t>::max(), ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(text(winsys::readFile(r.path, r.maxBytes)), r.expected);
    }
    // This reaches a host /proc file, whose size is reported as 0 although it has text.
    const std::string proc = text(winsys::readFile("Z:\\proc\\self\\status"));
    EXPECT_NE(proc.find("Name:"), std::string::npos) << proc;
}

// A shared read is served from memory only while the path names the very
// file read, unchanged, and only for a file whose last change is old enough
// for the host's clock to have moved since.
TEST(Files, ASharedReadIsReusedOnlyForTheSameUnchangedFile) {
    TestPrefix p;
    const auto host = [&](const char* path) { return p.host(path); };
    for (const char* name : {"C:\\m\\same.json", "C:\\m\\inplace.json", "C:\\m\\replaced.json", "C:\\m\\moved\\a.json"})
        p.writeFile(name, "first text");
    // Waiting over two seconds makes the four files written above old enough to be reused.
    // fresh.json is written after the wait, so it stays too new.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    p.writeFile("C:\\m\\fresh.json", "first text");

    // The same-length text is written over the old, and then the old modification time is put
    // back, so the size and times alone cannot reveal the change.
    const auto rewriteInPlace = [&](const char* path) {
        const fs::path file = host(path);
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out << "other text";
        out.close();
        setHostTimes(file, before.st_mtim.tv_sec, before.st_mtim.tv_nsec); // size and times as they were
    };
    const struct Row {
        const char* label;
        const char* path;
        std::function<void()> change;
        std::string expected;
        bool opened;
    } rows[] = {
        {"unchanged", "C:\\m\\same.json", [] {}, "first text", false},
        {"rewritten in place, size and times put back", "C:\\m\\inplace.json",
         [&] { rewriteInPlace("C:\\m\\inplace.json"); }, "other text", true},
        {"replaced by another file", "C:\\m\\replaced.json",
         [&] {
             p.writeFile("C:\\m\\new.json", "other text");
             // Renaming a new file over the old name replaces the file at that path with a
             // different one.
             fs::rename(host("C:\\m\\new.json"), host("C:\\m\\replaced.json"));
         },
         "other text", true},
        {"its folder replaced", "C:\\m\\moved\\a.json",
         [&] {
             // The folder moves away and a new folder with a new file takes its path.
             fs::rename(host("C:\\m\\moved"), host("C:\\m\\gone"));
             p.writeFile("C:\\m\\moved\\a.json", "other text");
         },
         "other text", true},
        {"changed moments ago", "C:\\m\\fresh.json", [] {}, "first text", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        // The first read primes the shared copy, and it must return the original text in every
        // row.
        EXPECT_EQ(text(winsys::readSharedFile(r.path)), "first text");
        r.change();
        // A non-blocking inotify watch on open events shows whether the second read touched the
        // file. A read that returns events means it was opened, and in the "unchanged" row nothing
        // may be opened.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, host(r.path).c_str(), IN_OPEN), 0);
        EXPECT_EQ(text(winsys::readSharedFile(r.path)), r.expected);
        char events[4096];
        EXPECT_EQ(::read(watch, events, sizeof events) > 0, r.opened);
        ::close(watch);
    }
    EXPECT_EQ(winsys::readSharedFile("C:\\m\\none.json").error().code, ERROR_FILE_NOT_FOUND);
}

// Small files are read whole and large ones mapped; either way the bytes are
// the file's, and they stay valid in a moved-to object.
TEST(Files, MappedBytesAreTheFilesOnBothSidesOfTheReadingLimit) {
    TestPrefix p;
    // Sizes are chosen around kReadWholeUpTo, the bound between reading a file whole and mapping
    // it.
    const std::size_t limit = winsys::MappedFile::kReadWholeUpTo;
    struct Case { const char* label; std::size_t size; };
    const Case cases[] = {{"empty", 0}, {"one byte", 1}, {"at the limit", limit}, {"just above it", limit + 1},
                          {"well above it", 3 * limit + 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes(c.size, '\0');
        // The pattern changes per byte and per 4096-byte block, so bytes from a wrong offset would
        // not match.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 4096);
        p.writeFile("C:\\data\\image.dll", bytes);
        auto mapped = winsys::mapFile("C:\\DATA\\image.dll");
        ASSERT_TRUE(mapped) << mapped.error().message;
        // The result is move-constructed, then move-assigned into a default object, and only the
        // final object's bytes are checked.
        winsys::MappedFile moved = std::move(*mapped);
        winsys::MappedFile assigned;
        assigned = std::move(moved);
        const auto span = assigned.bytes();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(span.data()), span.size()), bytes);
    }
    // Mapping a folder fails with ERROR_ACCESS_DENIED, and mapping a missing file fails with
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(winsys::mapFile("C:\\data").error().code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(winsys::mapFile("C:\\data\\none.dll").error().code, ERROR_FILE_NOT_FOUND);
}

TEST(Files, TempFileNames) {
    TestPrefix p;
    std::string name = "sentinel";
    // With a nonzero number, only its low 16 bits are used (2345 from 0x12345) and the prefix is
    // cut to three characters. The number is returned and no file is made.
    EXPECT_EQ(GetTempFileName("C:\\windows\\temp", "abcdef", 0x12345, &name), 0x12345u);
    EXPECT_EQ(name, "C:\\windows\\temp\\abc2345.tmp");
    EXPECT_FALSE(fs::exists(p.host("C:\\windows\\temp\\abc2345.tmp"))); // not made with a number given

    struct Case { const char* label; const char* folder; const char* prefix; const char* head; };
    const Case cases[] = {
        {"three prefix characters", "C:\\windows\\temp\\", "gkx-long", "C:\\windows\\temp\\gkx"},
        {"short prefix, no trailing backslash", "C:\\windows\\temp", "g", "C:\\windows\\temp\\g"},
        {"empty prefix", "C:\\windows\\temp", "", "C:\\windows\\temp\\"},
        {"characters, not bytes", "C:\\windows\\temp", "\xC3\xA9\xC3\xA0\xC3\xBCx", "C:\\windows\\temp\\\xC3\xA9\xC3\xA0\xC3\xBC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        name.clear();
        // With 0, a free number is chosen, written in upper-case hex, and an empty file is created
        // under that name.
        const UINT n = GetTempFileName(c.folder, c.prefix, 0, &name);
        ASSERT_NE(n, 0u);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", n);
        EXPECT_EQ(name, std::string(c.head) + hex + ".tmp");
        auto data = winsys::readFile(name);
        ASSERT_TRUE(data) << data.error().message; // made, empty
        EXPECT_TRUE(data->empty());
    }

    struct Bad { const char* label; const char* folder; const char* prefix; DWORD error; };
    p.writeFile("C:\\file.txt", "x");
    const Bad bad[] = {
        {"missing folder", "C:\\nope", "x", ERROR_DIRECTORY},
        {"a file as folder", "C:\\file.txt", "x", ERROR_DIRECTORY},
        {"missing drive", "Q:\\", "x", ERROR_DIRECTORY},
        {"separator in the prefix", "C:\\windows\\temp", "a\\b", ERROR_INVALID_NAME},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.label);
        name = "sentinel";
        SetLastError(0xdeadbeef);
        // Every failure returns 0, sets the expected error and leaves the output string untouched.
        EXPECT_EQ(GetTempFileName(c.folder, c.prefix, 0, &name), 0u);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(name, "sentinel");
    }
}

TEST(Files, TempFileNameSkipsTakenNamesInAnyCaseAndFailsWhenAllAre) {
    TestPrefix p;
    p.makeDir("C:\\t");
    const fs::path folder = p.host("C:\\t");
    constexpr unsigned kFree = 0xBEEF, kOtherCase = 0xABCD;
    // This creates a file for every 16-bit number except 0xBEEF. 0xABCD is written in lower-case
    // hex with ".TMP", so finding it as taken proves the check ignores case.
    for (unsigned n = 1; n <= 0xFFFF; ++n) {
        if (n == kFree) continue;
        char file[32];
        std::snprintf(file, sizeof file, n == kOtherCase ? "zz%x.TMP" : "zz%X.tmp", n);
        std::ofstream(folder / file).put('x');
    }
    std::string name;
    EXPECT_EQ(GetTempFileName("C:\\t", "zz", 0, &name), kFree);
    EXPECT_EQ(name, "C:\\t\\zzBEEF.tmp");
    SetLastError(0xdeadbeef);
    // The first call created zzBEEF.tmp, so every number is now taken and the call fails with
    // ERROR_FILE_EXISTS.
    EXPECT_EQ(GetTempFileName("C:\\t", "zz", 0, &name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

// Paths folded already and paths that need folding: each answer as the
// folding gives it, its length in UTF-16 units, or the error.
TEST(Files, FullPathName) {
    const struct {
        const char* in;
        const char* full; // nullptr: fails with `error`
        DWORD error;
    } cases[] = {
        {"\\\\?\\c:/a/../\xC3\xA9\\", "C:\\\xC3\xA9\\", 0},
        {"C:\\x\\*.txt", "C:\\x\\*.txt", 0},
        {"c:\\Users\\Me\\np\xC3\xA9.dll", "C:\\Users\\Me\\np\xC3\xA9.dll", 0},
        {"C:\\a.\\b c\\d", "C:\\a.\\b c\\d", 0},
        {"d:\\", "D:\\", 0},
        {"C:\\a\\", "C:\\a\\", 0},
        {"C:\\a\\\\b", "C:\\a\\b", 0},
        {"C:\\a/b", "C:\\a\\b", 0},
        {"C:\\a\\.\\b", "C:\\a\\b", 0},
        {"C:\\a\\..\\b", "C:\\b", 0},
        {"C:\\..", "C:\\", 0},
        {"C:\\a\\b.", "C:\\a\\b", 0},
        {"C:\\a\\b ", "C:\\a\\b", 0},
        {"C:\\a\\...", "C:\\a\\", 0},
        {"C:\\a|b", nullptr, ERROR_INVALID_NAME},
        {"C:\\a\\b:c", nullptr, ERROR_INVALID_NAME},
        {"C:\\a?\\b", nullptr, ERROR_INVALID_NAME},
        {"1:\\a", nullptr, ERROR_PATH_NOT_FOUND},
        {"C:a", "C:\\a", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string full = "sentinel";
        SetLastError(0xdeadbeef);
        // The returned count is in UTF-16 units: "C:\é\" is 6 bytes of UTF-8 but 5 units.
        const DWORD n = GetFullPathName(c.in, &full);
        if (!c.full) {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(full, "sentinel");
            continue;
        }
        EXPECT_EQ(full, c.full);
        EXPECT_EQ(n, winsys::utf16Length(c.full));
    }
}

TEST(Files, TreeDeeperThanMaxPath) {
    TestPrefix p;
    std::string path = "C:\\deep";
    ASSERT_TRUE(CreateDirectory(path));
    std::vector<std::string> folders{path};
    for (int i = 0; i < 25; ++i) {
        // Each of 25 levels adds over 20 characters, taking the path past 600 and far beyond
        // MAX_PATH.
        path += "\\level_" + std::to_string(i) + "_abcdefghijklmnop";
        // With and without the long-path prefix alike.
        ASSERT_TRUE(CreateDirectory(i % 2 ? "\\\\?\\" + path : path)) << i << ": " << GetLastError();
        folders.push_back(path);
    }
    ASSERT_GT(path.size(), 600u);
    const std::string file = path + "\\Leaf.txt";
    ASSERT_TRUE(winsys::writeFile(file, "deep"));
    EXPECT_EQ(text(winsys::readFile("\\\\?\\" + path + "\\LEAF.TXT")), "deep");
    EXPECT_EQ(GetFileAttributes(file), FILE_ATTRIBUTE_ARCHIVE);

    WIN32_FIND_DATA d;
    // The search yields ".", ".." and then the file, in that order, and the handle is closed when
    // h goes out of scope.
    UniqueFindHandle h(FindFirstFile(path + "\\*.*", &d));
    ASSERT_TRUE(h) << GetLastError();
    std::vector<std::string> names{d.cFileName};
    while (FindNextFile(h.get(), &d)) names.push_back(d.cFileName);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Leaf.txt"}));

    ASSERT_TRUE(DeleteFile(file));
    // Folders are removed deepest first, since RemoveDirectory refuses a folder that is not empty.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) ASSERT_TRUE(RemoveDirectory(*it)) << *it;
    EXPECT_FALSE(fs::exists(p.host("C:\\deep")));
}
