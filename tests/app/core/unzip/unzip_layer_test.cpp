#include "platform/unzip/unzip.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/core/cunzip.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "tests/support/file_tree.h"
#include "tests/support/test_prefix.h"
#include "tests/support/zip_writer.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> g_listed;

void remember(std::uint64_t, std::uint64_t, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, char,
              const char* name, const char*, std::uint32_t, unsigned char, win::LONG entry) {
    g_listed.push_back(std::to_string(entry) + ":" + name);
}

class UnzipLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefix.makeDir("C:\\out");
        std::vector<testsupport::ZipEntry> entries;
        for (int k = 0; k < 39; ++k) entries.emplace_back("content/f" + std::to_string(k) + ".js", std::string(500, 'j'));
        entries.emplace_back("install.rdf", "<RDF/>");
        testsupport::writeZip(prefix.host("C:\\p.zip"), entries);
        options.ZipFile = "C:\\p.zip";
        options.ExtractFolder = "C:\\out";
    }
    int run(const std::vector<win::LONG>& include, const std::vector<win::LONG>& exclude) {
        win::UzpEntryList in, ex;
        std::copy(include.begin(), include.end(), in.Entries);
        in.Entries[include.size()] = win::kUzpEndOfList;
        std::copy(exclude.begin(), exclude.end(), ex.Entries);
        ex.Entries[exclude.size()] = win::kUzpEndOfList;
        win::UzpCallbacks callbacks;
        callbacks.Message = &remember;
        return win::Wiz_SingleEntryUnzip(static_cast<int>(include.size()), &in, static_cast<int>(exclude.size()), &ex,
                                         &options, &callbacks);
    }
    std::size_t written() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(prefix.host("C:\\out")), {}));
    }

    testsupport::TestPrefix prefix;
    win::UzpOptions options;
};

TEST_F(UnzipLayerTest, ListsEntriesWithTheNumbersThatChooseThem) {
    g_listed.clear();
    options.ListOnly = 1;
    ASSERT_EQ(run({}, {}), win::UZ_OK);
    ASSERT_EQ(g_listed.size(), 40u);
    EXPECT_EQ(g_listed[39], "39:install.rdf");
    EXPECT_EQ(written(), 0u);
}

TEST_F(UnzipLayerTest, ExtractsExactlyTheChosenEntries) {
    EXPECT_EQ(run({39, 3}, {3}), win::UZ_OK);
    EXPECT_TRUE(fs::exists(prefix.host("C:\\out\\install.rdf")));
    EXPECT_EQ(written(), 1u) << "an excluded entry is left";
    EXPECT_EQ(run({40}, {}), win::UZ_ERR_PARAMETER) << "no such entry";
}

TEST_F(UnzipLayerTest, RefusesOptionsItHasNoBehaviourFor) {
    for (win::LONG win::UzpOptions::*option : {&win::UzpOptions::ExtractOnlyNewer, &win::UzpOptions::SpaceToUnderscore,
                                                &win::UzpOptions::TestOnly, &win::UzpOptions::FolderNames,
                                                &win::UzpOptions::CrToCrLf}) {
        win::UzpOptions saved = options;
        options.*option = 1;
        EXPECT_EQ(run({39}, {}), win::UZ_ERR_UNSUPPORTED);
        options = saved;
    }
    EXPECT_EQ(written(), 0u);
}

// The callers' pattern on a package of 40 entries opens it once (the
// extraction takes the archive its listing opened) and inflates its
// manifest alone.
TEST_F(UnzipLayerTest, CountsOpensAndInflatedBytes) {
    winsys::resetUnzipCounters();
    sorlix::cUnzip z;
    z.ZipFile("C:\\p.zip");
    z.UnzipFolder("C:\\out");
    z.Directory();
    for (win::LONG i = 1; i <= z.FileCount(); ++i) z.FileSelected(i, z.Filename(i) == "install.rdf");
    ASSERT_TRUE(z.Unzip());
    EXPECT_EQ(winsys::unzipCounters().archiveOpens, 1u);
    EXPECT_EQ(winsys::unzipCounters().inflatedBytes, 6u);
}

// A package replaced between the listing and the extraction is opened
// again, so what is extracted is what the file holds then; so is another
// package than the one listed. In a read round the package is taken as the
// round listed it unless the layer changed something since.
TEST_F(UnzipLayerTest, ExtractionTakesTheListedArchiveWhileTheFileIsTheSame) {
    const fs::path other = prefix.host("C:\\other.zip");
    const struct Row {
        const char* label;
        bool inRound;
        std::function<void()> between; // after the listing, before the extraction
        const char* extract;           // the package the extraction names
        win::LONG entry;               // and the entry it chooses
        std::uint64_t opens;
        std::string manifest;          // what C:\out\install.rdf holds afterwards
    } rows[] = {
        {"the same file", false, [] {}, "C:\\p.zip", 39, 1, "<RDF/>"},
        {"the same file, in a read round", true, [] {}, "C:\\p.zip", 39, 1, "<RDF/>"},
        {"replaced by the layer, in a read round", true,
         [&] {
             testsupport::writeZip(other, {{"install.rdf", "<RDF>layer</RDF>"}});
             ASSERT_TRUE(winsys::writeFile("C:\\p.zip", testsupport::readHost(other)));
         },
         "C:\\p.zip", 0, 2, "<RDF>layer</RDF>"},
        {"replaced by a new file", false,
         [&] {
             std::vector<testsupport::ZipEntry> entries;
             for (int k = 0; k < 39; ++k) entries.emplace_back("content/f" + std::to_string(k) + ".js", "j");
             entries.emplace_back("install.rdf", "<RDF>new</RDF>");
             testsupport::writeZip(other, entries);
             fs::rename(other, prefix.host("C:\\p.zip"));
         },
         "C:\\p.zip", 39, 2, "<RDF>new</RDF>"},
        {"another package named", false, [&] { testsupport::writeZip(other, {{"install.rdf", "<RDF>o</RDF>"}}); },
         "C:\\other.zip", 0, 2, "<RDF>o</RDF>"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        SetUp();
        fs::remove(prefix.host("C:\\out\\install.rdf"));
        winsys::resetUnzipCounters();
        std::optional<winsys::ReadRound> round;
        if (r.inRound) round.emplace();
        options.ListOnly = 1;
        ASSERT_EQ(run({}, {}), win::UZ_OK);
        r.between();
        options.ListOnly = 0;
        options.ZipFile = r.extract;
        EXPECT_EQ(run({r.entry}, {}), win::UZ_OK);
        EXPECT_EQ(winsys::unzipCounters().archiveOpens, r.opens);
        EXPECT_EQ(testsupport::readHost(prefix.host("C:\\out\\install.rdf")), r.manifest);
    }
}

// A package is found as any read finds a file, in a read round too, where
// its name is learnt by the opening: reached through a link, written in
// another case than on disk, or not there at all. (The link comes first: a
// round that has listed the folder looks at its names.)
TEST_F(UnzipLayerTest, APackageIsFoundAsAReadFindsAFile) {
    prefix.makeDir("C:\\in");
    fs::copy_file(prefix.host("C:\\p.zip"), prefix.host("C:\\in\\p.zip"));
    fs::create_symlink(prefix.host("C:\\p.zip"), prefix.host("C:\\in\\link.zip"));
    const struct Row {
        const char* package;
        int result;
        std::size_t listed;
    } rows[] = {
        {"C:\\in\\link.zip", win::UZ_OK, 40},
        {"C:\\in\\p.zip", win::UZ_OK, 40},
        {"C:\\in\\P.ZIP", win::UZ_OK, 40},
        {"C:\\in\\none.zip", win::UZ_ERR_NOT_ZIP, 0},
    };
    for (const bool inRound : {true, false}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.package) + (inRound ? ", in a read round" : ""));
            std::optional<winsys::ReadRound> round;
            if (inRound) round.emplace();
            g_listed.clear();
            options.ZipFile = r.package;
            options.ListOnly = 1;
            EXPECT_EQ(run({}, {}), r.result);
            EXPECT_EQ(g_listed.size(), r.listed);
        }
    }
}

// Small packages are read into memory and large ones opened from the file;
// either way the chosen entry is what is extracted, and a file that is no
// package is refused.
TEST_F(UnzipLayerTest, PackagesOfAnySizeExtractTheirChosenEntry) {
    const struct Row {
        const char* label;
        std::size_t filler; // bytes of a stored entry before the manifest
        bool package;
    } rows[] = {{"small", 10, true}, {"above the size read whole", (std::size_t{1} << 20) + 10, true},
                {"not a package", 0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        fs::remove(prefix.host("C:\\out\\install.rdf"));
        if (r.package) {
            std::string filler(r.filler, '\0');
            for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>(i * 7 + i / 251);
            testsupport::writeZip(prefix.host("C:\\p.zip"),
                                  {testsupport::ZipEntry("filler.bin", filler).asStored(), {"install.rdf", "<RDF>1</RDF>"}});
        } else {
            prefix.writeFile("C:\\p.zip", "PK\3\4 this is no package");
        }
        EXPECT_EQ(run({1}, {}), r.package ? win::UZ_OK : win::UZ_ERR_NOT_ZIP);
        EXPECT_EQ(fs::exists(prefix.host("C:\\out\\install.rdf")), r.package);
        if (r.package) {
            EXPECT_EQ(testsupport::readHost(prefix.host("C:\\out\\install.rdf")), "<RDF>1</RDF>");
        }
    }
}

} // namespace
