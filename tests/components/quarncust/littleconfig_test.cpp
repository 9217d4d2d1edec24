// CLittleConfig through COM: lists free of repeats ignoring case (first flag
// wins), distinct roots and items never merged into one entry, getters
// from 1 and their errors, and merging in order with its quiet stop.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/interfaces/registry.h"
#include "components/interfaces/quarncust.h"
#include "platform/com/class_registry.h"
#include "platform/com/error_info.h"
#include "platform/com/late_bound.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"
#include "tests/support/com_library.h"
#include "tests/support/test_prefix.h"

using namespace win;
using namespace winsys::com;
using namespace quarncust;

namespace {

// The late-bound error 9 as an HRESULT; every index that no entry matches must return it, which
// the late-bound check near the end of the getter test confirms as number 9.
constexpr HRESULT kPositionError = static_cast<HRESULT>(0x800A0009u);
constexpr LONG kHKLM = halvenlib::HKEY_LOCAL_MACHINE;
constexpr LONG kHKLM64 = halvenlib::HKEY_LOCAL_MACHINE_64BIT;
constexpr LONG kHKCU = halvenlib::HKEY_CURRENT_USER;

// Value, File and Subkey mirror one list entry each, so a whole list read back through the getters
// can be compared with a single EXPECT_EQ against an expected vector.
struct Value {
    LONG key;
    std::string subkey, name;
    bool operator==(const Value&) const = default;
};
struct File {
    std::string path;
    bool flag;
    bool operator==(const File&) const = default;
};
struct Subkey {
    LONG key;
    std::string subkey;
    bool operator==(const Subkey&) const = default;
};
// These printers let googletest show readable entries when a vector comparison fails, with strings
// quoted so that leading or trailing spaces and empty names are visible.
std::ostream& operator<<(std::ostream& o, const Value& v) { return o << v.key << " '" << v.subkey << "' '" << v.name << "'"; }
std::ostream& operator<<(std::ostream& o, const File& f) { return o << "'" << f.path << "' " << f.flag; }
std::ostream& operator<<(std::ostream& o, const Subkey& s) { return o << s.key << " '" << s.subkey << "'"; }

class LittleConfig : public ::testing::Test {
protected:
    // Uses EXPECT rather than ASSERT, so a failed creation is reported and returns an empty
    // pointer instead of ending the test inside the helper.
    ComPtr<_CLittleConfig> make() {
        ComPtr<_CLittleConfig> r;
        EXPECT_EQ(createInstance(CLSID_CLittleConfig, &r), S_OK);
        return r;
    }
    // The flag is taken by value so that its address can be passed. An ASSERT failure here leaves
    // only this helper, not the calling test.
    static void addFile(_CLittleConfig* r, const std::string& path, VARIANT flag) {
        ASSERT_EQ(r->AddFileOrFolder(path, &flag), S_OK);
    }
    // Reads the count, then walks positions 1 to n, because the getters count from one. The count
    // starts at -1, so a failed count call gives an empty vector rather than a loop.
    static std::vector<File> files(_CLittleConfig* r) {
        LONG n = -1;
        EXPECT_EQ(r->get_FileOrFoldersCount(&n), S_OK);
        std::vector<File> out;
        for (LONG i = 1; i <= n; ++i) {
            File f{"", false};
            VARIANT_BOOL b = VARIANT_FALSE;
            EXPECT_EQ(r->get_FileOrFolder(i, &f.path), S_OK);
            EXPECT_EQ(r->get_FileOrFolderx64bitSystem32(i, &b), S_OK);
            // Only VARIANT_TRUE counts as true. Any other VARIANT_BOOL the getter returned would
            // read back as false.
            f.flag = b == VARIANT_TRUE;
            out.push_back(f);
        }
        return out;
    }
    // Same walk as files(): the root and the subkey are fetched separately at each position from 1
    // to the count.
    static std::vector<Subkey> subkeys(_CLittleConfig* r) {
        LONG n = -1;
        EXPECT_EQ(r->get_RegistrySubkeysCount(&n), S_OK);
        std::vector<Subkey> out;
        for (LONG i = 1; i <= n; ++i) {
            Subkey s{0, ""};
            EXPECT_EQ(r->get_RegistrySubkeyKey(i, &s.key), S_OK);
            EXPECT_EQ(r->get_RegistrySubkeySubkey(i, &s.subkey), S_OK);
            out.push_back(s);
        }
        return out;
    }
    // Each position takes three calls (root, subkey, value name). An empty name in the result is
    // the default value of that subkey.
    static std::vector<Value> values(_CLittleConfig* r) {
        LONG n = -1;
        EXPECT_EQ(r->get_RegistryValuesCount(&n), S_OK);
        std::vector<Value> out;
        for (LONG i = 1; i <= n; ++i) {
            Value v{0, "", ""};
            EXPECT_EQ(r->get_RegistryValueKey(i, &v.key), S_OK);
            EXPECT_EQ(r->get_RegistryValueSubkey(i, &v.subkey), S_OK);
            EXPECT_EQ(r->get_RegistryValueValueName(i, &v.name), S_OK);
            out.push_back(v);
        }
        return out;
    }

    // Members are built in declaration order, prefix first and then the two libraries, and are
    // torn down in reverse after each test.
    testsupport::TestPrefix prefix;
    testsupport::ComLibrary common{HALVENLIB_PATH}, product{QUARNCUST_PATH};
};

// The second Addon path differs only in case, so it is dropped and its true flag is lost. The
// later false a.dll is dropped too, keeping the earlier flag.
TEST_F(LittleConfig, FilesAreKeptOnceIgnoringCaseAndTheFirstFlagWins) {
    auto r = make();
    addFile(r.get(), "C:\\Program Files\\Addon", makeBool(false));
    addFile(r.get(), "c:\\program files\\ADDON", makeBool(true));
    // -1 is VARIANT_TRUE's value, so reading it as a Boolean gives true, which is why the expected
    // list has a.dll with true.
    addFile(r.get(), "C:\\Windows\\System32\\a.dll", makeLong(-1)); // stored as passed, read as Boolean
    // The text "True" converts to a Boolean when read, the same way -1 does.
    addFile(r.get(), "C:\\Windows\\System32\\b.dll", makeText("True"));
    addFile(r.get(), "C:\\Windows\\System32\\a.dll", makeBool(false));
    EXPECT_EQ(files(r.get()), (std::vector<File>{{"C:\\Program Files\\Addon", false},
                                                  {"C:\\Windows\\System32\\a.dll", true},
                                                  {"C:\\Windows\\System32\\b.dll", true}}));
}

// Adding succeeds and the path still reads back; only the flag getter fails, because "perhaps"
// converts to no Boolean.
TEST_F(LittleConfig, AFlagThatIsNoBooleanFailsWithTypeMismatchWhenRead) {
    auto r = make();
    addFile(r.get(), "C:\\a", makeText("perhaps"));
    std::string path;
    EXPECT_EQ(r->get_FileOrFolder(1, &path), S_OK);
    VARIANT_BOOL b = VARIANT_FALSE;
    // The error named in the test's title as type mismatch; it comes from the read, not from
    // AddFileOrFolder.
    EXPECT_EQ(r->get_FileOrFolderx64bitSystem32(1, &b), static_cast<HRESULT>(0x800A000Du));
}

TEST_F(LittleConfig, SubkeysAreKeptOncePerRootIgnoringCase) {
    auto r = make();
    const Subkey added[] = {{kHKLM, "Software\\Addon"},
                            {kHKLM64, "Software\\Addon"}, // a pseudo-root is a root of its own
                            {kHKLM, "SOFTWARE\\addon"},
                            {kHKCU, "Software\\Addon"},
                            {1, "2\\x"}, // root 1 and "2\x" is not root 12 and "\x"
                            {12, "\\x"}};
    // Six adds keep five entries: only the third, which repeats the first root and subkey in other
    // case, is dropped. Its own spelling is never stored.
    for (const auto& s : added) ASSERT_EQ(r->AddRegistrySubkey(s.key, s.subkey), S_OK);
    EXPECT_EQ(subkeys(r.get()), (std::vector<Subkey>{{kHKLM, "Software\\Addon"},
                                                      {kHKLM64, "Software\\Addon"},
                                                      {kHKCU, "Software\\Addon"},
                                                      {1, "2\\x"},
                                                      {12, "\\x"}}));
    LONG root = 0;
    ASSERT_EQ(r->get_RegistrySubkeyKey(1, &root), S_OK);
    // Entry 1 was added with kHKLM, so this pins that constant to -2147483646 as the getter
    // returns it, sign included.
    EXPECT_EQ(root, -2147483646);
}

// Each row starts from a fresh record. The rows where a subkey and a name split the same
// characters differently must all stay separate entries; only full matches on root, subkey and
// name, ignoring case, are repeats.
TEST_F(LittleConfig, ValuesAreRepeatsOnlyWhenRootSubkeyAndNameAllMatch) {
    const struct {
        const char* label;
        std::vector<Value> added, kept;
    } rows[] = {
        {"same value in other case", {{kHKLM, "A\\B", "Name"}, {kHKLM, "a\\b", "NAME"}}, {{kHKLM, "A\\B", "Name"}}},
        {"default value given twice", {{kHKCU, "A", ""}, {kHKCU, "A", ""}}, {{kHKCU, "A", ""}}},
        {"value C of A\\B and the default value of A\\BC",
         {{kHKLM, "A\\B", "C"}, {kHKLM, "A\\BC", ""}},
         {{kHKLM, "A\\B", "C"}, {kHKLM, "A\\BC", ""}}},
        {"the same split the other way round",
         {{kHKLM, "A\\BC", ""}, {kHKLM, "A\\B", "C"}},
         {{kHKLM, "A\\BC", ""}, {kHKLM, "A\\B", "C"}}},
        {"joining characters inside the parts",
         {{kHKLM, "A|", "B"}, {kHKLM, "A", "|B"}, {kHKLM, "A|;", ""}, {kHKLM, "A", "|;"}, {kHKLM, "A|", "|;"}},
         {{kHKLM, "A|", "B"}, {kHKLM, "A", "|B"}, {kHKLM, "A|;", ""}, {kHKLM, "A", "|;"}, {kHKLM, "A|", "|;"}}},
        {"a value name holding a backslash", {{kHKLM, "A", "B\\C"}, {kHKLM, "A\\B", "C"}},
         {{kHKLM, "A", "B\\C"}, {kHKLM, "A\\B", "C"}}},
        {"plain and 64-bit root", {{kHKLM, "A", "v"}, {kHKLM64, "A", "v"}}, {{kHKLM, "A", "v"}, {kHKLM64, "A", "v"}}},
    };
    // SCOPED_TRACE puts the row's label into any failure message, since all rows share one loop.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        auto r = make();
        for (const auto& v : row.added) ASSERT_EQ(r->AddRegistryValue(v.key, v.subkey, v.name), S_OK);
        EXPECT_EQ(values(r.get()), row.kept);
    }
}

// Records made one after another, as an enumeration makes them: each reads
// back every path exactly as it was given, whatever the paths before it.
TEST_F(LittleConfig, RecordsMadeInARowKeepTheirOwnPaths) {
    // The paths include an empty one, one with a trailing backslash, a bare name, a leading
    // backslash and a child of an earlier path, so any sharing of text between records is
    // exercised.
    const std::vector<std::string> paths = {
        "Software\\Helpers\\{A}",
        "Software\\Helpers\\{B}",
        "software\\HELPERS\\{C}", // the parent in other case
        "Software\\Helpers",
        "Software\\Helpers\\",
        "Helpers",
        "",
        "\\{D}",
        "Software\\Helpers\\{A}\\Sub",
        "Software\\Helpers\\{E}",
    };
    // Records are kept alive together so that later ones are made while earlier ones still hold
    // their data.
    std::vector<ComPtr<_CLittleConfig>> records;
    // Each path adds two records, a subkey one and then a value one. Record 2k therefore holds
    // paths[k] as a subkey and record 2k+1 holds it as a value.
    for (const std::string& path : paths) {
        records.push_back(make());
        ASSERT_EQ(records.back()->AddRegistrySubkey(kHKLM, path), S_OK);
        records.push_back(make());
        ASSERT_EQ(records.back()->AddRegistryValue(kHKCU, path, "v"), S_OK);
    }
    // Checked only after every record exists, so a later record that changed an earlier one's path
    // would show up here.
    for (std::size_t k = 0; k < paths.size(); ++k) {
        SCOPED_TRACE(paths[k]);
        EXPECT_EQ(subkeys(records[2 * k].get()), (std::vector<Subkey>{{kHKLM, paths[k]}}));
        EXPECT_EQ(values(records[2 * k + 1].get()), (std::vector<Value>{{kHKCU, paths[k], "v"}}));
    }
}

// A subkey's last part is kept in the record itself when short, or as 16
// bytes when it is a class id in its usual form, else in a block of its
// own: parts of each kind and on either side of the limit read back the
// same alone, once moved into the lists by a second entry, and through a
// long list's growth.
TEST_F(LittleConfig, LastPartsAroundTheInPlaceLimitKeepTheirBytes) {
    // The cases sit around the in-place limit: 23 characters fit and 24 do not. The class ids are
    // 38 characters, and one more character takes a class id out of its usual form.
    const std::string parent = "Software\\Helpers\\";
    const struct {
        const char* label;
        std::string leaf;
    } cases[] = {
        {"empty", ""},
        {"the longest in place", std::string(23, 'i')},
        {"one more", std::string(24, 'o')},
        {"a class id", "{5C0C0A11-0000-4000-8000-000000000001}"},
        {"a class id in lower case", "{5c0c0a11-0000-4000-8000-00000000000a}"},
        {"a class id and more", "{5C0C0A11-0000-4000-8000-000000000001}x"},
        {"long", std::string(300, 'k')},
    };
    // Each case is read back three ways: as the only entry, after a value entry forces a second
    // entry, and among 40 entries.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = parent + c.leaf;
        const ComPtr<_CLittleConfig> alone = make();
        ASSERT_EQ(alone->AddRegistrySubkey(kHKLM, path), S_OK);
        EXPECT_EQ(subkeys(alone.get()), (std::vector<Subkey>{{kHKLM, path}}));

        const ComPtr<_CLittleConfig> two = make();
        ASSERT_EQ(two->AddRegistrySubkey(kHKLM, path), S_OK);
        ASSERT_EQ(two->AddRegistryValue(kHKCU, path, "v"), S_OK);
        EXPECT_EQ(subkeys(two.get()), (std::vector<Subkey>{{kHKLM, path}}));
        EXPECT_EQ(values(two.get()), (std::vector<Value>{{kHKCU, path, "v"}}));

        const ComPtr<_CLittleConfig> many = make();
        std::vector<Subkey> kept;
        // 40 subkeys, each the path with its number appended, grow the list well past a short
        // record. For the class id cases, the appended digits leave a part that is no longer a
        // plain class id.
        for (int n = 0; n < 40; ++n) {
            kept.push_back({kHKLM, path + std::to_string(n)});
            ASSERT_EQ(many->AddRegistrySubkey(kHKLM, kept.back().subkey), S_OK);
        }
        EXPECT_EQ(subkeys(many.get()), kept);
    }
}

// Every registry add-on's record is one subkey ending in a class id, and a
// listing makes a hundred thousand of them: each must cost one block.
TEST_F(LittleConfig, ARecordOfOneClassIdSubkeyTakesOneSmallBlock) {
    // 2000 records give an average that is large enough to smooth out allocator rounding.
    constexpr int kRecords = 2000;
    std::vector<ComPtr<_CLittleConfig>> records;
    records.reserve(kRecords);
    const std::string parent = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\";
    // Made before the first count, so whatever the first such subkey sets up once is not charged
    // to the measured records.
    ComPtr<_CLittleConfig> first = make(); // the parent's one shared copy is made here
    ASSERT_EQ(first->AddRegistrySubkey(kHKLM, parent + "{5C0C0A11-0000-4000-8000-000000000000}"), S_OK);
    // mallinfo2's uordblks is the number of bytes glibc's allocator has in use. The difference
    // over the loop is what the 2000 records cost together.
    const std::size_t before = mallinfo2().uordblks;
    for (int n = 1; n <= kRecords; ++n) {
        char id[40];
        // %012d pads n to 12 digits, which fills the class id's last group. For n = 42 the id is
        // "{5C0C0A11-0000-4000-8000-000000000042}": 38 characters plus the terminator, which fits
        // in 40.
        std::snprintf(id, sizeof id, "{5C0C0A11-0000-4000-8000-%012d}", n);
        records.push_back(make());
        ASSERT_EQ(records.back()->AddRegistrySubkey(kHKLM, parent + id), S_OK);
    }
    // Each record, together with its one subkey, may cost at most 80 bytes on average.
    EXPECT_LE((mallinfo2().uordblks - before) / kRecords, 80u);
}

// A record keeps its first entry apart until a second comes: the entries of
// every kind stay in their lists, each once, whichever kind came first.
TEST_F(LittleConfig, ASecondEntryOfAnyKindKeepsTheFirst) {
    // Each row runs its own sequence of adds on a fresh record and then checks all three lists. An
    // empty vector means no entries of that kind.
    const struct {
        const char* label;
        std::function<void(_CLittleConfig*)> add;
        std::vector<File> files;
        std::vector<Subkey> subkeys;
        std::vector<Value> values;
    } rows[] = {
        {"a file, then a subkey",
         [](_CLittleConfig* r) {
             addFile(r, "C:\\a", makeBool(true));
             ASSERT_EQ(r->AddRegistrySubkey(kHKLM, "S\\K"), S_OK);
         },
         {{"C:\\a", true}}, {{kHKLM, "S\\K"}}, {}},
        {"a subkey, its repeat, then a value",
         [](_CLittleConfig* r) {
             ASSERT_EQ(r->AddRegistrySubkey(kHKLM, "S\\K"), S_OK);
             // A repeat in other case comes before the value is added and again after it, so
             // dropping repeats is checked both before and after a second kind of entry arrives.
             ASSERT_EQ(r->AddRegistrySubkey(kHKLM, "s\\k"), S_OK);
             ASSERT_EQ(r->AddRegistryValue(kHKLM, "S\\K", "v"), S_OK);
             ASSERT_EQ(r->AddRegistrySubkey(kHKLM, "S\\k"), S_OK);
         },
         {}, {{kHKLM, "S\\K"}}, {{kHKLM, "S\\K", "v"}}},
        {"a value, then a file and the value again",
         [](_CLittleConfig* r) {
             ASSERT_EQ(r->AddRegistryValue(kHKCU, "Run", "x"), S_OK);
             addFile(r, "C:\\b", makeBool(false));
             // Repeats the first value in other case and is dropped. The next line, with another
             // name under the same subkey, is kept.
             ASSERT_EQ(r->AddRegistryValue(kHKCU, "RUN", "X"), S_OK);
             ASSERT_EQ(r->AddRegistryValue(kHKCU, "Run", "y"), S_OK);
         },
         {{"C:\\b", false}}, {}, {{kHKCU, "Run", "x"}, {kHKCU, "Run", "y"}}},
        {"two subkeys of other roots",
         [](_CLittleConfig* r) {
             ASSERT_EQ(r->AddRegistrySubkey(kHKLM, "S\\K"), S_OK);
             ASSERT_EQ(r->AddRegistrySubkey(kHKLM64, "S\\K"), S_OK);
         },
         {}, {{kHKLM, "S\\K"}, {kHKLM64, "S\\K"}}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        auto r = make();
        row.add(r.get());
        EXPECT_EQ(files(r.get()), row.files);
        EXPECT_EQ(subkeys(r.get()), row.subkeys);
        EXPECT_EQ(values(r.get()), row.values);
    }
}

// A long record (many add-ons merged for one removal) finds its repeats
// by hash: the same answers as a short one, in the order added.
TEST_F(LittleConfig, ALongRecordKeepsEachEntryOnceInTheOrderAdded) {
    // Builds 40 entries of each kind and re-adds some of them, in other case, along the way. The
    // expected vectors only ever grow with new entries.
    auto r = make();
    std::vector<File> keptFiles;
    std::vector<Subkey> keptSubkeys;
    std::vector<Value> keptValues;
    for (int n = 0; n < 40; ++n) {
        const std::string tag = "Addon" + std::to_string(n);
        addFile(r.get(), "C:\\" + tag, makeBool(n % 2 == 0));
        ASSERT_EQ(r->AddRegistrySubkey(kHKLM, "Software\\" + tag), S_OK);
        ASSERT_EQ(r->AddRegistryValue(kHKCU, "Run", tag), S_OK);
        keptFiles.push_back({"C:\\" + tag, n % 2 == 0});
        keptSubkeys.push_back({kHKLM, "Software\\" + tag});
        keptValues.push_back({kHKCU, "Run", tag});
        // Each earlier entry again, in other case: a repeat before and after the list grows long.
        for (int m = 0; m <= n; m += 7) {
            const std::string earlier = "ADDON" + std::to_string(m);
            addFile(r.get(), "c:\\" + earlier, makeBool(n % 2 != 0));
            ASSERT_EQ(r->AddRegistrySubkey(kHKLM, "SOFTWARE\\" + earlier), S_OK);
            ASSERT_EQ(r->AddRegistryValue(kHKCU, "run", earlier), S_OK);
        }
    }
    // Not repeats: another root, another subkey for the value.
    ASSERT_EQ(r->AddRegistrySubkey(kHKLM64, "Software\\Addon3"), S_OK);
    // Same root, subkey and name as a kept value but under kHKLM, so it is a new entry. The next
    // add puts the name into the subkey path as its default value.
    ASSERT_EQ(r->AddRegistryValue(kHKLM, "Run", "Addon3"), S_OK);
    ASSERT_EQ(r->AddRegistryValue(kHKCU, "Run\\Addon3", ""), S_OK);
    keptSubkeys.push_back({kHKLM64, "Software\\Addon3"});
    keptValues.push_back({kHKLM, "Run", "Addon3"});
    keptValues.push_back({kHKCU, "Run\\Addon3", ""});
    EXPECT_EQ(files(r.get()), keptFiles);
    EXPECT_EQ(subkeys(r.get()), keptSubkeys);
    EXPECT_EQ(values(r.get()), keptValues);

    // Merged into a short record, and into one that is long already.
    auto shortOne = make(), longOne = make();
    // AddLittleConfig takes a pointer to the pointer, so a local copy is passed.
    _CLittleConfig* other = r.get();
    ASSERT_EQ(shortOne->AddLittleConfig(&other), S_OK);
    ASSERT_EQ(longOne->AddLittleConfig(&other), S_OK);
    // Merging the same record a second time adds only repeats, so longOne must end up equal to
    // shortOne.
    ASSERT_EQ(longOne->AddLittleConfig(&other), S_OK);
    for (_CLittleConfig* merged : {shortOne.get(), longOne.get()}) {
        EXPECT_EQ(files(merged), keptFiles);
        EXPECT_EQ(subkeys(merged), keptSubkeys);
        EXPECT_EQ(values(merged), keptValues);
    }
}

// Every getter is checked on an empty record at position 1, and on a one-entry record at 0, 2 and
// -1, each of which must give the position error. Position 1 on the one-entry record must succeed.
TEST_F(LittleConfig, GettersCountFromOneAndFailOutsideWithThePositionError) {
    auto empty = make(), one = make();
    addFile(one.get(), "C:\\a", makeBool(false));
    ASSERT_EQ(one->AddRegistrySubkey(kHKCU, "S"), S_OK);
    ASSERT_EQ(one->AddRegistryValue(kHKCU, "S", "v"), S_OK);
    LONG counts[3] = {-1, -1, -1};
    // Results are not checked here; each count must start at -1 and end at 0 for an empty record.
    empty->get_FileOrFoldersCount(&counts[0]);
    empty->get_RegistrySubkeysCount(&counts[1]);
    empty->get_RegistryValuesCount(&counts[2]);
    for (LONG n : counts) EXPECT_EQ(n, 0);
    std::string s;
    LONG k = 0;
    VARIANT_BOOL b = VARIANT_FALSE;
    using Getter = std::function<HRESULT(_CLittleConfig*, LONG)>;
    const struct {
        const char* label;
        Getter get;
    } getters[] = {
        {"FileOrFolder", [&](_CLittleConfig* r, LONG i) { return r->get_FileOrFolder(i, &s); }},
        {"FileOrFolderx64bitSystem32", [&](_CLittleConfig* r, LONG i) { return r->get_FileOrFolderx64bitSystem32(i, &b); }},
        {"RegistrySubkeyKey", [&](_CLittleConfig* r, LONG i) { return r->get_RegistrySubkeyKey(i, &k); }},
        {"RegistrySubkeySubkey", [&](_CLittleConfig* r, LONG i) { return r->get_RegistrySubkeySubkey(i, &s); }},
        {"RegistryValueKey", [&](_CLittleConfig* r, LONG i) { return r->get_RegistryValueKey(i, &k); }},
        {"RegistryValueSubkey", [&](_CLittleConfig* r, LONG i) { return r->get_RegistryValueSubkey(i, &s); }},
        {"RegistryValueValueName", [&](_CLittleConfig* r, LONG i) { return r->get_RegistryValueValueName(i, &s); }},
    };
    for (const auto& g : getters) {
        SCOPED_TRACE(g.label);
        EXPECT_EQ(g.get(empty.get(), 1), kPositionError);
        EXPECT_EQ(g.get(one.get(), 0), kPositionError);
        EXPECT_EQ(g.get(one.get(), 2), kPositionError);
        EXPECT_EQ(g.get(one.get(), -1), kPositionError);
        EXPECT_EQ(g.get(one.get(), 1), S_OK);
    }
    // Raised to a late-bound caller as error 9.
    try {
        // Going through IDispatch turns the failed HRESULT into a ComError thrown by getProperty,
        // so reaching the next line means nothing was raised.
        VARIANT ix = makeLong(1);
        ComPtr<IDispatch> d;
        ASSERT_EQ(empty->QueryInterface(IDispatch::iid, d.putVoid()), S_OK);
        getProperty(d.get(), "FileOrFolder", {ix});
        ADD_FAILURE() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), 9);
    }
}

// The merge must keep a's entries first and then append b's in order, skipping those that repeat
// a's ignoring case. C:\Shared keeps a's spelling and false flag.
TEST_F(LittleConfig, MergeAppendsTheOthersEntriesInOrderAndKeepsExistingOnes) {
    auto a = make(), b = make();
    addFile(a.get(), "C:\\Shared", makeBool(false));
    ASSERT_EQ(a->AddRegistrySubkey(kHKCU, "Software\\A"), S_OK);
    addFile(b.get(), "C:\\Own", makeBool(true));
    addFile(b.get(), "c:\\shared", makeBool(true));
    ASSERT_EQ(b->AddRegistrySubkey(kHKCU, "software\\a"), S_OK);
    ASSERT_EQ(b->AddRegistrySubkey(kHKLM64, "Software\\B"), S_OK);
    ASSERT_EQ(b->AddRegistryValue(kHKLM, "Run", "B"), S_OK);
    ASSERT_EQ(b->AddRegistryValue(kHKLM, "Run", ""), S_OK);

    _CLittleConfig* other = b.get();
    ASSERT_EQ(a->AddLittleConfig(&other), S_OK);
    // The merge must leave the caller's pointer as it was.
    EXPECT_EQ(other, b.get());
    EXPECT_EQ(files(a.get()), (std::vector<File>{{"C:\\Shared", false}, {"C:\\Own", true}}));
    EXPECT_EQ(subkeys(a.get()), (std::vector<Subkey>{{kHKCU, "Software\\A"}, {kHKLM64, "Software\\B"}}));
    EXPECT_EQ(values(a.get()), (std::vector<Value>{{kHKLM, "Run", "B"}, {kHKLM, "Run", ""}}));
    // The other record is left as it was.
    EXPECT_EQ(files(b.get()), (std::vector<File>{{"C:\\Own", true}, {"c:\\shared", true}}));
    EXPECT_EQ(subkeys(b.get()), (std::vector<Subkey>{{kHKCU, "software\\a"}, {kHKLM64, "Software\\B"}}));

    // Into itself and from Nothing: no change, no error.
    _CLittleConfig* self = a.get();
    // Merging a record into itself adds only repeats. A pointer to null and a null pointer are
    // both accepted and change nothing.
    ASSERT_EQ(a->AddLittleConfig(&self), S_OK);
    _CLittleConfig* nothing = nullptr;
    ASSERT_EQ(a->AddLittleConfig(&nothing), S_OK);
    ASSERT_EQ(a->AddLittleConfig(nullptr), S_OK);
    EXPECT_EQ(files(a.get()).size(), 2u);
    EXPECT_EQ(subkeys(a.get()).size(), 2u);
    EXPECT_EQ(values(a.get()).size(), 2u);
}

// A record whose second file cannot be read.
class FailingRecord final : public DispatchObject<_CLittleConfig> {
public:
    // The add methods are never called by a merge's reads, so they only return E_NOTIMPL.
    HRESULT AddLittleConfig(_CLittleConfig**) override { return E_NOTIMPL; }
    HRESULT AddFileOrFolder(const std::string&, VARIANT*) override { return E_NOTIMPL; }
    HRESULT AddRegistrySubkey(LONG, const std::string&) override { return E_NOTIMPL; }
    HRESULT AddRegistryValue(LONG, const std::string&, const std::string&) override { return E_NOTIMPL; }
    // Claims three files, one subkey and one value, so a merge that went on past a failed read
    // would find entries to add.
    HRESULT get_FileOrFoldersCount(LONG* n) override { return *n = 3, S_OK; }
    HRESULT get_RegistrySubkeysCount(LONG* n) override { return *n = 1, S_OK; }
    HRESULT get_RegistryValuesCount(LONG* n) override { return *n = 1, S_OK; }
    HRESULT get_FileOrFolder(LONG i, std::string* s) override {
        // Every position but 1 raises error 5, so the merge's read of file 2 fails.
        if (i != 1) return raiseError(5, "unreadable", "test");
        *s = "C:\\first";
        return S_OK;
    }
    // Returns true at every position, so file 1 is expected back with a true flag.
    HRESULT get_FileOrFolderx64bitSystem32(LONG, VARIANT_BOOL* b) override { return *b = VARIANT_TRUE, S_OK; }
    HRESULT get_RegistrySubkeyKey(LONG, LONG* k) override { return *k = kHKCU, S_OK; }
    HRESULT get_RegistrySubkeySubkey(LONG, std::string* s) override { return *s = "S", S_OK; }
    HRESULT get_RegistryValueKey(LONG, LONG* k) override { return *k = kHKCU, S_OK; }
    HRESULT get_RegistryValueSubkey(LONG, std::string* s) override { return *s = "S", S_OK; }
    HRESULT get_RegistryValueValueName(LONG, std::string* s) override { return *s = "v", S_OK; }
};

// The merge returns S_OK with only file 1 added. The empty subkey and value lists show that
// reading stops at the failure, before the other kinds are reached, even though FailingRecord
// would serve them.
TEST_F(LittleConfig, MergeStopsQuietlyAtTheFirstFailedRead) {
    auto a = make();
    auto failing = create<FailingRecord>();
    _CLittleConfig* other = failing.get();
    ASSERT_EQ(a->AddLittleConfig(&other), S_OK);
    EXPECT_EQ(files(a.get()), (std::vector<File>{{"C:\\first", true}}));
    EXPECT_TRUE(subkeys(a.get()).empty());
    EXPECT_TRUE(values(a.get()).empty());
    ComPtr<IErrorInfo> info;
    // S_FALSE from GetErrorInfo means no error information is pending for the thread, so the merge
    // did not leave error 5's details behind.
    EXPECT_EQ(GetErrorInfo(0, info.put()), S_FALSE); // the error was cleared
}

} // namespace
