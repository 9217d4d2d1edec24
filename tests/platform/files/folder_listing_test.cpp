#include "platform/files/folder_listing.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/core/lasterror.h"
#include "platform/files/find.h"
#include "platform/files/paths.h"
#include "tests/support/test_prefix.h"

namespace fs = std::filesystem;
using testsupport::TestPrefix;

namespace {

// What a search of the folder's "*" says of each entry but "." and "..":
// its name, whether it is a folder and whether it is a link.
std::vector<winsys::KindEntry> searched(const std::string& folder) {
    std::vector<winsys::KindEntry> out;
    win::WIN32_FIND_DATA d;
    win::UniqueFindHandle h(win::FindFirstFile(folder + "\\*", &d));
    if (!h) return out;
    do {
        if (d.cFileName == "." || d.cFileName == "..") continue;
        out.push_back({d.cFileName, (d.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (d.dwFileAttributes & win::FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    } while (win::FindNextFile(h.get(), &d));
    return out;
}

} // namespace

// Every kind of entry, named so that order without regard to case and by
// bytes both matter, gives the kind and the place a search gives it.
TEST(FolderKinds, ListAsASearchDoes) {
    TestPrefix p;
    p.makeDir("C:\\x\\Dir");
    for (const char* f : {"C:\\x\\b.TXT", "C:\\x\\a.txt", "C:\\x\\B.txt", "C:\\x\\.hidden", "C:\\x\\noext"})
        p.writeFile(f, "");
    fs::create_directory_symlink(p.host("C:\\x\\Dir"), p.host("C:\\x\\toDir"));
    fs::create_symlink(p.host("C:\\x\\a.txt"), p.host("C:\\x\\toFile"));
    fs::create_symlink(p.host("C:\\x\\gone"), p.host("C:\\x\\dangling"));
    p.writeFile("C:\\x\\Dir\\inner", ""); // below: not listed

    for (const char* folder : {"C:\\x", "c:/X/", "\\\\?\\C:\\x"}) {
        SCOPED_TRACE(folder);
        auto listed = winsys::listFolderKinds(folder);
        ASSERT_TRUE(listed.ok());
        const auto expected = searched("C:\\x");
        ASSERT_EQ(listed->size(), 9u);
        ASSERT_EQ(listed->size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ((*listed)[i].name, expected[i].name) << i;
            EXPECT_EQ((*listed)[i].folder, expected[i].folder) << expected[i].name;
            EXPECT_EQ((*listed)[i].link, expected[i].link) << expected[i].name;
        }
    }
    // The kinds themselves, not only their agreement.
    auto listed = winsys::listFolderKinds("C:\\x");
    ASSERT_TRUE(listed.ok());
    for (const auto& e : *listed) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.folder, e.name == "Dir" || e.name == "toDir");
        EXPECT_EQ(e.link, e.name.starts_with("to") || e.name == "dangling");
    }
}

TEST(FolderKinds, AnEmptyFolderIsListedAndAMissingOneIsNot) {
    TestPrefix p;
    p.makeDir("C:\\empty");
    p.writeFile("C:\\file", "");
    const auto empty = winsys::listFolderKinds("C:\\empty");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());

    struct Case {
        const char* folder;
        win::DWORD code;
    };
    for (const Case& c : {Case{"C:\\missing", win::ERROR_PATH_NOT_FOUND}, Case{"C:\\missing\\deeper", win::ERROR_PATH_NOT_FOUND},
                          Case{"C:\\file", win::ERROR_DIRECTORY}}) {
        SCOPED_TRACE(c.folder);
        const auto listed = winsys::listFolderKinds(c.folder);
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(listed.error().code, c.code);
    }
}

TEST(FolderKinds, AHostNameHoldingABackslashIsNotListed) {
    TestPrefix p;
    p.makeDir("C:\\x");
    std::ofstream(p.host("C:\\x") / "a\\b").put('x');
    p.writeFile("C:\\x\\plain", "");
    auto listed = winsys::listFolderKinds("C:\\x");
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, "plain");
}

// Under WOW64 a folder is listed where a search of its "*" looks: in
// syswow64 for system32 and the folders below it, in system32 for the
// exempt ones, and in system32 for all of them with redirection off.
TEST(FolderKinds, AFolderIsListedWhereASearchOfItsStarLooks) {
    TestPrefix p;
    for (const char* side : {"system32", "syswow64"})
        for (const char* below : {"", "\\catroot", "\\drivers", "\\drivers\\etc"})
            p.writeFile(std::string("C:\\windows\\") + side + below + "\\in." + side, "");
    const auto names = [](const std::vector<winsys::KindEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.name);
        return out;
    };
    struct Case {
        const char* folder;
        const char* side; // of the one file listed
    };
    const Case redirected[] = {{"C:\\windows\\system32", "syswow64"},
                               {"C:\\windows\\system32\\catroot", "system32"},
                               {"C:\\windows\\system32\\drivers", "syswow64"},
                               {"C:\\windows\\system32\\drivers\\etc", "system32"}};
    for (const bool off : {false, true}) {
        void* old = nullptr;
        if (off) {
            ASSERT_TRUE(win::Wow64DisableWow64FsRedirection(&old));
        }
        for (const Case& c : redirected) {
            SCOPED_TRACE(std::string(c.folder) + (off ? " (redirection off)" : ""));
            auto listed = winsys::listFolderKinds(c.folder);
            ASSERT_TRUE(listed.ok());
            EXPECT_EQ(names(*listed), names(searched(c.folder)));
            const std::string side = off ? "system32" : c.side;
            EXPECT_TRUE(std::ranges::count(names(*listed), "in." + side) == 1) << side;
        }
        if (off) {
            ASSERT_TRUE(win::Wow64RevertWow64FsRedirection(old));
        }
    }
}
