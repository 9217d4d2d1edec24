/*
 * Tests cUnzip, which lists a zip package and extracts the chosen entries into a work folder. Each
 * test writes a package with the test-support zip writer inside a TestPrefix, whose Windows-style
 * paths map to host paths. It then drives cUnzip as callers do: name the package and folder, list
 * with Directory, deselect entries, then Unzip. Finally it inspects the host folder. The cases
 * cover listing fields, flat extraction, hostile names and links, size bounds, damaged packages,
 * failed writes, duplicate names, passwords and the reported version. SetUp creates both folders
 * before any test packs or extracts.
 */
#include "app/core/cunzip.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <csignal>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include "platform/com/com_error.h"
#include "platform/core/text.h"
#include "platform/unzip/unzip.h"
#include "tests/support/file_tree.h"
#include "tests/support/test_prefix.h"
#include "tests/support/zip_writer.h"

namespace fs = std::filesystem;
using sorlix::cUnzip;
using testsupport::TestPrefix;
using testsupport::ZipEntry;

namespace {

// Work folder in prefix terms; TestPrefix::host turns it into the host directory that the
// assertions inspect.
constexpr const char* kWork = "C:\\work\\out";
constexpr const char* kPackage = "C:\\pkg\\p.xpi";

// Names are sorted so that comparisons with expected vectors do not depend on directory iteration
// order; the folder must exist, which SetUp and every case loop ensure.
std::vector<std::string> workFolderNames(const TestPrefix& p) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(p.host(kWork))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CUnzipTest : public ::testing::Test {
protected:
    // Both parent folders exist before the first pack or extraction, and each test gets its own
    // prefix through the fixture member.
    void SetUp() override {
        prefix.makeDir(kWork);
        prefix.makeDir("C:\\pkg");
    }
    // Rewrites the package from scratch, so the entries of an earlier case in the same test do not
    // remain.
    void pack(const std::vector<ZipEntry>& entries) { testsupport::writeZip(prefix.host(kPackage), entries); }

    // The callers' pattern: list, keep only the entries named `wanted`
    // (every entry when it is empty), extract flat into the work folder.
    bool extract(const std::string& wanted, cUnzip& z) {
        // The package is named before Directory because setting it empties the entry list, and the
        // folder and flat mode must be set before Unzip.
        z.ZipFile(kPackage);
        z.UnzipFolder(kWork);
        z.UseFolderNames(false);
        z.Directory();
        // Indices run from 1 to FileCount inclusive. Names are lowercased before the comparison,
        // so a wanted "install.rdf" also keeps an entry stored as "INSTALL.RDF".
        for (win::LONG i = 1; i <= z.FileCount(); ++i)
            if (!wanted.empty() && winsys::lowerCase(z.Filename(i)) != wanted) z.FileSelected(i, false);
        return z.Unzip();
    }
    // A fresh cUnzip with default options: no overwriting and no password.
    bool extract(const std::string& wanted) {
        cUnzip z;
        return extract(wanted, z);
    }
    std::string extracted(const std::string& name = "install.rdf") const {
        const fs::path f = prefix.host(kWork) / name;
        return fs::exists(fs::symlink_status(f)) ? testsupport::readHost(f) : "<none>";
    }

    TestPrefix prefix;
};

// Six entries are packed, and the "a/" folder entry is not listed, which gives five rows. A
// leading slash is dropped ("/lead.txt" has no folder), a backslash inside a name stays in the
// name with an empty folder, and slashes in folders are listed as backslashes.
TEST_F(CUnzipTest, ListsFileEntriesWithTheirFolders) {
    pack({{"a/", ""},
          {"a/config.xml", "one"},
          ZipEntry("config.xml", "two").asStored(),
          {"/lead.txt", "x"},
          {"x\\y.txt", "y"},
          {"Übersetzer/b/install.rdf", "z"}});
    cUnzip z;
    z.ZipFile(kPackage);
    ASSERT_TRUE(z.Directory());
    struct Row { const char* name; const char* folder; };
    const Row rows[] = {{"config.xml", "a"}, {"config.xml", ""}, {"lead.txt", ""}, {"x\\y.txt", ""},
                        {"install.rdf", "Übersetzer\\b"}};
    ASSERT_EQ(z.FileCount(), 5);
    for (win::LONG i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(z.Filename(i), rows[i - 1].name);
        EXPECT_EQ(z.FileDirectory(i), rows[i - 1].folder);
        EXPECT_TRUE(z.FileSelected(i));
        EXPECT_FALSE(z.FileEncrypted(i));
    }
    // Row 2 is the stored "config.xml", so its CRC must equal zlib's crc32 of its three bytes
    // "two" and its size is 3.
    EXPECT_EQ(z.FileCRC(2), crc32(0, reinterpret_cast<const Bytef*>("two"), 3));
    EXPECT_EQ(z.FileCompressionMethod(2), "Stored");
    EXPECT_EQ(z.FileSize(2), 3);
    EXPECT_GT(z.FileDate(2).value, 40000.0); // a date of this century

    // Listing again without renaming the package adds the same five rows a second time, giving 5 +
    // 5 = 10.
    z.Directory();
    EXPECT_EQ(z.FileCount(), 10) << "a second listing appends";
    z.ZipFile(kPackage);
    EXPECT_EQ(z.FileCount(), 0) << "setting the package empties the list";
    // After the list is emptied, index 1 is out of range and Filename throws ComError with number
    // 9 instead of returning a value.
    try {
        (void)z.Filename(1);
        ADD_FAILURE() << "no error for an index outside the list";
    } catch (const winsys::com::ComError& e) {
        EXPECT_EQ(e.number(), 9);
    }
}

// The archive gives the entry read-only mode 0444 and a 1980 time. The extracted file must still
// be a regular, owner-writable file newer than one day after that time, and the unwanted readme is
// not written.
TEST_F(CUnzipTest, ExtractsTheWantedEntryFlatAsAPlainWritableFile) {
    pack({{"readme.txt", "r"},
          ZipEntry("Übersetzer/chrome/install.rdf", "<RDF/>").withMode(0444).withTime(315532800 /* 1980 */)});
    ASSERT_TRUE(extract("install.rdf"));
    EXPECT_EQ(extracted(), "<RDF/>");
    EXPECT_EQ(workFolderNames(prefix), std::vector<std::string>{"install.rdf"});
    struct stat st;
    // lstat is used so that a symlink would be reported as a link rather than as its target.
    ASSERT_EQ(::lstat(prefix.host(kWork).append("install.rdf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(st.st_mode & S_IWUSR) << "no rights from the archive";
    EXPECT_GT(st.st_mtime, 315532800 + 86400) << "no time from the archive";
}

// Files named install.rdf are planted in the parent, at the root, in C:\x and in C:\abs, so any
// write that escapes the work folder changes what lies outside. Only "../install.rdf" and
// "/abs/install.rdf" are extracted, under their bare names. The other hostile names make Unzip
// return false and leave the folder empty, including a link entry followed by a real file with the
// same name.
TEST_F(CUnzipTest, HostileEntriesWriteNothingOutsideTheWorkFolder) {
    prefix.writeFile("C:\\work\\install.rdf", "parent");
    prefix.writeFile("C:\\install.rdf", "root");
    prefix.writeFile("C:\\x\\install.rdf", "x");
    prefix.writeFile("C:\\abs\\install.rdf", "abs");
    struct Case {
        const char* label;
        std::vector<ZipEntry> entries;
        std::string wanted; // "" selects every entry
        bool result;
        std::string content; // of install.rdf in the work folder
    };
    const Case cases[] = {
        {"../install.rdf is written by its bare name", {{"../install.rdf", "a"}}, "", true, "a"},
        {"..\\..\\install.rdf", {{"..\\..\\install.rdf", "a"}}, "", false, "<none>"},
        {"..\\..\\install.rdf not wanted", {{"..\\..\\install.rdf", "a"}}, "install.rdf", false, "<none>"},
        {"C:\\x\\install.rdf", {{"C:\\x\\install.rdf", "a"}}, "", false, "<none>"},
        {"/abs/install.rdf is written by its bare name", {{"/abs/install.rdf", "a"}}, "", true, "a"},
        {"a/../..", {{"a/../..", "a"}}, "", false, "<none>"},
        {"..", {{"..", "a"}}, "", false, "<none>"},
        {"trailing dot", {{"install.rdf.", "a"}}, "", false, "<none>"},
        {"link then file, wanted", {ZipEntry("install.rdf", "../../install.rdf").asLink(), {"install.rdf", "real"}},
         "install.rdf", false, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The work folder is recreated for each case so that one case's output cannot satisfy or
        // fail the next.
        fs::remove_all(prefix.host(kWork));
        prefix.makeDir(kWork);
        pack(c.entries);
        // Snapshot of everything under drive_c outside the work folder, compared after extraction
        // to show that nothing there was created, changed or removed.
        const auto before = testsupport::entriesOutside(prefix.root() / "drive_c", prefix.host(kWork));
        EXPECT_EQ(extract(c.wanted), c.result);
        EXPECT_EQ(testsupport::entriesOutside(prefix.root() / "drive_c", prefix.host(kWork)), before);
        EXPECT_EQ(extracted(), c.content);
        // No case, accepted or refused, leaves a symbolic link in the work folder.
        for (const auto& e : fs::directory_iterator(prefix.host(kWork)))
            EXPECT_FALSE(e.is_symlink()) << e.path();
        if (c.content == "<none>") {
            EXPECT_TRUE(workFolderNames(prefix).empty());
        }
    }
}

// The work folder already holds a link named install.rdf that points outside. Without
// OverwriteExisting the extraction fails. With it, the link is replaced by a regular file holding
// the new content, and the link's target keeps "keep".
TEST_F(CUnzipTest, NeverWritesThroughALinkInTheWorkFolder) {
    prefix.writeFile("C:\\outside.txt", "keep");
    fs::create_symlink(prefix.host("C:\\outside.txt"), prefix.host(kWork) / "install.rdf");
    pack({{"install.rdf", "new"}});
    EXPECT_FALSE(extract("install.rdf")) << "an existing file is kept unless overwriting";
    cUnzip z;
    z.OverwriteExisting(true);
    EXPECT_TRUE(extract("install.rdf", z));
    EXPECT_EQ(testsupport::readHost(prefix.host("C:\\outside.txt")), "keep");
    EXPECT_FALSE(fs::is_symlink(prefix.host(kWork) / "install.rdf"));
    EXPECT_EQ(extracted(), "new");
}

// 30 MiB of zeros deflates to a small stream, and the declared size is then patched to 2048. The
// counter bound of 2049 means at most one byte beyond the declared size is inflated before
// extraction stops and removes the partial file.
TEST_F(CUnzipTest, AnEntryInflatingBeyondItsDeclaredSizeLeavesNothing) {
    pack({{"install.rdf", std::string(30 * 1024 * 1024, '\0')}});
    testsupport::patchDeclaredSize(prefix.host(kPackage), 2048);
    // Counters are reset after packing so that they measure only this extraction.
    winsys::resetUnzipCounters();
    EXPECT_FALSE(extract("install.rdf"));
    EXPECT_TRUE(workFolderNames(prefix).empty());
    EXPECT_LE(winsys::unzipCounters().inflatedBytes, 2049u);
}

// The declared size is one byte above kUzpMaxEntrySize, so the entry is refused before any
// inflating: zero bytes are counted.
TEST_F(CUnzipTest, AnEntryDeclaringMoreThanTheBoundIsNotInflated) {
    pack({{"install.rdf", std::string(win::kUzpMaxEntrySize + 1, 'a')}});
    winsys::resetUnzipCounters();
    EXPECT_FALSE(extract("install.rdf"));
    EXPECT_TRUE(workFolderNames(prefix).empty());
    EXPECT_EQ(winsys::unzipCounters().inflatedBytes, 0u);
}

// extract("") keeps every entry selected, so a damaged package must fail as a whole and leave the
// folder empty.
TEST_F(CUnzipTest, DamagedPackagesLeaveNoFile) {
    const fs::path file = prefix.host(kPackage);
    struct Case {
        const char* label;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"not a zip", [&] { prefix.writeFile(kPackage, "<?xml version=\"1.0\"?><RDF/>"); }},
        {"truncated",
         [&] {
             pack({{"install.rdf", std::string(4000, 'r')}, {"b.txt", std::string(4000, 'b')}});
             // Halving the file cuts off its tail, including the end record and at least part of
             // the central directory.
             fs::resize_file(file, fs::file_size(file) / 2);
         }},
        {"bad CRC",
         [&] {
             // The entry is stored uncompressed, so "original" appears literally in the package
             // bytes. Changing one letter alters the data but not the recorded CRC.
             pack({ZipEntry("install.rdf", "<RDF>original</RDF>").asStored()});
             std::string bytes = testsupport::readHost(file);
             bytes[bytes.find("original")] = 'O';
             // The temporary stream writes the bytes and closes at the end of the statement,
             // before the next case step runs.
             std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.make();
        cUnzip z;
        EXPECT_FALSE(extract("", z));
        EXPECT_TRUE(workFolderNames(prefix).empty());
    }
}

// A write that fails part way (the disk full, here the file size limit)
// leaves no part of the entry: not under its own name when nothing was
// there, and not in place of a file that was.
TEST_F(CUnzipTest, AWriteThatFailsLeavesNoPartOfTheEntry) {
    pack({{"install.rdf", std::string(64 * 1024, 'r')}});
    // Lowers the soft file-size limit to the given number of bytes and ignores SIGXFSZ, so a write
    // past the limit fails with an error instead of ending the process. The limit and handler are
    // restored after f. An ASSERT failure here returns only from this lambda.
    const auto whenWritesStopAt = [](rlim_t bytes, const std::function<void()>& f) {
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit low = old;
        low.rlim_cur = bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
        f();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    };
    struct Case {
        const char* label;
        const char* before; // what the work folder holds, or nullptr
    };
    // With a 64 KiB entry and a 4096-byte limit, the write fails part way. A new name leaves the
    // folder empty, and an existing "old" file survives unchanged even though OverwriteExisting is
    // on.
    for (const Case& c : {Case{"a new name", nullptr}, Case{"over a file", "old"}}) {
        SCOPED_TRACE(c.label);
        fs::remove_all(prefix.host(kWork));
        prefix.makeDir(kWork);
        if (c.before) prefix.writeFile(std::string(kWork) + "\\install.rdf", c.before);
        cUnzip z;
        z.OverwriteExisting(true);
        bool done = true;
        whenWritesStopAt(4096, [&] { done = extract("install.rdf", z); });
        EXPECT_FALSE(done);
        EXPECT_EQ(workFolderNames(prefix), c.before ? std::vector<std::string>{"install.rdf"} : std::vector<std::string>{});
        EXPECT_EQ(extracted(), c.before ? c.before : "<none>");
    }
}

// Every entry is deselected. Unzip returns false, and the single archive open, the one made by the
// listing, shows that no extraction was attempted.
TEST_F(CUnzipTest, WithoutTheWantedEntryNothingIsExtracted) {
    pack({{"chrome.manifest", "m"}, {"content/x.js", "j"}});
    winsys::resetUnzipCounters();
    EXPECT_FALSE(extract("install.rdf"));
    EXPECT_TRUE(workFolderNames(prefix).empty());
    EXPECT_EQ(winsys::unzipCounters().archiveOpens, 1u) << "no extraction call";
}

// Extraction is flat, so two wanted entries would fall onto one name; exactly one file results. A
// top-level entry wins over a deeper one even when it comes later, otherwise the first in the
// archive wins, and the name match ignores case.
TEST_F(CUnzipTest, OfTwoEntriesWithTheWantedNameOneIsExtracted) {
    struct Case {
        const char* label;
        std::vector<ZipEntry> entries;
        const char* content;
    };
    const Case cases[] = {
        {"the top one wins", {{"sub/install.rdf", "deep"}, {"install.rdf", "top"}}, "top"},
        {"else the first", {{"b/install.rdf", "first"}, {"a/install.rdf", "second"}}, "first"},
        {"case ignored", {{"INSTALL.RDF", "upper"}, {"x/install.rdf", "lower"}}, "upper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(prefix.host(kWork));
        prefix.makeDir(kWork);
        pack(c.entries);
        EXPECT_TRUE(extract("install.rdf"));
        EXPECT_EQ(workFolderNames(prefix).size(), 1u);
        // With a single file in the folder, the first iterator entry is that file, whatever its
        // letter case.
        EXPECT_EQ(testsupport::readHost(fs::directory_iterator(prefix.host(kWork))->path()), c.content);
    }
}

// Traditional encryption is read with the password; AES is listed as
// encrypted and never extracted.
TEST_F(CUnzipTest, AnEncryptedEntryNeedsItsPassword) {
    // The right-password case passes " pw " to a package encrypted with "pw", so the spaces around
    // the password do not stop extraction. AES with the right password still returns false.
    const struct Case {
        const char* label;
        bool aes;
        const char* password; // given to cUnzip, when not null
        bool result;
    } cases[] = {
        {"no password", false, nullptr, false},
        {"wrong password", false, "nope", false},
        {"right password", false, " pw ", true},
        {"AES, right password", true, "pw", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(prefix.host(kWork));
        prefix.makeDir(kWork);
        ZipEntry entry("install.rdf", "secret rdf");
        pack({c.aes ? entry.withPassword("pw") : entry.withTraditionalPassword("pw")});
        cUnzip z;
        if (c.password) z.Password = c.password;
        EXPECT_EQ(extract("install.rdf", z), c.result);
        // The encrypted flag is reported by the listing in every case, including when extraction
        // fails.
        EXPECT_TRUE(z.FileEncrypted(1));
        EXPECT_EQ(extracted(), c.result ? "secret rdf" : "<none>");
    }
}

// The version out-parameters start at sentinels (-1, date 1, "x") so the test shows that
// GetVersion overwrites each: it gives 1.0.0 with an empty extra and a zero date.
TEST(CUnzipVersion, IsTheUnzipLibrarysOwnVersion) {
    win::LONG major = -1, minor = -1, revision = -1;
    win::DATE date{1};
    std::string extra = "x";
    cUnzip().GetVersion(major, minor, revision, date, extra);
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(revision) + extra, "1.0.0");
    EXPECT_EQ(date.value, 0.0);
    win::UzpVersionRecord record;
    // StructLength is set before the call. The zlib version is compared truncated to the field
    // size minus one, which leaves room for the terminator.
    record.StructLength = sizeof record;
    win::UzpVersion2(&record);
    EXPECT_EQ(record.Flag, 0u);
    EXPECT_EQ(std::string(record.ZlibVersion), std::string(zlibVersion()).substr(0, sizeof record.ZlibVersion - 1));
}

} // namespace
