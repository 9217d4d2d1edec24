/*
 * Exercises registry export to .reg text and import back from it, on a fresh TestPrefix per test
 * or per row. Keys are set with the win::Reg* calls and read back either by opening keys and
 * enumerating their values or by exporting a whole tree as text, which is the form compared
 * between runs. Imports go through p.importReg, whose failures arrive as std::runtime_error with a
 * message starting "importReg:<line>: ", or through parseRegText followed by applyRegOperations
 * with a chosen view. p.reopen() is called between writing and checking, so the checks read what
 * was written to the hive files.
 */
#include "platform/registry/regfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>

#include "platform/core/text.h"
#include "platform/registry/store.h"
#include "tests/support/test_prefix.h"

using namespace winsys;
using testsupport::TestPrefix;

namespace {

// Reads the whole file as bytes, so hives can be compared byte for byte before and after a failed
// import.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Throws on a bad path so a mistyped test path fails loudly instead of being skipped.
RegKeyPath key(std::string_view text) {
    auto k = parseRegKeyPath(text);
    if (!k) throw std::runtime_error(k.error().message);
    return k.value();
}

// Creates the key in the 64-bit view, missing parents included, then sets one value; an ASSERT
// here only returns from this helper.
void setValue(std::string_view path, const std::string& name, win::DWORD type, const std::vector<win::BYTE>& data) {
    const RegKeyPath k = key(path);
    win::UniqueHKey h;
    ASSERT_EQ(win::RegCreateKeyEx(k.root, k.subKey, 0, win::KEY_ALL_ACCESS | win::KEY_WOW64_64KEY, h.put(), nullptr),
              0);
    ASSERT_EQ(win::RegSetValueEx(h.get(), name, type, data), 0);
}

// The 64-bit view by default, so a path naming Wow6432Node is looked up as written.
bool keyExists(std::string_view path, win::REGSAM view = win::KEY_WOW64_64KEY) {
    const RegKeyPath k = key(path);
    win::UniqueHKey h;
    return win::RegOpenKeyEx(k.root, k.subKey, 0, win::KEY_READ | view, h.put()) == 0;
}

struct Value {
    std::string name;
    win::DWORD type;
    std::vector<win::BYTE> data;
};

// Values in enumeration order, empty when the key does not open; the loop ends at the first
// nonzero status.
std::vector<Value> values(std::string_view path) {
    const RegKeyPath k = key(path);
    win::UniqueHKey h;
    std::vector<Value> out;
    if (win::RegOpenKeyEx(k.root, k.subKey, 0, win::KEY_READ | win::KEY_WOW64_64KEY, h.put()) != 0) return out;
    for (win::DWORD i = 0;; ++i) {
        Value v;
        if (win::RegEnumValue(h.get(), i, &v.name, &v.type, &v.data) != 0) break;
        out.push_back(std::move(v));
    }
    return out;
}

std::vector<win::BYTE> text(std::string_view utf8) { return toUtf16leBytes(utf8, true); }

// The text in file form from encodeRegFile, as raw bytes, for the case that counts lines in a
// UTF-16 file.
std::string utf16File(std::string_view utf8) {
    const auto bytes = encodeRegFile(utf8);
    return std::string(bytes.begin(), bytes.end());
}

// The names of the prefix folder's entries that are temporary hive files.
std::vector<std::string> temporaries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp.") != std::string::npos) names.push_back(e.path().filename());
    return names;
}

} // namespace

TEST(RegExport, LayoutAsRegeditWritesIt) {
    TestPrefix p;
    setValue("HKCU\\Software\\E", "n", win::REG_DWORD, {1, 0, 0, 0});
    setValue("HKCU\\Software\\E", "", win::REG_SZ, text("C:\\x"));
    setValue("HKCU\\Software\\E\\b", "s", win::REG_SZ, text("say \"hi\""));
    setValue("HKCU\\Software\\E\\A\\z", "m", win::REG_MULTI_SZ, {0x61, 0, 0, 0, 0, 0});
    // Lower-case root and a trailing backslash are accepted; the text names the full root and no
    // trailing backslash.
    auto out = exportRegTree(key("hkcu\\Software\\E\\"), RegView::Bits64);
    ASSERT_TRUE(out.ok()) << out.error().message;
    // Each key gets its own section after a blank line, a key before its children, the default
    // value "@" before named ones; quotes and backslashes are escaped, a multi-string is written
    // as hex(7) and the text ends with one more CRLF.
    EXPECT_EQ(out.value(),
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n[HKEY_CURRENT_USER\\Software\\E]\r\n@=\"C:\\\\x\"\r\n\"n\"=dword:00000001\r\n"
              "\r\n[HKEY_CURRENT_USER\\Software\\E\\A]\r\n"
              "\r\n[HKEY_CURRENT_USER\\Software\\E\\A\\z]\r\n\"m\"=hex(7):61,00,00,00,00,00\r\n"
              "\r\n[HKEY_CURRENT_USER\\Software\\E\\b]\r\n\"s\"=\"say \\\"hi\\\"\"\r\n"
              "\r\n");

    auto missing = exportRegTree(key("HKCU\\Software\\Missing"), RegView::Bits64);
    ASSERT_FALSE(missing.ok());
    // Opening the missing key reports the system's not-found code, and the message names the full
    // key path and the system's text.
    EXPECT_EQ(missing.error().code, win::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing.error().message,
              "cannot open key HKEY_CURRENT_USER\\Software\\Missing: The system cannot find the file specified.");
}

// Export then import gives back every key and value exactly, through the
// file form and the hives on disk.
TEST(RegExport, RoundTripKeepsEveryKeyAndValue) {
    TestPrefix p;
    // 100 KiB of varied bytes so the value spans many continuation lines of hex in the text.
    std::vector<win::BYTE> big(100 * 1024);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<win::BYTE>(i * 7 + i / 251);
    const std::string root = "HKCU\\Software\\Round";
    // Covers string data without a NUL, of odd size and with an inner NUL, short DWORDs, a type
    // with no name, names holding quotes, backslash and a line break, and keys holding ']' and
    // non-ASCII letters.
    const std::vector<std::pair<std::string, std::vector<Value>>> tree = {
        {root,
         {{"sz", win::REG_SZ, text("plain \\ \"quoted\" \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")},
          {"empty", win::REG_SZ, {0, 0}},
          {"noNul", win::REG_SZ, {0x41, 0}},
          {"oddSize", win::REG_SZ, {0x41, 0, 0}},
          {"innerNul", win::REG_SZ, {0x41, 0, 0, 0, 0x42, 0, 0, 0}},
          {"lines", win::REG_SZ, text("a\r\nb")},
          {"expand", win::REG_EXPAND_SZ, text("%SystemRoot%\\x")},
          {"binary", win::REG_BINARY, {0, 1, 0xFE, 0xFF}},
          {"emptyBinary", win::REG_BINARY, {}},
          {"dword", win::REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
          {"shortDword", win::REG_DWORD, {1, 2}},
          {"bigEndian", win::REG_DWORD_BIG_ENDIAN, {0x12, 0x34, 0x56, 0x78}},
          {"link", win::REG_LINK, text("\\Registry\\Machine\\x")},
          {"multi", win::REG_MULTI_SZ, {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}},
          {"resources", win::REG_RESOURCE_LIST, {1, 2, 3}},
          {"qword", win::REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
          {"none", win::REG_NONE, {}},
          {"oddType", 0x12345678u, {9}},
          {"big", win::REG_BINARY, big},
          {"name with \"quotes\", \\ and\nbreak", win::REG_SZ, text("v")},
          {"", win::REG_SZ, text("default, set last, exported first")}}},
        {root + "\\Sub key ]x", {{"n", win::REG_DWORD, {0, 0, 0, 0}}}},
        {root + "\\Sub key ]x\\\xC3\xA9t\xC3\xA9", {}},
        {root + "\\a", {{"big", win::REG_SZ, toUtf16leBytes(std::string(60000, 'x'), true)}}},
    };
    for (const auto& [path, vals] : tree) {
        const RegKeyPath k = key(path);
        win::UniqueHKey h;
        // Each key is created even when it has no values, so an empty key has to survive the round
        // trip.
        ASSERT_EQ(win::RegCreateKeyEx(k.root, k.subKey, 0, win::KEY_ALL_ACCESS | win::KEY_WOW64_64KEY, h.put(), nullptr),
                  0);
        for (const auto& v : vals) setValue(path, v.name, v.type, v.data);
    }
    auto first = exportRegTree(key(root), RegView::Bits64);
    ASSERT_TRUE(first.ok()) << first.error().message;
    // The default value was set last but is exported first.
    EXPECT_NE(first->find("\r\n[HKEY_CURRENT_USER\\Software\\Round]\r\n@=\"default"), std::string::npos);

    // Removes the whole tree so the import has to recreate every key and value.
    ASSERT_EQ(deleteRegTree(key(root), RegView::Bits64), 0);
    ASSERT_FALSE(keyExists(root));
    const auto file = encodeRegFile(first.value());
    p.importReg(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    p.reopen();

    for (const auto& [path, vals] : tree) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(keyExists(path));
        std::vector<Value> expected = vals;
        // The default value comes first in the text, so it is created first.
        std::stable_partition(expected.begin(), expected.end(), [](const Value& v) { return v.name.empty(); });
        const auto got = values(path);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(got[i].name, expected[i].name);
            EXPECT_EQ(got[i].type, expected[i].type);
            EXPECT_EQ(got[i].data, expected[i].data);
        }
    }
    auto second = exportRegTree(key(root), RegView::Bits64);
    ASSERT_TRUE(second.ok());
    // A second export equal to the first shows nothing was altered in the import.
    EXPECT_EQ(second.value(), first.value());
}

TEST(RegImport, ViewChoosesWhereKeysGo) {
    TestPrefix p;
    // The REGEDIT4 header and the short dword:1 are accepted.
    auto ops = parseRegText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\ViewTest]\n\"v\"=dword:1\n", "v.reg");
    ASSERT_TRUE(ops.ok());
    ASSERT_TRUE(applyRegOperations(ops.value(), RegView::Bits32, "v.reg").ok());
    // In the 32-bit view the key lands under Wow6432Node, not where the text names it.
    EXPECT_TRUE(keyExists("HKLM\\Software\\Wow6432Node\\ViewTest"));
    EXPECT_FALSE(keyExists("HKLM\\Software\\ViewTest"));
    ASSERT_TRUE(applyRegOperations(ops.value(), RegView::Bits64, "v.reg").ok());
    EXPECT_TRUE(keyExists("HKLM\\Software\\ViewTest"));

    // Deleting in one view leaves the other alone; deleting what is not there is no error.
    ops = parseRegText("REGEDIT4\n[-HKLM\\Software\\ViewTest]\n[-HKLM\\Software\\NotThere]\n[HKLM\\Software\\X]\n\"no\"=-\n",
                       "d.reg");
    ASSERT_TRUE(ops.ok());
    auto r = applyRegOperations(ops.value(), RegView::Bits32, "d.reg");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_FALSE(keyExists("HKLM\\Software\\Wow6432Node\\ViewTest"));
    EXPECT_TRUE(keyExists("HKLM\\Software\\ViewTest"));
}

// A text that parses but fails while it is applied writes nothing of
// itself either: not the keys before the failing line, not the other hive.
TEST(RegImport, ALineThatFailsWhileAppliedWritesNothingOfTheFile) {
    using winsys::testing::HiveWriteFault;
    // 520 levels of "\\k" below Software\Deep: a path too deep to be created, which parses but
    // fails when applied.
    std::string deep = "HKEY_CURRENT_USER\\Software\\Deep";
    for (int i = 0; i < 520; ++i) deep += "\\k";
    const std::string good = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Good]\n\"a\"=\"b\"\n"
                             "\n[HKEY_LOCAL_MACHINE\\Software\\Good]\n\"c\"=dword:00000001\n";
    struct Row {
        const char* label;
        std::string text;
        std::function<void(const TestPrefix&)> block, unblock;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {"key nested too deeply", good + "\n[" + deep + "]\n", [](const TestPrefix&) {},
         [](const TestPrefix&) {}, "importReg:9: cannot create key " + deep},
        {"the disk full", good, [](const TestPrefix&) {
             // Hive writes fail with ENOSPC once 100 bytes have been written.
             winsys::testing::failHiveWrites(HiveWriteFault::AfterBytes, 100, ENOSPC);
         },
         [](const TestPrefix&) { winsys::testing::failHiveWrites(HiveWriteFault::None); }, "nothing of the file was imported"},
        // Both temporary files are written before either is renamed.
        {"user.reg cannot be written, system.reg can", good, [](const TestPrefix&) {
             // Only user.reg fails, before its rename; since both temporary files are written
             // before either is renamed, system.reg must not be replaced either.
             winsys::testing::failHiveWrites(HiveWriteFault::BeforeRename, 0, EIO, "user.reg");
         },
         [](const TestPrefix&) { winsys::testing::failHiveWrites(HiveWriteFault::None); },
         "nothing of the file was imported"},
        {"system.reg replaced by a folder", good,
         [](const TestPrefix& p) {
             // A folder in the place of system.reg makes writing that hive fail; the real file is
             // kept aside and restored by unblock.
             std::filesystem::rename(p.root() / "system.reg", p.root() / "system.reg.aside");
             std::filesystem::create_directory(p.root() / "system.reg");
         },
         [](const TestPrefix& p) {
             std::filesystem::remove(p.root() / "system.reg");
             std::filesystem::rename(p.root() / "system.reg.aside", p.root() / "system.reg");
         },
         "nothing of the file was imported"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TestPrefix p;
        // An earlier successful import that must survive the failed one.
        p.importReg("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Before]\n\"v\"=\"kept\"\n");
        // Both hives as bytes before the failed import.
        const std::string system = readFile(p.root() / "system.reg"), user = readFile(p.root() / "user.reg");
        row.block(p);
        try {
            p.importReg(row.text);
            ADD_FAILURE() << "imported";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos) << e.what();
        }
        EXPECT_FALSE(keyExists("HKCU\\Software\\Good"));
        EXPECT_FALSE(keyExists("HKLM\\Software\\Good"));
        EXPECT_TRUE(keyExists("HKCU\\Software\\Before"));
        EXPECT_EQ(readFile(p.root() / "user.reg"), user);
        EXPECT_TRUE(temporaries(p.root()).empty());
        row.unblock(p);
        // Compared only after unblock, as until then a folder stands where system.reg was.
        EXPECT_EQ(readFile(p.root() / "system.reg"), system);

        // The batch is over: the next import is written.
        p.reopen();
        p.importReg(good);
        p.reopen();
        EXPECT_TRUE(keyExists("HKCU\\Software\\Good"));
        EXPECT_TRUE(keyExists("HKLM\\Software\\Good"));
        EXPECT_TRUE(keyExists("HKCU\\Software\\Before"));
    }
}

TEST(RegImport, BadTextNamesTheLineAndWritesNothing) {
    struct Case {
        const char* label;
        std::string text;
        int line;
        const char* reason;
    };
    // Every text starts with a good key and value that must not be written.
    const std::string good = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Good]\r\n\"a\"=\"b\"\r\n";
    const Case cases[] = {
        {"missing header", "[HKCU\\Software\\Good]\r\n\"a\"=\"b\"\r\n", 1, "not a registry file"},
        {"old header spelled wrong", "REGEDIT 4\r\n[HKCU\\Software\\Good]\r\n", 1, "not a registry file"},
        {"empty text", "", 1, "not a registry file"},
        {"value before any key", "REGEDIT4\r\n\"a\"=\"b\"\r\n[HKCU\\Software\\Good]\r\n", 2, "value before any key"},
        {"unknown root", good + "[HKEY_NOWHERE\\x]\r\n", 5, "unknown root key 'HKEY_NOWHERE'"},
        {"empty key name part", good + "[HKCU\\a\\\\b]\r\n", 5, "empty key name"},
        {"missing ']'", good + "[HKCU\\x\r\n", 5, "missing ']'"},
        {"text after ']'", good + "[HKCU\\x] y\r\n", 5, "unexpected text after ']'"},
        {"deleting a root", good + "[-HKEY_CURRENT_USER]\r\n", 5, "a root key cannot be deleted"},
        {"value under a deleted key", good + "[-HKCU\\x]\r\n\"a\"=\"b\"\r\n", 6, "being deleted"},
        {"unterminated string", good + "\"a\"=\"b\r\n", 5, "unterminated string"},
        {"unterminated name", good + "\"a=\"b\r\n", 5, "missing '='"},
        {"escaped closing quote", good + "\"a\"=\"C:\\\"\r\n", 5, "unterminated string"},
        {"missing '='", good + "\"a\" \"b\"\r\n", 5, "missing '='"},
        {"text after a string", good + "\"a\"=\"b\" c\r\n", 5, "unexpected text after the value"},
        {"bad hex digit", good + "\"a\"=hex:0g\r\n", 5, "bad hex byte '0g'"},
        {"three-digit byte", good + "\"a\"=hex:123\r\n", 5, "bad hex byte '123'"},
        {"missing comma", good + "\"a\"=hex:01 02\r\n", 5, "missing ','"},
        {"bad digit on a continuation line", good + "\"a\"=hex:01,\\\r\n  02,\\\r\n  zz\r\n", 7, "bad hex byte 'zz'"},
        {"file ends after a continuation", good + "\"a\"=hex:01,\\", 5, "ends after"},
        {"text after a continuation", good + "\"a\"=hex:01,\\ x\r\n", 5, "unexpected text after '\\'"},
        {"bad dword digits", good + "\"a\"=dword:0000000g\r\n", 5, "bad dword value '0000000g'"},
        {"dword of nine digits", good + "\"a\"=dword:123456789\r\n", 5, "bad dword value"},
        {"dword without digits", good + "\"a\"=dword:\r\n", 5, "bad dword value ''"},
        {"bad type in hex(...)", good + "\"a\"=hex(zz):00\r\n", 5, "bad value type in 'hex(zz)'"},
        {"hex( without ')'", good + "\"a\"=hex(2:00\r\n", 5, "bad value type"},
        {"hex(N) without ':'", good + "\"a\"=hex(2)00\r\n", 5, "missing ':'"},
        {"unknown value format", good + "\"a\"=qword:1\r\n", 5, "unknown value format 'qword:1'"},
        {"stray text", good + "a=b\r\n", 5, "unexpected text 'a=b'"},
        {"line count in UTF-16 with LF",
         utf16File("Windows Registry Editor Version 5.00\n[HKCU\\Software\\Good]\n\"a\"=\"b\"\n\"n\"=dword:x\n"), 4,
         "bad dword value 'x'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestPrefix p;
        // Both hives before the rejected import, to show it left them byte for byte unchanged.
        const std::string system = readFile(p.root() / "system.reg"), user = readFile(p.root() / "user.reg");
        try {
            p.importReg(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string msg = e.what();
            const std::string where = "importReg:" + std::to_string(c.line) + ": ";
            // The message must begin with "importReg:", the line number and ": ".
            EXPECT_EQ(msg.substr(0, where.size()), where) << msg;
            EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
        }
        EXPECT_FALSE(keyExists("HKCU\\Software\\Good"));
        EXPECT_EQ(readFile(p.root() / "system.reg"), system);
        EXPECT_EQ(readFile(p.root() / "user.reg"), user);
    }
}

// Each section of an import lands where its whole path leads, whatever the
// sections before it made or deleted: one file gives the registry that its
// sections give imported one at a time. The sections share parents in
// every spelling of their case, delete parents and siblings, go through a
// link key and through the 32-bit view's redirected places.
TEST(RegImport, AFileGivesWhatItsSectionsGiveImportedOneAtATime) {
    // Parents that share keys in other spellings of case, non-ASCII letters in both cases, HKLM
    // places and their Wow6432Node counterparts, HKEY_CLASSES_ROOT, and a link key with its
    // target.
    const std::vector<std::string> parents = {
        "HKEY_CURRENT_USER\\Software\\P", "HKCU\\software\\p", "HKCU\\Software\\P\\Q", "HKCU\\Software\\\xC3\x84",
        "HKCU\\Software\\\xC3\xA4", "HKLM\\Software\\P", "HKLM\\Software\\Wow6432Node\\P",
        "HKLM\\Software\\Classes\\CLSID", "HKLM\\Software\\Classes\\Wow6432Node\\CLSID", "HKEY_CLASSES_ROOT\\.t",
        "HKLM\\System\\Link", "HKLM\\System\\Target"};
    const std::vector<std::string> leaves = {"a", "A", "b", "\xC3\x84", "\xC3\xA4", "Q"};
    const std::string header = "Windows Registry Editor Version 5.00\r\n";
    // Appended to the system hive's text before the prefix is reopened, making HKLM\System\Link a
    // link to HKLM\System\Target; the link value is its target's UTF-16LE bytes without a NUL, two
    // lowercase hex digits per byte, comma-separated.
    const std::string link = "\n[System\\\\Link] 1\n#link\n\"SymbolicLinkValue\"=hex(6):" + [] {
        std::string hex;
        for (win::BYTE b : toUtf16leBytes("\\Registry\\Machine\\System\\Target", false)) {
            if (!hex.empty()) hex += ',';
            hex += "0123456789abcdef"[b >> 4];
            hex += "0123456789abcdef"[b & 15];
        }
        return hex;
    }() + "\n";
    const std::vector<std::string> exported = {"HKCU\\Software", "HKLM\\Software", "HKLM\\System"};
    // The registry after `imports`, each a whole text, as the 64-bit view exports it.
    auto registryAfter = [&](const std::vector<std::string>& imports, RegView view) {
        TestPrefix p;
        std::ofstream(p.root() / "system.reg", std::ios::app | std::ios::binary) << link;
        p.reopen();
        for (const std::string& text : imports) {
            auto ops = parseRegText(text, "t.reg");
            EXPECT_TRUE(ops.ok()) << ops.error().message;
            // A parse failure is already recorded; the empty string stops this run.
            if (!ops) return std::string();
            auto r = applyRegOperations(ops.value(), view, "t.reg");
            EXPECT_TRUE(r.ok()) << r.error().message;
        }
        p.reopen();
        std::string all;
        for (const std::string& root : exported) {
            auto tree = exportRegTree(key(root), RegView::Bits64);
            all += tree ? tree.value() : tree.error().message;
        }
        return all;
    };
    // A fixed seed so each run builds the same 120 sections.
    std::mt19937 rng(5);
    for (RegView view : {RegView::Bits64, RegView::Bits32}) {
        SCOPED_TRACE(view == RegView::Bits64 ? "64-bit view" : "32-bit view");
        std::vector<std::string> sections;
        for (int i = 0; i < 120; ++i) {
            const std::string& parent = parents[rng() % parents.size()];
            const std::string& leaf = leaves[rng() % leaves.size()];
            // rng() % 8 deletes a parent on 0 and a parent's leaf on 1 and writes a value on 2 to
            // 7. Value names cycle v0 to v2, so later sections overwrite earlier values.
            switch (rng() % 8) {
            case 0:
                sections.push_back("\r\n[-" + parent + "]\r\n");
                break;
            case 1:
                sections.push_back("\r\n[-" + parent + "\\" + leaf + "]\r\n");
                break;
            default:
                sections.push_back("\r\n[" + parent + "\\" + leaf + "]\r\n\"v" + std::to_string(i % 3) +
                                   "\"=dword:" + std::to_string(i) + "\r\n");
            }
        }
        std::string whole = header;
        std::vector<std::string> oneByOne;
        for (const std::string& s : sections) {
            whole += s;
            // Each section alone gets its own header to be imported by itself.
            oneByOne.push_back(header + s);
        }
        const std::string expected = registryAfter(oneByOne, view);
        EXPECT_EQ(registryAfter({whole}, view), expected);
        // Not a vacuous comparison: the sections did make keys in each place.
        for (const char* made : {"[HKEY_CURRENT_USER\\Software\\P\\", "[HKEY_LOCAL_MACHINE\\System\\Target\\"})
            EXPECT_NE(expected.find(made), std::string::npos) << made;
    }
}

// Within a batch (an import's) a key is opened or made in one walk; what
// the call answers and what it leaves in the hives are those of the call
// outside a batch, which opens first and makes only what is missing.
TEST(RegistryBatch, CreatingAKeyAnswersAndMakesWhatItDoesOutsideABatch) {
    struct Row {
        const char* label;
        win::HKEY root;
        const char* path;
        win::REGSAM sam;
        // When set, the key is created below this subkey of HKCU, opened with read access only.
        const char* base = nullptr; // below HKCU, opened for reading only
    };
    const Row rows[] = {
        {"HKLM\\Software of the 32-bit view, which has no Wow6432Node child", win::HKEY_LOCAL_MACHINE, "Software",
         win::KEY_ALL_ACCESS},
        {"a new key of the 32-bit view below HKLM\\Software", win::HKEY_LOCAL_MACHINE, "Software\\New32",
         win::KEY_ALL_ACCESS},
        {"an existing key", win::HKEY_CURRENT_USER, "software\\HERE", win::KEY_ALL_ACCESS},
        {"new keys in a row", win::HKEY_CURRENT_USER, "Software\\New\\Deep", win::KEY_ALL_ACCESS},
        {"an existing classes key", win::HKEY_CLASSES_ROOT, "Here", win::KEY_ALL_ACCESS | win::KEY_WOW64_64KEY},
        {"a new classes key", win::HKEY_CLASSES_ROOT, ".new\\x", win::KEY_ALL_ACCESS | win::KEY_WOW64_64KEY},
        {"HKEY_PERFORMANCE_DATA itself", win::HKEY_PERFORMANCE_DATA, "", win::KEY_ALL_ACCESS},
        {"a key below HKEY_PERFORMANCE_DATA", win::HKEY_PERFORMANCE_DATA, "x", win::KEY_ALL_ACCESS},
        {"an unknown user", win::HKEY_USERS, "S-1-0\\x", win::KEY_ALL_ACCESS},
        {"an existing key from a handle without the right to make keys", nullptr, "Here", win::KEY_ALL_ACCESS,
         "Software"},
        {"a new key from a handle without the right to make keys", nullptr, "Missing", win::KEY_ALL_ACCESS,
         "Software"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::string outcome[2];
        // Each row runs twice on a fresh prefix, once plain and once inside a batch; both the
        // status and disposition and the trees left behind must match.
        for (const bool batch : {false, true}) {
            TestPrefix p;
            // A fresh prefix has no Wow6432Node below HKLM\Software.
            ASSERT_FALSE(keyExists("HKLM\\Software\\Wow6432Node"));
            setValue("HKCU\\Software\\Here", "v", win::REG_DWORD, {1, 0, 0, 0});
            setValue("HKLM\\Software\\Classes\\Here", "v", win::REG_DWORD, {1, 0, 0, 0});
            win::UniqueHKey base;
            if (row.base) {
                // Read access only, so creating below this handle lacks the right to make keys.
                ASSERT_EQ(win::RegOpenKeyEx(win::HKEY_CURRENT_USER, row.base, 0, win::KEY_READ, base.put()), 0);
            }
            if (batch) {
                ASSERT_TRUE(beginRegistryBatch().ok());
            }
            win::UniqueHKey made;
            win::DWORD disposition = 0;
            const win::LSTATUS s =
                win::RegCreateKeyEx(row.base ? base.get() : row.root, row.path, 0, row.sam, made.put(), &disposition);
            // The handle is closed before the batch is committed.
            made.reset();
            if (batch) {
                ASSERT_TRUE(commitRegistryBatch().ok());
            }
            p.reopen();
            std::string& o = outcome[batch ? 1 : 0];
            // Status and disposition first, then both trees, so a difference in any of them fails
            // the comparison.
            o = std::to_string(s) + " " + std::to_string(disposition) + "\n";
            for (const char* root : {"HKLM\\Software", "HKCU\\Software"}) {
                auto tree = exportRegTree(key(root), RegView::Bits64);
                o += tree ? tree.value() : tree.error().message;
            }
        }
        EXPECT_EQ(outcome[1], outcome[0]);
    }
}
