// FileOps members one by one, through the interface as clients call it.

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "tests/common/fileops/fileops_fixture.h"

#include "platform/com/com_error.h"
#include "platform/com/late_bound.h"
#include "platform/com/safearray.h"
#include "tests/support/pe_writer.h"
#include "tests/support/vtable_check.h"

namespace fileopstest {
namespace {

using namespace win;
using namespace winsys::com;
using halvenlib::_Collection;
using halvenlib::_FileOps;

// The description and number of the error a failed call left.
ComError errorOf(HRESULT hr) {
    // check throws a ComError for a failing HRESULT, so the catch hands back the error the call
    // left. A succeeding call falls through to an S_OK error with empty texts, which tests can
    // compare against.
    try {
        check(hr);
    } catch (const ComError& e) {
        return e;
    }
    return ComError(S_OK, "", "");
}

std::vector<std::string> texts(_Collection* c) {
    std::vector<std::string> out;
    // Each element is read through bstrVal, so the collection must hold text only. The result
    // keeps the collection's enumeration order.
    forEach(c, [&](const VARIANT& v) { out.push_back(v.bstrVal); });
    return out;
}

// Copies a one-dimensional byte array out and reports its lower bound through lower, so a test can
// check both the content and the bound the method chose.
std::vector<BYTE> bytesOf(SAFEARRAY* a, LONG* lower) {
    std::vector<BYTE> out(elementCount(a));
    SafeArrayGetLBound(a, 1, lower);
    void* data = nullptr;
    SafeArrayAccessData(a, &data);
    // An array with no elements skips the copy, so the data pointer is never read for zero bytes.
    if (!out.empty()) std::memcpy(out.data(), data, out.size());
    // The unlock is paired with the lock above before returning, so the caller can destroy the
    // array afterwards.
    SafeArrayUnaccessData(a);
    return out;
}

// The names must appear in the order of the interfaces' slots, so adding, removing or moving a
// member, which would shift every later slot for clients that call by slot, makes this expectation
// fail.
TEST(FileOpsInterfaces, KeepTheirSlotOrder) {
    EXPECT_TRUE(testsupport::slotOrderMatches(
        _FileOps::info(),
        {"DeleteFilesByMask", "DeleteFilesByMask2", "EnsureFolderExist", "RemoveFolder", "RemoveFolder2",
         "RemoveFile", "isFileExist", "FileCopyAx", "SaveFile", "LoadFile", "SaveFileB", "LoadFileB",
         "CopyFileOrFolder", "DirectoryContents", "IsFolder", "Wow64DisableWow64FileSystemRedirection",
         "Wow64RevertWow64FileSystemRedirection", "LoadFileHeaderMachine", "FileCreationDate"}));
    EXPECT_TRUE(testsupport::slotOrderMatches(_Collection::info(), {"Item", "Add", "Count", "Remove", "_NewEnum"}));
}

TEST_F(FileOpsTest, AnswersToItsFourIdentities) {
    const struct {
        const char* label;
        IID iid;
    } cases[] = {
        {"current", _FileOps::iid}, {"third", _FileOps::iidV3}, {"second", _FileOps::iidV2}, {"first", _FileOps::iidV1}};
    // Each identity is requested through QueryInterface and then used for a real call. An IID that
    // is accepted but leads to the wrong slots shows up as a failing isFileExist.
    for (const auto& c : cases) {
        ComPtr<_FileOps> p;
        ASSERT_EQ(ops->QueryInterface(c.iid, p.putVoid()), S_OK) << c.label;
        // The file is written again in each round, which is harmless and keeps every round
        // independent of the previous one.
        prefix.writeFile("C:\\id\\here.txt", "x");
        VARIANT_BOOL there = VARIANT_FALSE;
        ASSERT_EQ(p->isFileExist("C:\\id\\here.txt", &there), S_OK) << c.label;
        EXPECT_EQ(there, VARIANT_TRUE) << c.label;
    }
    // The object is one application object, and late-bound callers reach it by name.
    ComPtr<_FileOps> again;
    ASSERT_EQ(getApplicationObject(halvenlib::CLSID_FileOps, _FileOps::iid, again.putVoid()), S_OK);
    // A second request for the application object must return the very pointer the fixture holds,
    // not a new instance.
    EXPECT_EQ(again.get(), ops.get());
    std::string cause = "sentinel";
    // The lower-case name shows that lookup by name ignores case. cause starts as "sentinel", so
    // the empty text afterwards proves the method cleared it even though the folder does not
    // exist.
    VARIANT r = callMethod(ops.get(), "deletefilesbymask2", {makeText("C:\\nowhere"), makeText("*.*"), byRef(&cause)});
    EXPECT_EQ(r.boolVal, VARIANT_TRUE);
    EXPECT_EQ(cause, "");
}

TEST_F(FileOpsTest, DeletesFilesByMask) {
    const struct {
        const char* label;
        const char* folder;
        const char* mask;
        std::vector<const char*> gone, kept;
    } cases[] = {
        {"all files, subfolders stay", "C:\\m", "*.*", {"C:\\m\\a.txt", "C:\\m\\b.log"}, {"C:\\m\\sub\\c.txt"}},
        {"one extension", "C:\\m\\", "*.txt", {"C:\\m\\a.txt"}, {"C:\\m\\b.log", "C:\\m\\sub\\c.txt"}},
        {"expanded folder", "%SystemDrive%\\m", "*.log", {"C:\\m\\b.log"}, {"C:\\m\\a.txt"}},
        {"prefixed folder", "\\\\?\\C:\\m", "a.*", {"C:\\m\\a.txt"}, {"C:\\m\\b.log"}},
        {"one name, any case", "C:\\m", "A.TXT", {"C:\\m\\a.txt"}, {"C:\\m\\b.log"}},
        {"question mark", "C:\\m", "?.log", {"C:\\m\\b.log"}, {"C:\\m\\a.txt"}},
        {"missing folder", "C:\\nothing", "*.*", {}, {"C:\\m\\a.txt"}},
    };
    for (const auto& c : cases) {
        // The three files are written again before every case because the previous case deleted
        // some of them.
        for (const char* f : {"C:\\m\\a.txt", "C:\\m\\b.log", "C:\\m\\sub\\c.txt"}) prefix.writeFile(f, "x");
        std::string cause = "sentinel";
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(ops->DeleteFilesByMask2(c.folder, c.mask, &cause, &ok), S_OK) << c.label;
        EXPECT_EQ(ok, VARIANT_TRUE) << c.label;
        EXPECT_EQ(cause, "") << c.label;
        for (const char* f : c.gone) EXPECT_FALSE(exists(f)) << c.label << ": " << f;
        for (const char* f : c.kept) EXPECT_TRUE(exists(f)) << c.label << ": " << f;
    }
}

// Links are files or folders as what they lead to decides: a link to a
// folder stays, one to a file or to nothing goes itself, never its target.
TEST_F(FileOpsTest, DeletingByMaskTakesLinksThemselves) {
    prefix.writeFile("C:\\elsewhere\\kept.txt", "target");
    prefix.makeDir("C:\\elsewhere\\folder");
    prefix.makeDir("C:\\l");
    const std::filesystem::path l = prefix.host("C:\\l");
    // Three links are made on the host side: one to a file, one to a folder, and one to a path
    // that was never written.
    std::filesystem::create_symlink(prefix.host("C:\\elsewhere\\kept.txt"), l / "to-file.txt");
    std::filesystem::create_directory_symlink(prefix.host("C:\\elsewhere\\folder"), l / "to-folder");
    std::filesystem::create_symlink(prefix.host("C:\\elsewhere\\gone.txt"), l / "dangling.txt");

    std::string cause = "sentinel";
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(ops->DeleteFilesByMask2("C:\\l", "*", &cause, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(cause, "");
    // Links that lead to a file or to nothing are removed themselves. The folder link survives
    // like a real subfolder would, and the checks on the targets below show that nothing was
    // followed.
    EXPECT_FALSE(exists("C:\\l\\to-file.txt"));
    EXPECT_FALSE(exists("C:\\l\\dangling.txt"));
    EXPECT_TRUE(exists("C:\\l\\to-folder"));
    EXPECT_EQ(read("C:\\elsewhere\\kept.txt"), "target");
    EXPECT_TRUE(exists("C:\\elsewhere\\folder"));
}

TEST_F(FileOpsTest, ReadOnlyFilesStopDeletionWithTheSystemText) {
    for (const char* f : {"C:\\ro\\a.txt", "C:\\ro\\m.txt", "C:\\ro\\z.txt"}) prefix.writeFile(f, "x");
    // Only the middle file in search order is read-only, so the test sees exactly where deletion
    // stops.
    prefix.setReadOnly("C:\\ro\\m.txt");

    std::string cause;
    // ok starts as VARIANT_TRUE, so the false result must be written by the call.
    VARIANT_BOOL ok = VARIANT_TRUE;
    ASSERT_EQ(ops->DeleteFilesByMask2("C:\\ro", "*.*", &cause, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    // The failing file's prefixed path is appended to the system text in parentheses, after the
    // trailing space of that text.
    EXPECT_EQ(cause, "Access is denied. ('\\\\?\\C:\\ro\\m.txt')");
    EXPECT_FALSE(exists("C:\\ro\\a.txt")); // before it in search order
    EXPECT_TRUE(exists("C:\\ro\\z.txt"));  // not reached

    ASSERT_EQ(ops->RemoveFile("C:\\ro\\m.txt", &cause, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    // RemoveFile gives the bare system text, with its trailing space and no path.
    EXPECT_EQ(cause, "Access is denied. ");

    ASSERT_EQ(ops->RemoveFolder2("C:\\ro", VARIANT_TRUE, &cause, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    // RemoveFolder2 stops at the same file and puts the name of the step that failed in front of
    // the same cause.
    EXPECT_EQ(cause, "DeleteFilesByMask2 failed. Access is denied. ('\\\\?\\C:\\ro\\m.txt')");

    // Copying over a read-only file raises the system error with the Part's text.
    prefix.writeFile("C:\\src.txt", "new");
    VARIANT ignored;
    ComError e = errorOf(ops->FileCopyAx("C:\\src.txt", "C:\\ro\\m.txt", &ignored));
    // Number 5 comes with the system's access-denied text after the copy description, and the
    // target keeps its old content "x".
    EXPECT_EQ(e.number(), 5);
    EXPECT_EQ(e.description(), "Cannot copy file 'C:\\src.txt' to 'C:\\ro\\m.txt'. Access is denied. ");
    EXPECT_EQ(read("C:\\ro\\m.txt"), "x");

    // Once the attribute is cleared, the same call succeeds and resets cause to empty.
    prefix.setReadOnly("C:\\ro\\m.txt", false);
    ASSERT_EQ(ops->RemoveFile("C:\\ro\\m.txt", &cause, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(cause, "");
}

TEST_F(FileOpsTest, FileCopyAxOverwritesAndReportsMissingSources) {
    prefix.writeFile("C:\\a.txt", "new");
    prefix.writeFile("C:\\d\\b.txt", "old and longer");
    // r is preset to a long so that the call must visibly reset it to VT_EMPTY.
    VARIANT r = makeLong(7);
    ASSERT_EQ(ops->FileCopyAx("C:\\a.txt", "C:\\d\\b.txt", &r), S_OK);
    EXPECT_EQ(r.vt, VT_EMPTY);
    // Three new bytes written over a fourteen-byte file; exact equality shows the old tail was
    // dropped.
    EXPECT_EQ(read("C:\\d\\b.txt"), "new");

    ComError e = errorOf(ops->FileCopyAx("C:\\none.txt", "C:\\d\\c.txt", &r));
    // A missing source gives number 2 together with the system's file-not-found text after the
    // copy description.
    EXPECT_EQ(e.number(), 2);
    EXPECT_EQ(e.description(), "Cannot copy file 'C:\\none.txt' to 'C:\\d\\c.txt'. The system cannot find the file "
                               "specified. ");
}

TEST_F(FileOpsTest, SaveFileBLeavesNoTailOfALongerOldFile) {
    prefix.writeFile("C:\\b\\data.bin", "a much longer old content");
    // Three bytes replace the 25-byte old content; the exact read-back shows the file was cut to
    // the new length.
    SAFEARRAY* in = makeByteArray({1, 2, 3}, 1);
    ASSERT_EQ(ops->SaveFileB("C:\\b\\data.bin", in), S_OK);
    SafeArrayDestroy(in);
    EXPECT_EQ(read("C:\\b\\data.bin"), std::string("\x01\x02\x03", 3));

    SAFEARRAY* out = nullptr;
    ASSERT_EQ(ops->LoadFileB("C:\\b\\data.bin", &out), S_OK);
    LONG lower = -1;
    EXPECT_EQ(bytesOf(out, &lower), (std::vector<BYTE>{1, 2, 3}));
    // LoadFileB hands back an array whose lower bound is 1, not 0.
    EXPECT_EQ(lower, 1);
    SafeArrayDestroy(out);

    // A missing file and a zero-length file both load as an empty array with S_OK. empty.bin is
    // written in every round but is only read in the second.
    for (const char* missingOrEmpty : {"C:\\b\\none.bin", "C:\\b\\empty.bin"}) {
        prefix.writeFile("C:\\b\\empty.bin", "");
        ASSERT_EQ(ops->LoadFileB(missingOrEmpty, &out), S_OK) << missingOrEmpty;
        EXPECT_EQ(elementCount(out), 0u) << missingOrEmpty;
        SafeArrayDestroy(out);
    }

    // A read-only file refuses and keeps its content.
    prefix.setReadOnly("C:\\b\\data.bin");
    in = makeByteArray({9}, 1);
    // Once the file is read-only, SaveFileB fails with number 75 and the three bytes written
    // earlier stay.
    EXPECT_EQ(errorOf(ops->SaveFileB("C:\\b\\data.bin", in)).number(), 75);
    SafeArrayDestroy(in);
    EXPECT_EQ(read("C:\\b\\data.bin"), std::string("\x01\x02\x03", 3));
}

TEST_F(FileOpsTest, TextFilesGoThroughTheAnsiCodePage) {
    prefix.makeDir("C:\\t");
    // The UTF-8 text is converted on saving: the two-byte é and the three-byte € each become a
    // single byte of the ANSI code page.
    ASSERT_EQ(ops->SaveFile("C:\\t\\note.txt", "caf\xC3\xA9 \xE2\x82\xAC"), S_OK);
    EXPECT_EQ(read("C:\\t\\note.txt"), "caf\xE9 \x80");
    std::string back;
    ASSERT_EQ(ops->LoadFile("C:\\t\\note.txt", &back), S_OK);
    // LoadFile converts back, so the round trip yields the original UTF-8 bytes.
    EXPECT_EQ(back, "caf\xC3\xA9 \xE2\x82\xAC");
    // A missing file and a missing parent folder raise different numbers, 53 and 76.
    EXPECT_EQ(errorOf(ops->LoadFile("C:\\t\\none.txt", &back)).number(), 53);
    EXPECT_EQ(errorOf(ops->SaveFile("C:\\missing\\dir\\x.txt", "x")).number(), 76);
}

TEST_F(FileOpsTest, ReadsTheMachineTypeFromTheHeader) {
    // Builds a minimal PE image whose header carries the requested machine field and returns its
    // bytes.
    auto pe = [](WORD machine) {
        testsupport::PeSpec spec;
        spec.machine = machine;
        return testsupport::buildPe(spec).bytes;
    };
    std::vector<BYTE> zeroOffset = pe(IMAGE_FILE_MACHINE_I386);
    // Offset 60 of the DOS header holds the 4-byte offset of the NT headers. Zeroing it leaves an
    // image with no NT headers to find.
    std::memset(zeroOffset.data() + 60, 0, 4);
    std::vector<BYTE> badSignature = pe(IMAGE_FILE_MACHINE_I386);
    std::uint32_t at;
    // at is that offset. at + 1 is the second byte of the "PE" signature, and at + 4 is the start
    // of the machine field that follows the 4-byte signature.
    std::memcpy(&at, badSignature.data() + 60, 4);
    badSignature[at + 1] = 'X';
    // These 80 bytes with the MZ mark also have a zero header offset, yet the case expects
    // "Invalid file." rather than "Cannot find IMAGE_NT_HEADERS". So a file this short is turned
    // down before its offset is looked at.
    std::vector<BYTE> shortMz(80, 0);
    shortMz[0] = 'M';
    shortMz[1] = 'Z';
    // Built from the same spec as badSignature, so its headers sit at the same offset at.
    std::vector<BYTE> otherMachine = pe(IMAGE_FILE_MACHINE_I386);
    otherMachine[at + 4] = 0xC4; // ARM
    otherMachine[at + 5] = 0x01;

    const struct {
        const char* label;
        std::vector<BYTE> bytes; // empty: no file
        bool ok;
        const char* cause;
        VARIANT_BOOL is32, is64; // after the call; the caller's values are 1 and 1
    } cases[] = {
        {"64-bit", pe(IMAGE_FILE_MACHINE_AMD64), true, "", VARIANT_FALSE, VARIANT_TRUE},
        {"32-bit", pe(IMAGE_FILE_MACHINE_I386), true, "", VARIANT_TRUE, VARIANT_FALSE},
        {"other machine", otherMachine, true, "", VARIANT_FALSE, VARIANT_FALSE},
        {"missing", {}, false, "Cannot load file.", VARIANT_BOOL(1), VARIANT_BOOL(1)},
        {"text", std::vector<BYTE>(200, 'a'), false, "Invalid file.", VARIANT_BOOL(1), VARIANT_BOOL(1)},
        {"short", shortMz, false, "Invalid file.", VARIANT_BOOL(1), VARIANT_BOOL(1)},
        {"offset 0", zeroOffset, false, "Cannot find IMAGE_NT_HEADERS.", VARIANT_BOOL(1), VARIANT_BOOL(1)},
        {"bad signature", badSignature, false, "Invalid IMAGE_NT_HEADERS.", VARIANT_BOOL(1), VARIANT_BOOL(1)},
    };
    for (const auto& c : cases) {
        // Each case reads its own file named after its label; "missing" has no bytes, so no file
        // is written for it.
        const std::string path = std::string("C:\\pe\\") + c.label + ".dll";
        if (!c.bytes.empty())
            prefix.writeFile(path, std::string_view(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size()));
        // Both outputs start at 1. A failing case must leave them at 1, and a succeeding case must
        // write both; ok and cause are preset against the expected results for the same reason.
        VARIANT_BOOL is32 = VARIANT_BOOL(1), is64 = VARIANT_BOOL(1), ok = VARIANT_FALSE;
        std::string cause = "sentinel";
        ASSERT_EQ(ops->LoadFileHeaderMachine(path, &is32, &is64, &cause, &ok), S_OK) << c.label;
        EXPECT_EQ(ok, toVariantBool(c.ok)) << c.label;
        EXPECT_EQ(cause, c.cause) << c.label;
        EXPECT_EQ(is32, c.is32) << c.label;
        EXPECT_EQ(is64, c.is64) << c.label;
    }
}

// Switches redirection back on however the test ends.
struct RedirectionOn {
    _FileOps* ops;
    // The destructor also runs when a failed ASSERT returns early, so a later test never starts
    // with redirection off.
    ~RedirectionOn() { ops->Wow64RevertWow64FileSystemRedirection(); }
};

TEST_F(FileOpsTest, RedirectionSwitchChoosesSystem32OrSyswow64) {
    prefix.writeFile("C:\\windows\\system32\\probe.txt", "64");
    prefix.writeFile("C:\\windows\\syswow64\\probe.txt", "32");
    RedirectionOn guard{ops.get()};
    auto seen = [&] {
        std::string s;
        EXPECT_EQ(ops->LoadFile("C:\\windows\\system32\\probe.txt", &s), S_OK);
        return s;
    };
    // With redirection on, the process reading system32 sees the syswow64 copy.
    EXPECT_EQ(seen(), "32");
    ASSERT_EQ(ops->Wow64DisableWow64FileSystemRedirection(), S_OK);
    EXPECT_EQ(seen(), "64");
    // The second disable is deliberate and its result goes unchecked; the revert below shows it
    // added no extra level.
    ops->Wow64DisableWow64FileSystemRedirection();
    ASSERT_EQ(ops->Wow64RevertWow64FileSystemRedirection(), S_OK);
    EXPECT_EQ(seen(), "32"); // no nesting: one revert switches it on
}

TEST_F(FileOpsTest, EnsureFolderExistCreatesMissingParentsWithUsualRights) {
    // One call creates all four missing levels.
    ASSERT_EQ(ops->EnsureFolderExist("C:\\e\\one\\two\\three"), S_OK);
    for (const char* d : {"C:\\e", "C:\\e\\one", "C:\\e\\one\\two", "C:\\e\\one\\two\\three"}) {
        struct stat st{};
        ASSERT_EQ(::stat(prefix.host(d).c_str(), &st), 0) << d;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << d;
        // No created folder may be writable by group or others.
        EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << d << ": writable by others";
    }
    prefix.writeFile("C:\\e\\one\\keep.txt", "k");
    // A trailing backslash on an existing folder succeeds and leaves the folder's contents in
    // place.
    EXPECT_EQ(ops->EnsureFolderExist("C:\\e\\one\\"), S_OK);
    EXPECT_TRUE(exists("C:\\e\\one\\keep.txt"));
    EXPECT_EQ(ops->EnsureFolderExist("Q:\\a\\b"), S_OK); // no such drive: nothing, no error
    EXPECT_FALSE(exists("C:\\a"));
}

TEST_F(FileOpsTest, IsFolderAndExistence) {
    prefix.writeFile("C:\\f\\file.txt", "x");
    const struct {
        const char* path;
        VARIANT_BOOL folder, exists;
    } cases[] = {
        {"C:\\f", VARIANT_TRUE, VARIANT_TRUE},
        {"c:\\F\\FILE.TXT", VARIANT_FALSE, VARIANT_TRUE},
        {"C:\\f\\", VARIANT_TRUE, VARIANT_TRUE},
    };
    for (const auto& c : cases) {
        // Both outputs start at 1, which is neither VARIANT_TRUE nor VARIANT_FALSE, so each must
        // be written by its call.
        VARIANT_BOOL folder = VARIANT_BOOL(1), there = VARIANT_BOOL(1);
        ASSERT_EQ(ops->IsFolder(c.path, &folder), S_OK) << c.path;
        EXPECT_EQ(folder, c.folder) << c.path;
        ASSERT_EQ(ops->isFileExist(c.path, &there), S_OK) << c.path;
        EXPECT_EQ(there, c.exists) << c.path;
    }
    // Nothing matches: a missing path, and a trailing "\" where a file or nothing is.
    for (const char* path : {"C:\\nothing", "C:\\nothing\\", "C:\\f\\file.txt\\"}) {
        VARIANT_BOOL folder = VARIANT_BOOL(1);
        // Each of these paths makes IsFolder fail with the same HRESULT instead of answering
        // VARIANT_FALSE.
        EXPECT_EQ(ops->IsFolder(path, &folder), static_cast<HRESULT>(0x80040000u)) << path;
    }
}

TEST_F(FileOpsTest, DirectoryContentsListsWholeNamesInSearchOrder) {
    prefix.writeFile("C:\\dc\\b file with a long name.txt", "x");
    prefix.writeFile("C:\\dc\\A\\inner.txt", "x");
    ComPtr<_Collection> c;
    // Entries are bare names, with folders and files together. A count of 2 shows that "." and
    // ".." are both left out.
    ASSERT_EQ(ops->DirectoryContents("C:\\dc", c.put()), S_OK);
    EXPECT_EQ(texts(c.get()), (std::vector<std::string>{"A", "b file with a long name.txt"}));
    LONG n = -1;
    c->Count(&n);
    EXPECT_EQ(n, 2);

    // put() on c replaces the earlier collection. The root listing must include dc and must not
    // include ".".
    ASSERT_EQ(ops->DirectoryContents("C:\\", c.put()), S_OK);
    const auto root = texts(c.get());
    EXPECT_NE(std::find(root.begin(), root.end(), "dc"), root.end());
    EXPECT_EQ(std::find(root.begin(), root.end(), "."), root.end());

    // A missing folder gives an empty collection with S_OK, not an error.
    ASSERT_EQ(ops->DirectoryContents("C:\\none", c.put()), S_OK);
    EXPECT_TRUE(texts(c.get()).empty());
}

TEST_F(FileOpsTest, FileCreationDateIsLocalTimeOrZero) {
    prefix.writeFile("C:\\cd.txt", "x");
    // d starts at -1 so the result must be written by the call.
    DATE d{-1};
    ASSERT_EQ(ops->FileCreationDate("C:\\cd.txt", &d), S_OK);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Days from 1899-12-30 to today, by the calendar.
    std::tm base{};
    // tm_year -1 is 1899 and tm_mon 11 is December, the base day of the OLE DATE type.
    base.tm_year = -1;
    base.tm_mon = 11;
    base.tm_mday = 30;
    // Both dates sit at noon in UTC through timegm, so their difference divided by 86400 is a
    // whole number of days; the rounding absorbs any remainder.
    base.tm_hour = 12;
    std::tm today = local;
    today.tm_hour = 12;
    today.tm_min = today.tm_sec = 0;
    const double days = std::round(std::difftime(timegm(&today), timegm(&base)) / 86400.0);
    // The fraction adds the local time of day; 18:00, for example, adds 0.75. The tolerance of two
    // minutes covers the gap between writing the file and reading the clock.
    const double expected = days + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
    EXPECT_NEAR(d.value, expected, 120.0 / 86400.0);

    ASSERT_EQ(ops->FileCreationDate("C:\\none.txt", &d), S_OK);
    // A missing file gives 0.0 with S_OK.
    EXPECT_EQ(d.value, 0.0);
}

} // namespace
} // namespace fileopstest
