// A read round remembers where paths led, what the looks at entries found
// and the bytes of the files read, so that the calls asking about one file
// take the first one's answer. What the layer itself changes must still be
// seen at once by the round's next read, and nothing may outlive the round.
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/core/lasterror.h"
#include "platform/files/files.h"
#include "platform/files/find.h"
#include "platform/files/paths.h"
#include "tests/support/test_prefix.h"

namespace fs = std::filesystem;
using testsupport::TestPrefix;

namespace {

std::string text(const winsys::Result<std::vector<std::uint8_t>>& r) {
    return r ? std::string(r->begin(), r->end()) : "<error " + std::to_string(r.error().code) + ">";
}

// Attributes and size as GetFileAttributesEx gives them, or its error.
std::string facts(const std::string& path) {
    win::WIN32_FILE_ATTRIBUTE_DATA d;
    if (!win::GetFileAttributesEx(path, &d)) return "<error " + std::to_string(win::GetLastError()) + ">";
    return std::to_string(d.dwFileAttributes) + "/" + std::to_string(d.nFileSizeLow);
}

// Every entry a search finds: name, attributes and size; or its error.
std::string found(const std::string& pattern) {
    win::WIN32_FIND_DATA d;
    win::UniqueFindHandle h(win::FindFirstFile(pattern, &d));
    if (!h) return "<error " + std::to_string(win::GetLastError()) + ">";
    std::string out;
    do out += d.cFileName + ":" + std::to_string(d.dwFileAttributes) + "/" + std::to_string(d.nFileSizeLow) + " ";
    while (win::FindNextFile(h.get(), &d));
    return out;
}

// What each kind of read says about the folder C:\d and its file f.txt.
std::vector<std::string> reads() {
    std::vector<std::string> out;
    for (const char* path : {"C:\\d\\f.txt", "C:\\D\\F.TXT", "C:\\d\\g.txt", "C:\\d\\New", "C:\\d"})
        out.push_back(std::string(path) + " " + facts(path) + " " + found(path));
    out.push_back(found("C:\\d\\*"));
    out.push_back(text(winsys::readFile("C:\\d\\f.txt")));
    out.push_back(text(winsys::readFile("C:\\d\\F.txt", 3)));
    out.push_back(text(winsys::readSharedFile("C:\\d\\f.TXT")));
    auto mapped = winsys::mapFile("C:\\D\\f.txt");
    out.push_back(mapped ? std::string(mapped->bytes().begin(), mapped->bytes().end()) : "<error>");
    auto host = winsys::toHostPath("C:\\d\\NEW");
    out.push_back(host ? host->filename().string() : "<error>");
    return out;
}

} // namespace

TEST(RoundMemory, TheLayersOwnChangesAreSeenAtOnce) {
    struct Case {
        const char* label;
        std::function<bool()> change; // through the layer, inside the round
    };
    const Case cases[] = {
        {"a file replaced", [] { return bool(winsys::writeFile("C:\\d\\f.txt", "other text")); }},
        {"a file added to", [] { return bool(winsys::appendFile("C:\\d\\f.txt", " and more")); }},
        {"a file made read-only", [] { return win::SetFileAttributes("C:\\d\\f.txt", win::FILE_ATTRIBUTE_READONLY) != 0; }},
        {"a file deleted", [] { return win::DeleteFile("C:\\d\\f.txt") != 0; }},
        {"a file renamed", [] { return win::MoveFile("C:\\d\\f.txt", "C:\\d\\g.txt") != 0; }},
        {"a file copied over another", [] { return win::CopyFile("C:\\x\\g.txt", "C:\\d\\f.txt", 0) != 0; }},
        {"a folder made where a name was missing", [] { return win::CreateDirectory("C:\\d\\NEW") != 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestPrefix prefix;
        prefix.writeFile("C:\\d\\f.txt", "first text");
        prefix.writeFile("C:\\x\\g.txt", "a copy's text");
        std::vector<std::string> before, seen;
        {
            const winsys::ReadRound round;
            before = reads();
            ASSERT_EQ(reads(), before); // the second from the round's memory
            ASSERT_TRUE(c.change());
            seen = reads();
        }
        prefix.reopen(); // a machine opened afresh, no round: what the disk holds
        const auto now = reads();
        EXPECT_EQ(seen, now);
        EXPECT_NE(now, before); // the change is one the reads show
    }
}

// The calls that read one file in a round open it once; the next round
// opens it again and sees what changed on the host in between.
TEST(RoundMemory, ARoundOpensAFileOnceAndForgetsItAtItsEnd) {
    TestPrefix prefix;
    prefix.writeFile("C:\\d\\f.txt", "first text");
    const fs::path host = prefix.host("C:\\d\\f.txt");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, host.c_str(), IN_OPEN), 0);
    // Whether the file was opened since the last look (the kernel merges
    // like events that wait, so each read is looked after by itself).
    const auto opened = [&] {
        char events[4096];
        return ::read(watch, events, sizeof events) > 0;
    };
    // Each kind of read once, in order; what it got and whether it opened the file.
    const auto readAll = [&] {
        std::vector<std::pair<std::string, bool>> got;
        const auto note = [&](std::string bytes) { got.emplace_back(std::move(bytes), opened()); };
        note(text(winsys::readFile("C:\\d\\f.txt", 5)));
        note(text(winsys::readFile("C:\\D\\F.TXT")));
        auto mapped = winsys::mapFile("C:\\d\\f.txt");
        note(mapped ? std::string(mapped->bytes().begin(), mapped->bytes().end()) : "<error>");
        note(text(winsys::readSharedFile("C:\\d\\f.txt")));
        return got;
    };
    using Reads = std::vector<std::pair<std::string, bool>>;
    {
        const winsys::ReadRound round;
        // The first read took five bytes only: the whole file is read once more.
        EXPECT_EQ(readAll(), (Reads{{"first", true}, {"first text", true}, {"first text", false}, {"first text", false}}));
    }
    std::ofstream(host) << "second text"; // behind the layer's back, between rounds
    (void)opened();
    {
        const winsys::ReadRound round;
        EXPECT_EQ(readAll(), (Reads{{"secon", true}, {"second text", true}, {"second text", false}, {"second text", false}}));
    }
    // Outside a round each read opens the file.
    EXPECT_EQ(readAll(), (Reads{{"secon", true}, {"second text", true}, {"second text", true}, {"second text", true}}));
    ::close(watch);
}

// A head read in a round reads a small file whole, so that the round's
// whole reads of it open nothing; a larger file, or one read outside a
// round, is opened again for the whole.
TEST(RoundMemory, AHeadReadOfASmallFileServesTheRoundsWholeReads) {
    TestPrefix prefix;
    struct Case {
        std::size_t size;
        bool inRound, wholeOpensAgain;
    } cases[] = {{20, true, false}, {winsys::MappedFile::kReadWholeUpTo, true, false},
                 {winsys::MappedFile::kReadWholeUpTo + 1, true, true}, {20, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.inRound ? " in a round" : " outside a round"));
        std::string bytes(c.size, 'x');
        for (std::size_t i = 0; i < c.size; i += 7) bytes[i] = static_cast<char>('a' + i % 26);
        prefix.writeFile("C:\\h\\f.bin", bytes);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, prefix.host("C:\\h\\f.bin").c_str(), IN_OPEN), 0);
        const auto opened = [&] {
            char events[4096];
            return ::read(watch, events, sizeof events) > 0;
        };
        std::optional<winsys::ReadRound> round;
        if (c.inRound) round.emplace();
        EXPECT_EQ(text(winsys::readFileHead("C:\\h\\f.bin", 10)), bytes.substr(0, 10));
        EXPECT_TRUE(opened());
        EXPECT_EQ(text(winsys::readFile("C:\\h\\f.bin")), bytes);
        EXPECT_EQ(opened(), c.wholeOpensAgain);
        auto mapped = winsys::mapFile("C:\\h\\f.bin");
        ASSERT_TRUE(mapped.ok());
        EXPECT_TRUE(std::string(mapped->bytes().begin(), mapped->bytes().end()) == bytes);
        EXPECT_EQ(opened(), !c.inRound || c.wholeOpensAgain);
        ::close(watch);
    }
}

// "." and ".." of a listing may come from what the round knows of the
// folder and of its parent; they must be the folder and its real parent,
// also for a folder that is a link to one elsewhere.
TEST(RoundMemory, DotAndDotDotAreTheFolderAndItsRealParent) {
    TestPrefix prefix;
    prefix.writeFile("C:\\plain\\sub\\a.txt", "a");
    prefix.writeFile("C:\\elsewhere\\target\\b.txt", "b");
    const fs::path root = prefix.host("C:\\");
    fs::create_directory_symlink(root / "elsewhere/target", root / "plain/link");
    // The two parents differ: only the link's real parent is read-only.
    prefix.setReadOnly("C:\\elsewhere");
    // The attributes of "." and ".." as a search of the folder gives them.
    const auto dots = [](const std::string& folder) {
        win::WIN32_FIND_DATA d;
        win::UniqueFindHandle h(win::FindFirstFile(folder + "\\*.*", &d));
        std::string out = d.cFileName + ":" + std::to_string(d.dwFileAttributes);
        EXPECT_TRUE(win::FindNextFile(h.get(), &d));
        return out + " " + d.cFileName + ":" + std::to_string(d.dwFileAttributes);
    };
    const auto attributes = [](const std::string& path) { return std::to_string(win::GetFileAttributes(path)); };
    const struct {
        const char* folder;
        const char* real;
        const char* realParent;
    } cases[] = {{"C:\\plain\\sub", "C:\\plain\\sub", "C:\\plain"},
                 {"C:\\plain\\link", "C:\\elsewhere\\target", "C:\\elsewhere"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string expected = ".:" + attributes(c.real) + " ..:" + attributes(c.realParent);
        EXPECT_EQ(dots(c.folder), expected);
        const winsys::ReadRound round;
        // What the round may learn first: the folder and the one holding it looked at.
        facts(c.folder);
        found(c.folder);
        facts("C:\\plain");
        EXPECT_EQ(dots(c.folder), expected);
    }
    prefix.setReadOnly("C:\\elsewhere", false);
}

// A round shared by code that turns WOW64 redirection off and on: each
// spelling of a path in system32 leads to syswow64 while it is on and to
// system32 while it is off, whatever the round asked before.
TEST(RoundMemory, RedirectionDecidesWhereSystem32LeadsInOneRound) {
    TestPrefix prefix;
    prefix.writeFile("C:\\windows\\system32\\x.dll", "native");
    prefix.writeFile("C:\\windows\\syswow64\\x.dll", "wow");
    prefix.writeFile("C:\\d\\f.txt", "plain");
    // What each kind of read makes of `path`, with redirection on or off.
    const auto read = [](const std::string& path, bool redirected) {
        void* old = nullptr;
        if (!redirected) {
            EXPECT_TRUE(win::Wow64DisableWow64FsRedirection(&old));
        }
        auto host = winsys::toHostPath(path);
        const std::string out = facts(path) + " " + found(path) + " " + text(winsys::readFile(path)) + " " +
                                (host ? host->parent_path().filename().string() : "<error>");
        if (!redirected) {
            EXPECT_TRUE(win::Wow64RevertWow64FsRedirection(old));
        }
        return out;
    };
    const struct {
        const char* path;
        const char* on;  // what the path leads to with redirection on
        const char* off; // and with it off
    } cases[] = {
        {"C:\\windows\\system32\\x.dll", "wow", "native"},
        {"C:\\WINDOWS\\SYSTEM32\\X.DLL", "wow", "native"},
        {"c:/windows/temp/../system32/x.dll", "wow", "native"},
        {"C:\\windows\\syswow64\\x.dll", "wow", "wow"},
        {"C:\\d\\f.txt", "plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto expect = [&](bool redirected) {
            const std::string got = read(c.path, redirected);
            EXPECT_NE(got.find(std::string(" ") + (redirected ? c.on : c.off) + " "), std::string::npos) << got;
            return got;
        };
        const std::string on = expect(true), off = expect(false);
        const winsys::ReadRound round;
        // Asked in both orders within the round, each answer stays the one outside it.
        EXPECT_EQ(read(c.path, true), on);
        EXPECT_EQ(read(c.path, false), off);
        EXPECT_EQ(read(c.path, true), on);
    }
}

// A change of an entry drops what the round knew of its folder and below,
// and the listing of the folder above (it shows the folder's times), but
// keeps what it knew of other folders: a file elsewhere is not opened again.
TEST(RoundMemory, AChangeInOneFolderKeepsWhatTheRoundKnowsOfAnother) {
    TestPrefix prefix;
    prefix.writeFile("C:\\d\\f.txt", "first text");
    prefix.writeFile("C:\\x\\g.txt", "other folder");
    // The folder's time set back, so that the change shows in it at any clock's grain.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, prefix.host("C:\\d").c_str(), old, 0), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, prefix.host("C:\\x\\g.txt").c_str(), IN_OPEN), 0);
    const auto opened = [&] {
        char events[4096];
        return ::read(watch, events, sizeof events) > 0;
    };
    // The last-write time of C:\d as a search of the drive's root lists it.
    const auto listedTime = [] {
        win::WIN32_FIND_DATA d;
        win::UniqueFindHandle h(win::FindFirstFile("C:\\*", &d));
        do
            if (d.cFileName == "d") return std::to_string(d.ftLastWriteTime.dwHighDateTime) + ":" +
                                          std::to_string(d.ftLastWriteTime.dwLowDateTime);
        while (win::FindNextFile(h.get(), &d));
        return std::string("<not listed>");
    };
    std::vector<std::string> seen;
    {
        const winsys::ReadRound round;
        const std::string before = listedTime();
        EXPECT_EQ(text(winsys::readFile("C:\\x\\g.txt")), "other folder");
        EXPECT_TRUE(opened());
        const std::vector<std::string> first = reads();
        ASSERT_TRUE(winsys::writeFile("C:\\d\\new.txt", "new"));
        EXPECT_EQ(text(winsys::readFile("C:\\x\\g.txt")), "other folder");
        EXPECT_FALSE(opened()); // still the round's bytes
        seen = reads();
        EXPECT_NE(seen, first);
        EXPECT_NE(listedTime(), before);
        seen.push_back(listedTime());
    }
    const std::vector<std::string> fresh = reads();
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.end() - 1), fresh);
    EXPECT_EQ(seen.back(), listedTime());
    ::close(watch);
}

// Host paths name places as text; a path through a link and the real path
// of the same folder do not. A change made through one of them is seen
// through the other at once, in whichever order the round met them.
TEST(RoundMemory, AChangeIsSeenThroughALinkAndThroughTheRealPath) {
    const struct {
        const char* readThrough;
        const char* changeThrough;
    } cases[] = {{"C:\\link", "C:\\real"}, {"C:\\real", "C:\\link"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.readThrough) + " read, " + c.changeThrough + " changed");
        TestPrefix prefix;
        prefix.writeFile("C:\\real\\f.txt", "first text");
        fs::create_directory_symlink(prefix.host("C:\\real"), prefix.host("C:\\") / "link");
        const std::string file = std::string(c.readThrough) + "\\f.txt";
        const auto look = [&] {
            return text(winsys::readFile(file)) + " " + facts(file) + " " + found(std::string(c.readThrough) + "\\*");
        };
        const winsys::ReadRound round;
        const std::string before = look();
        ASSERT_TRUE(winsys::writeFile(std::string(c.changeThrough) + "\\f.txt", "second, longer text"));
        ASSERT_TRUE(winsys::writeFile(std::string(c.changeThrough) + "\\g.txt", "added"));
        const std::string after = look();
        EXPECT_NE(after.find("second, longer text"), std::string::npos) << after;
        EXPECT_NE(after.find("g.txt"), std::string::npos) << after;
        EXPECT_NE(after, before);
    }
}
