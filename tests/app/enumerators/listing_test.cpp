// The enumerators' folder listings: what a listing says is missing, and a
// listing round, in which a folder is listed once and which ends with the
// outermost round, keeping apart what one text names with WOW64
// redirection on and off.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/enumerators/enumcalls.h"
#include "platform/files/paths.h"
#include "tests/support/test_prefix.h"

namespace {

namespace fs = std::filesystem;
using sorlix::Enum::Listing;
using sorlix::Enum::ListingRound;

// Renders a listing as names in the listing's order, with folders marked by a trailing backslash,
// for example Install.RDF and Plugins\.
std::vector<std::string> names(const sorlix::Enum::Listed& listed) {
    std::vector<std::string> out;
    for (const sorlix::Enum::FolderEntry& e : listed) out.push_back(e.name + (e.folder ? "\\" : ""));
    return out;
}

// lacks() answers true only for a folder that was listed and holds no entry of that name in any
// case. A missing folder or a file answers false.
TEST(Listing, LacksOnlyWhatAListedFolderDoesNotHold) {
    testsupport::TestPrefix p;
    p.writeFile("C:\\ext\\full\\Install.RDF", "x");
    p.writeFile("C:\\ext\\file", "x");
    p.makeDir("C:\\ext\\empty");
    p.makeDir("C:\\ext\\full\\Plugins");
    struct Row {
        const char* label;
        std::string folder;
        const char* name;
        bool lacks;
    };
    const Row rows[] = {
        {"an empty folder", "C:\\ext\\empty", "install.rdf", true},
        {"an empty folder written with a trailing backslash", "C:\\ext\\empty\\", "install.rdf", true},
        {"a file of the name in another case", "C:\\ext\\full", "install.rdf", false},
        {"a folder of the name", "C:\\ext\\FULL", "plugins", false},
        {"another name", "C:\\ext\\full", "manifest.json", true},
        {"a folder that is not there: a look might still find it", "C:\\ext\\none", "install.rdf", false},
        {"a file, which lists nothing", "C:\\ext\\file", "install.rdf", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(Listing(r.folder).lacks(r.name), r.lacks);
        // Each row is asked once without a round and once within one, and both answers must agree.
        const ListingRound round;
        EXPECT_EQ(Listing(r.folder).lacks(r.name), r.lacks);
    }
    // Entries keep their case on disk, whatever case a lookup uses.
    EXPECT_EQ(names(Listing("C:\\ext\\full")), (std::vector<std::string>{"Install.RDF", "Plugins\\"}));
}

TEST(Listing, ARoundListsAFolderOnceUntilItsOutermostRoundEnds) {
    testsupport::TestPrefix p;
    p.makeDir("C:\\ext\\one");
    const std::vector<std::string> before{"one\\"}, after{"one\\", "two\\"};
    // The outer round is held in an optional so it can end mid-test through reset().
    std::optional<ListingRound> outer(std::in_place);
    EXPECT_EQ(names(Listing("C:\\ext")), before);
    // "two" is made directly on the host. Within the round, the earlier listing holding only "one"
    // is still answered, also for another case and a trailing backslash.
    fs::create_directory(p.host("C:\\ext\\two"));
    EXPECT_EQ(names(Listing("C:\\EXT\\")), before) << "another spelling of the folder";
    { const ListingRound inner; }
    // The inner round that just ended left the outer round's listing in place.
    EXPECT_EQ(names(Listing("C:\\ext")), before) << "after an inner round";
    outer.reset();
    // Once the outermost round has ended, the folder is listed afresh and "two" appears.
    EXPECT_EQ(names(Listing("C:\\ext")), after) << "without a round";
    const ListingRound next;
    EXPECT_EQ(names(Listing("C:\\ext")), after) << "in the next round";
}

TEST(Listing, ARoundKeepsSystem32WithAndWithoutRedirectionApart) {
    testsupport::TestPrefix p; // 64-bit Windows: the process runs under WOW64
    p.makeDir("C:\\windows\\system32\\x\\native");
    p.makeDir("C:\\windows\\syswow64\\x\\wow");
    p.makeDir("C:\\users\\tester\\x\\own");
    const ListingRound round;
    // The process starts with redirection on, so system32 reaches syswow64 and lists "wow".
    ASSERT_TRUE(win::isFsRedirectionActive());
    EXPECT_EQ(names(Listing("C:\\windows\\system32\\x")), std::vector<std::string>{"wow\\"});
    EXPECT_EQ(names(Listing("C:\\users\\tester\\x")), std::vector<std::string>{"own\\"});
    void* old = nullptr;
    // `old` receives the state that the revert below restores.
    ASSERT_TRUE(win::Wow64DisableWow64FsRedirection(&old));
    EXPECT_EQ(names(Listing("C:\\windows\\system32\\x")), std::vector<std::string>{"native\\"});
    EXPECT_EQ(names(Listing("C:\\windows\\SysWOW64\\x")), std::vector<std::string>{"wow\\"});
    // The removal is not seen. A path that redirection leaves alone is one listed folder whether
    // redirection is on or off.
    fs::remove(p.host("C:\\users\\tester\\x\\own"));
    EXPECT_EQ(names(Listing("C:\\users\\tester\\x")), std::vector<std::string>{"own\\"}) << "one folder either way";
    ASSERT_TRUE(win::Wow64RevertWow64FsRedirection(old));
    // Back under redirection, system32 again answers the redirected listing.
    EXPECT_EQ(names(Listing("C:\\windows\\system32\\x")), std::vector<std::string>{"wow\\"});
}

} // namespace
