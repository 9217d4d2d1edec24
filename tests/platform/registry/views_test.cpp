// The 32-bit view on 64-bit Windows, link keys, and the merged
// HKEY_CLASSES_ROOT.
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform/registry/reg_test_util.h"
#include "tests/support/test_prefix.h"

using namespace win;
using namespace regtest;

namespace {

// A hive section making `path` (relative to the hive, single backslashes) a
// link key to `target`.
std::string linkSection(const std::string& path, const std::string& target) {
    // Doubles every backslash for the section header, so System\Link is written as System\\Link.
    std::string escaped;
    for (char c : path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    // Each byte of the target's UTF-16LE form becomes two lowercase hex digits, high nibble (b >>
    // 4) first and then b & 15, with commas between pairs; byte 0x4f gives 4f.
    for (BYTE b : winsys::toUtf16leBytes(target, false)) {
        if (!hex.empty()) hex += ',';
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    // The section is the escaped header followed by 1, a #link line, and a hex(6) value named
    // SymbolicLinkValue; the link test later reads that value back as REG_LINK.
    return "\n[" + escaped + "] 1\n#link\n\"SymbolicLinkValue\"=hex(6):" + hex + "\n";
}

// Overwrites system.reg with a 64-bit machine hive holding only the given sections; trunc drops
// the old contents, and the temporary stream is closed at the end of the statement, so a later
// reopen reads the whole file.
void writeSystemHive(const testsupport::TestPrefix& p, const std::string& sections) {
    std::ofstream(p.root() / "system.reg", std::ios::binary | std::ios::trunc)
        << "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n" << sections;
}

} // namespace

// Where a key written in the 32-bit view lands, seen from the 64-bit view.
// The prefix's class keys redirect CLSID, as Wine's do; other class names
// are shared.
TEST(RegistryViews, ThirtyTwoBitPathsAreRedirected) {
    struct Row {
        const char* label;
        HKEY root;
        std::string path;   // as a 32-bit program names it
        std::string landed; // where the 64-bit view finds it
    };
    const std::vector<Row> rows = {
        {"machine software", HKEY_LOCAL_MACHINE, "Software\\Vendor\\App", "Software\\Wow6432Node\\Vendor\\App"},
        {"machine classes", HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{1}",
         "Software\\Classes\\Wow6432Node\\CLSID\\{1}"},
        {"names compare without case", HKEY_LOCAL_MACHINE, "SOFTWARE\\classes\\clsid\\{4}",
         "Software\\Classes\\Wow6432Node\\CLSID\\{4}"},
        {"class name Wow6432Node lacks is shared", HKEY_LOCAL_MACHINE, "Software\\Classes\\Foo.Bar",
         "Software\\Classes\\Foo.Bar"},
        {"already Wow6432Node", HKEY_LOCAL_MACHINE, "Software\\Wow6432Node\\Vendor2",
         "Software\\Wow6432Node\\Vendor2"},
        {"classes already Wow6432Node", HKEY_LOCAL_MACHINE, "Software\\Classes\\Wow6432Node\\Bar",
         "Software\\Classes\\Wow6432Node\\Bar"},
        {"outside Software", HKEY_LOCAL_MACHINE, "System\\Setup\\X", "System\\Setup\\X"},
        {"user classes", HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{2}",
         "Software\\Classes\\Wow6432Node\\CLSID\\{2}"},
        {"user class name Wow6432Node lacks is shared", HKEY_CURRENT_USER, "Software\\Classes\\.ext",
         "Software\\Classes\\.ext"},
        {"user software is shared", HKEY_CURRENT_USER, "Software\\Vendor", "Software\\Vendor"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row gets a fresh prefix, so no row sees keys made by another.
        testsupport::TestPrefix p;
        // Wow6432Node\CLSID must exist under both roots' classes before the write; the rows show
        // that only class names Wow6432Node already holds are redirected, so CLSID is redirected
        // while Foo.Bar and .ext stay shared.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            createKey(root, "Software\\Classes\\Wow6432Node\\CLSID", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
        {
            UniqueHKey k = createKey(row.root, row.path);
            setText(k.get(), "where", row.label);
        }
        // The key is written without a view flag, which is the 32-bit view, and is read three
        // ways: by its own path in that view, at landed in the 64-bit view, and by its own path
        // with KEY_WOW64_32KEY.
        EXPECT_EQ(textOf(row.root, row.path, "where"), row.label);
        EXPECT_EQ(textOf(row.root, row.landed, "where", KEY_READ | KEY_WOW64_64KEY), row.label);
        EXPECT_EQ(textOf(row.root, row.path, "where", KEY_READ | KEY_WOW64_32KEY), row.label);
        // When redirection moved the key, its 32-bit path must be absent from the 64-bit view.
        if (row.landed != row.path) {
            EXPECT_EQ(textOf(row.root, row.path, "where", KEY_READ | KEY_WOW64_64KEY), "<missing>");
        }
    }
}

// HKLM\Software lists its Wow6432Node child's contents in the 32-bit view;
// a classes key lists its shared names and those Wow6432Node holds.
TEST(RegistryViews, RedirectedKeysListTheirWow6432NodeContents) {
    testsupport::TestPrefix p;
    // Keys made with KEY_WOW64_64KEY land where they are named. Keys made without a flag go
    // through the 32-bit view, so Only32 lands in Software\Wow6432Node and Class32 in the shared
    // Classes.
    createKey(HKEY_LOCAL_MACHINE, "Software\\Only64", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    createKey(HKEY_LOCAL_MACHINE, "Software\\Only32");
    createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{64}", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\Wow6432Node\\CLSID\\{32}", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\Class64", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\Class32");

    UniqueHKey s32, s64, c32, c64;
    ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, "Software", KEY_ALL_ACCESS, s32), ERROR_SUCCESS);
    ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, "Software", KEY_READ | KEY_WOW64_64KEY, s64), ERROR_SUCCESS);
    ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, "Software\\Classes", KEY_READ, c32), ERROR_SUCCESS);
    ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, "Software\\Classes", KEY_READ | KEY_WOW64_64KEY, c64), ERROR_SUCCESS);
    // The 32-bit Software lists only Wow6432Node's children and hides Classes; the 64-bit Software
    // lists its own children, Wow6432Node among them.
    EXPECT_EQ(subkeyNames(s32.get()), std::vector<std::string>{"Only32"});
    EXPECT_EQ(subkeyNames(s64.get()), (std::vector<std::string>{"Classes", "Only64", "Wow6432Node"}));
    // Names sort without case, so Class64 comes before CLSID. The 32-bit Classes shows the shared
    // names and CLSID but hides Wow6432Node, and RegQueryInfoKey gives the same count, 3.
    EXPECT_EQ(subkeyNames(c32.get()), (std::vector<std::string>{"Class32", "Class64", "CLSID"}));
    EXPECT_EQ(subkeyNames(c64.get()), (std::vector<std::string>{"Class32", "Class64", "CLSID", "Wow6432Node"}));
    DWORD subkeys = 0;
    ASSERT_EQ(RegQueryInfoKey(c32.get(), &subkeys, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 3u);
    // HKCR without a flag is the 32-bit view: {32}, made under Classes\Wow6432Node\CLSID, is found
    // there, while {64} needs KEY_WOW64_64KEY.
    EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, "CLSID\\{32}", "", KEY_READ), "<missing>"); // the key exists, no value
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "CLSID\\{32}"));
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "CLSID\\{64}"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "CLSID\\{64}", KEY_READ | KEY_WOW64_64KEY));

    // Values and relative opens through a 32-bit handle stay in that view.
    setText(s32.get(), "v", "32");
    // A value set on the 32-bit Software handle is stored on Software\Wow6432Node, as the 64-bit
    // view shows.
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, "Software\\Wow6432Node", "v", KEY_READ | KEY_WOW64_64KEY), "32");
    EXPECT_EQ(textOf(s32.get(), "Classes\\Class32", ""), "<missing>"); // the key exists, its default value not
    EXPECT_TRUE(keyExists(s32.get(), "Classes\\Class32"));
    // A relative open uses the handle's view unless the call names one: Only64 stays hidden
    // through s32 until KEY_WOW64_64KEY is passed.
    EXPECT_FALSE(keyExists(s32.get(), "Only64"));
    EXPECT_TRUE(keyExists(s32.get(), "Only64", KEY_READ | KEY_WOW64_64KEY));
}

// A Win32 prefix has a single view: every combination of flags reads the same key, both flags
// together included, and Software's only subkey is Classes, with no Wow6432Node.
TEST(RegistryViews, OnThirtyTwoBitWindowsTheFlagsChangeNothing) {
    testsupport::TestPrefixOptions o;
    o.arch = winsys::Arch::Win32;
    testsupport::TestPrefix p(o);
    {
        UniqueHKey k = createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{3}");
        setText(k.get(), "v", "one view");
    }
    for (REGSAM view : {REGSAM{0}, KEY_WOW64_32KEY, KEY_WOW64_64KEY, KEY_WOW64_32KEY | KEY_WOW64_64KEY})
        EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{3}", "v", KEY_READ | view), "one view");
    EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, "CLSID\\{3}", "v", KEY_READ | KEY_WOW64_64KEY), "one view");
    UniqueHKey software;
    ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, "Software", KEY_READ, software), ERROR_SUCCESS);
    EXPECT_EQ(subkeyNames(software.get()), std::vector<std::string>{"Classes"});
}

// Links are written straight into system.reg and loaded by reopen. Link points at Target, Chain at
// Link, Loop at itself, ToUser into the user's hive by SID, Dangling at a missing key, and Outside
// at a path outside \Registry.
TEST(RegistryViews, LinkKeysAreFollowed) {
    testsupport::TestPrefix p;
    // The user's SID from the prefix options builds the \Registry\User path that leads to
    // HKEY_CURRENT_USER.
    const std::string sid = p.options().userSid;
    writeSystemHive(p, "\n[System\\\\Target] 1\n\"v\"=\"target\"\n"
                       "\n[System\\\\Target\\\\Sub] 1\n" +
                           linkSection("System\\Link", "\\Registry\\Machine\\System\\Target") +
                           linkSection("System\\Chain", "\\REGISTRY\\MACHINE\\System\\Link") +
                           linkSection("System\\Loop", "\\Registry\\Machine\\System\\Loop") +
                           linkSection("System\\ToUser", "\\Registry\\User\\" + sid + "\\Software\\Mine") +
                           linkSection("System\\Dangling", "\\Registry\\Machine\\System\\Nowhere") +
                           linkSection("System\\Outside", "\\Device\\Somewhere"));
    p.reopen();
    {
        // The target of ToUser is created only after the hive was loaded, yet the link reaches it,
        // so links are resolved when a key is opened.
        UniqueHKey mine = createKey(HKEY_CURRENT_USER, "Software\\Mine");
        setText(mine.get(), "v", "user's");
    }
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, "System\\Link", "v"), "target");
    // Chain passes through two links; its lower-case path and its upper-case \REGISTRY\MACHINE
    // target still match, because names compare without case.
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, "system\\chain", "v"), "target");
    // A link in the middle of a path, and a handle opened through a link, both act as the target:
    // Link's subkeys are Target's.
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "System\\Link\\Sub"));
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, "System\\ToUser", "v"), "user's");
    {
        UniqueHKey link;
        ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, "System\\Link", KEY_READ, link), ERROR_SUCCESS);
        EXPECT_EQ(subkeyNames(link.get()), std::vector<std::string>{"Sub"});
    }

    // REG_OPTION_OPEN_LINK opens the link key itself.
    UniqueHKey self;
    // With this option the link itself opens, and a query with no data buffer still reports the
    // stored type.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "System\\Link", REG_OPTION_OPEN_LINK, KEY_READ, self.put()),
              ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueEx(self.get(), "SymbolicLinkValue", &type, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_LINK);

    HKEY out = nullptr;
    // A link to itself fails with ERROR_CANTOPEN, while a link to a missing key or to a path
    // outside \Registry gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "System\\Loop", 0, KEY_READ, &out), static_cast<LSTATUS>(ERROR_CANTOPEN));
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "System\\Dangling", 0, KEY_READ, &out),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "System\\Outside", 0, KEY_READ, &out),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));

    // Creating through a dangling link makes its target.
    createKey(HKEY_LOCAL_MACHINE, "System\\Dangling\\New");
    // The new key appears under the target path System\Nowhere, so Dangling now leads to an
    // existing key.
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "System\\Nowhere\\New"));

    // Deleting a link deletes the link, not what it points at.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "System\\Chain"), ERROR_SUCCESS);
    // Even RegDeleteTree does not reach through the link: Target and its subkey Sub, which were
    // listed through Link earlier, survive.
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "System\\Link"), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "System\\Link"));
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, "System\\Target", "v"), "target");
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "System\\Target\\Sub"));
}

// HKCR: the user's classes over the machine's.
TEST(RegistryViews, ClassesRootMergesUserOverMachine) {
    testsupport::TestPrefix p;
    const REGSAM v64 = KEY_ALL_ACCESS | KEY_WOW64_64KEY;
    {
        // Both exists on each side with overlapping names; the machine's subShared and the user's
        // SubShared differ only in case, so they merge as a single name.
        UniqueHKey m = createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\Both", v64);
        setText(m.get(), "", "machine default");
        setText(m.get(), "MachineOnly", "m");
        setText(m.get(), "Shared", "machine");
        createKey(m.get(), "SubM", v64);
        createKey(m.get(), "subShared", v64);
        UniqueHKey u = createKey(HKEY_CURRENT_USER, "Software\\Classes\\Both", v64);
        setText(u.get(), "Shared", "user");
        setText(u.get(), "UserOnly", "u");
        createKey(u.get(), "SubU", v64);
        createKey(u.get(), "SubShared", v64);
        createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\MachineKey", v64);
        createKey(HKEY_CURRENT_USER, "Software\\Classes\\UserKey", v64);
    }
    UniqueHKey both;
    // HKCR finds Both from the lower-case name both.
    ASSERT_EQ(openKey(HKEY_CLASSES_ROOT, "both", v64, both), ERROR_SUCCESS);
    // Where both sides hold a value the user's wins; a value only one side has, such as the
    // machine's default value, still comes through.
    EXPECT_EQ(textOf(both.get(), "", "Shared"), "user");
    EXPECT_EQ(textOf(both.get(), "", "MachineOnly"), "m");
    EXPECT_EQ(textOf(both.get(), "", ""), "machine default");
    // Merged subkeys appear once each and sort without case; the shared name keeps the user's
    // spelling, SubShared.
    EXPECT_EQ(subkeyNames(both.get()), (std::vector<std::string>{"SubM", "SubShared", "SubU"}));
    // The user's values come first in their own order, followed by the machine's values the user
    // lacks, in theirs; the machine's Shared is hidden.
    EXPECT_EQ(valueNames(both.get()), (std::vector<std::string>{"Shared", "UserOnly", "", "MachineOnly"}));
    DWORD keys = 0, values = 0;
    // RegQueryInfoKey counts the merged listing, giving 3 keys and 4 values.
    ASSERT_EQ(RegQueryInfoKey(both.get(), &keys, &values), ERROR_SUCCESS);
    EXPECT_EQ(keys, 3u);
    EXPECT_EQ(values, 4u);
    UniqueHKey root;
    ASSERT_EQ(openKey(HKEY_CLASSES_ROOT, "", v64, root), ERROR_SUCCESS);
    // The root lists the union of both classes keys.
    EXPECT_EQ(subkeyNames(root.get()), (std::vector<std::string>{"Both", "MachineKey", "UserKey"}));

    // New keys go to the user's classes when their parent is there.
    createKey(both.get(), "NewInBoth", v64);
    // MachineKey exists only on the machine, so its new subkey goes there; Fresh exists on neither
    // side, so Fresh\Deeper is made on the machine alone.
    createKey(HKEY_CLASSES_ROOT, "MachineKey\\New", v64);
    createKey(HKEY_CLASSES_ROOT, "UserKey\\New", v64);
    createKey(HKEY_CLASSES_ROOT, "Fresh\\Deeper", v64);
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, "Software\\Classes\\Both\\NewInBoth", v64));
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\MachineKey\\New", v64));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, "Software\\Classes\\UserKey\\New", v64));
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\Fresh\\Deeper", v64));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, "Software\\Classes\\Fresh", v64));

    // A value set through HKCR lands in the user's key when there is one.
    setText(both.get(), "Written", "w");
    EXPECT_EQ(textOf(HKEY_CURRENT_USER, "Software\\Classes\\Both", "Written", v64), "w");
    {
        UniqueHKey mk;
        ASSERT_EQ(openKey(HKEY_CLASSES_ROOT, "MachineKey", v64, mk), ERROR_SUCCESS);
        // A key that only the machine has takes the new value on the machine's side.
        setText(mk.get(), "Written", "w");
    }
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, "Software\\Classes\\MachineKey", "Written", v64), "w");

    // Deleting through HKCR removes the value, or the key, from both places.
    ASSERT_EQ(RegDeleteValue(both.get(), "Shared"), ERROR_SUCCESS);
    EXPECT_EQ(textOf(both.get(), "", "Shared"), "<missing>");
    ASSERT_EQ(RegDeleteKeyEx(HKEY_CLASSES_ROOT, "Both\\SubShared", KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "Both\\SubShared", v64));
    // An empty subkey name would delete HKCR itself, which is refused with ERROR_ACCESS_DENIED.
    EXPECT_EQ(RegDeleteKeyEx(HKEY_CLASSES_ROOT, "", KEY_WOW64_64KEY, 0), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    // An empty path empties Both's subtree on both sides, and the open handle then lists no
    // subkeys.
    ASSERT_EQ(RegDeleteTree(both.get(), ""), ERROR_SUCCESS);
    EXPECT_TRUE(subkeyNames(both.get()).empty());
}

// In the 32-bit view HKCR merges the two Wow6432Node classes keys.
TEST(RegistryViews, ClassesRootOfTheThirtyTwoBitView) {
    testsupport::TestPrefix p;
    createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{64}", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\Wow6432Node\\CLSID\\{M32}", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    createKey(HKEY_CURRENT_USER, "Software\\Classes\\Wow6432Node\\CLSID\\{U32}", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    UniqueHKey clsid32, clsid64;
    ASSERT_EQ(openKey(HKEY_CLASSES_ROOT, "CLSID", KEY_READ, clsid32), ERROR_SUCCESS);
    ASSERT_EQ(openKey(HKEY_CLASSES_ROOT, "CLSID", KEY_READ | KEY_WOW64_64KEY, clsid64), ERROR_SUCCESS);
    // {M32} and {U32} come one from each side's Wow6432Node; {64}, which is not redirected,
    // appears only in the 64-bit list.
    EXPECT_EQ(subkeyNames(clsid32.get()), (std::vector<std::string>{"{M32}", "{U32}"}));
    EXPECT_EQ(subkeyNames(clsid64.get()), std::vector<std::string>{"{64}"});
    // HKCR used directly as a handle lists as the default view does: only CLSID, with Wow6432Node
    // hidden.
    EXPECT_EQ(subkeyNames(HKEY_CLASSES_ROOT), std::vector<std::string>{"CLSID"});
}

// A key opened below a merged classes handle sees what the user's and the
// machine's classes hold now, also on a side the handle's key did not have
// (or lost) when it was opened.
TEST(RegistryViews, KeysBelowAClassesHandleComeFromBothSidesAsTheyAreNow) {
    testsupport::TestPrefix p;
    const REGSAM v64 = KEY_ALL_ACCESS | KEY_WOW64_64KEY;
    setText(createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\Merged\\FromMachine", v64).get(), "v", "machine");
    setText(createKey(HKEY_CURRENT_USER, "Software\\Classes\\Both\\Old", v64).get(), "v", "old");
    // Before the handles are opened, Both has Old on the user's side and an empty key on the
    // machine's, while Merged exists only on the machine.
    createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\Both", v64);
    UniqueHKey merged, both;
    ASSERT_EQ(openKey(HKEY_CLASSES_ROOT, "Merged", KEY_READ, merged), ERROR_SUCCESS);
    ASSERT_EQ(openKey(HKEY_CLASSES_ROOT, "Both", KEY_READ, both), ERROR_SUCCESS);

    // After the handles are open, Merged gains a user side it lacked, and the user's Both is
    // deleted and made again holding only New.
    setText(createKey(HKEY_CURRENT_USER, "Software\\Classes\\Merged\\FromUser", v64).get(), "v", "user");
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\Classes\\Both"), ERROR_SUCCESS);
    setText(createKey(HKEY_CURRENT_USER, "Software\\Classes\\Both\\New", v64).get(), "v", "new");

    EXPECT_EQ(textOf(merged.get(), "FromMachine", "v"), "machine");
    EXPECT_EQ(textOf(merged.get(), "FromUser", "v"), "user");
    // Opens below the old handles resolve against the trees as they are now: New is found, and Old
    // went away with the deleted user key.
    EXPECT_EQ(textOf(both.get(), "New", "v"), "new");
    EXPECT_EQ(textOf(both.get(), "Old", "v"), "<missing>");
}

// A merged key's listing is made once and read by index; every change in
// between, even of a key or value it lists, makes it again.
TEST(RegistryViews, AMergedListingFollowsChangesBetweenItsCalls) {
    testsupport::TestPrefix p;
    const REGSAM v64 = KEY_ALL_ACCESS | KEY_WOW64_64KEY;
    UniqueHKey machine = createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\Listed", v64);
    UniqueHKey user = createKey(HKEY_CURRENT_USER, "Software\\Classes\\Listed", v64);
    // The A-, B- and C- prefixes fix the order of the merged subkey listing, which is sorted by
    // name.
    createKey(machine.get(), "B-machine's", v64);
    createKey(user.get(), "A-user's", v64);
    setText(machine.get(), "machine's", "m");
    setText(user.get(), "user's", "u");
    UniqueHKey listed;
    ASSERT_EQ(openKey(HKEY_CLASSES_ROOT, "Listed", KEY_ALL_ACCESS | KEY_WOW64_64KEY, listed), ERROR_SUCCESS);
    // Both helpers ignore the status and start the name as none, so an index the call does not
    // fill, such as one past the end, reads as none.
    const auto keyAt = [&](DWORD i) {
        std::string name = "none";
        RegEnumKeyEx(listed.get(), i, &name);
        return name;
    };
    const auto valueAt = [&](DWORD i) {
        std::string name = "none";
        RegEnumValue(listed.get(), i, &name, nullptr, nullptr);
        return name;
    };
    EXPECT_EQ(keyAt(0), "A-user's");
    EXPECT_EQ(valueAt(0), "user's");
    // The deletions go through the user's own handle, not through listed, yet listed's next reads
    // show index 0 as the machine's key and value.
    ASSERT_EQ(RegDeleteKeyEx(user.get(), "A-user's", KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValue(user.get(), "user's"), ERROR_SUCCESS);
    EXPECT_EQ(keyAt(0), "B-machine's");
    EXPECT_EQ(keyAt(1), "none");
    EXPECT_EQ(valueAt(0), "machine's");
    createKey(user.get(), "C-user's", v64);
    // Nine new user values come before the machine's: indexes 0 to 8 are the user's and index 9 is
    // machine's.
    for (const char* name : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) setText(user.get(), name, name);
    EXPECT_EQ(keyAt(1), "C-user's");
    EXPECT_EQ(valueAt(0), "1");
    EXPECT_EQ(valueAt(9), "machine's");
    // The counts follow the rebuilt listing: C-user's and B-machine's make 2, and nine user values
    // plus machine's make 10.
    DWORD keys = 0, values = 0;
    ASSERT_EQ(RegQueryInfoKey(listed.get(), &keys, &values), ERROR_SUCCESS);
    EXPECT_EQ(keys, 2u);
    EXPECT_EQ(values, 10u);
}

// Every spelling of a path names one key, through links too: names are read
// in place, doubled and trailing backslashes passed over.
TEST(RegistryViews, PathSpellingsAndLinkTargetsNameTheirKeys) {
    testsupport::TestPrefix p;
    // The hive gets Software\Shop\Shelf and links to a hive's root, to a target without its
    // leading backslash, to one with two, into the default user's hive, into a user's hive that is
    // not loaded, and to \Registry\User alone.
    writeSystemHive(p, "\n[Software\\\\Shop\\\\Shelf] 1\n" +
                           linkSection("System\\ToRoot", "\\Registry\\Machine") +
                           linkSection("System\\NoLeadingBackslash", "Registry\\Machine\\Software\\Shop") +
                           linkSection("System\\TwoLeadingBackslashes", "\\\\Registry\\Machine\\Software") +
                           linkSection("System\\ToDefaultUser", "\\Registry\\User\\.Default\\Console") +
                           linkSection("System\\ToAnotherUser", "\\Registry\\User\\S-1-5-18\\Software") +
                           linkSection("System\\TooShort", "\\Registry\\User"));
    p.reopen();
    // .Default\Console is created so that ToDefaultUser has a target.
    createKey(HKEY_USERS, ".Default\\Console");
    // Opens in the 64-bit view and returns the key's full \Registry name, or error and the status
    // number when the open fails.
    const auto nameOf = [](HKEY root, const std::string& path) -> std::string {
        UniqueHKey k;
        if (LSTATUS s = RegOpenKeyEx(root, path, 0, KEY_READ | KEY_WOW64_64KEY, k.put()))
            return "error " + std::to_string(s);
        auto name = winsys::registryKeyName(k.get());
        return name ? *name : "no name";
    };
    // Doubled and trailing backslashes are skipped and case is ignored, so each spelling reports
    // the name as stored; .DEFAULT comes back as .Default.
    const std::string shelf = "\\Registry\\Machine\\Software\\Shop\\Shelf";
    const struct {
        const char* label;
        HKEY root;
        std::string path, name;
    } rows[] = {
        {"plain", HKEY_LOCAL_MACHINE, "Software\\Shop\\Shelf", shelf},
        {"doubled backslashes", HKEY_LOCAL_MACHINE, "Software\\\\Shop\\\\\\Shelf", shelf},
        {"trailing backslashes", HKEY_LOCAL_MACHINE, "Software\\Shop\\Shelf\\\\", shelf},
        {"only backslashes after the key", HKEY_LOCAL_MACHINE, "Software\\Shop\\Shelf\\", shelf},
        {"a user's hive by name", HKEY_USERS, ".DEFAULT\\\\Console\\", "\\Registry\\User\\.Default\\Console"},
        {"leading backslash", HKEY_LOCAL_MACHINE, "\\Software", "error 161"},
        {"link to a hive's root", HKEY_LOCAL_MACHINE, "System\\ToRoot\\Software\\Shop",
         "\\Registry\\Machine\\Software\\Shop"},
        {"link target without its leading backslash", HKEY_LOCAL_MACHINE, "System\\NoLeadingBackslash\\Shelf", shelf},
        {"link target with two leading backslashes", HKEY_LOCAL_MACHINE, "System\\TwoLeadingBackslashes", "error 161"},
        {"link to the default user", HKEY_LOCAL_MACHINE, "System\\ToDefaultUser",
         "\\Registry\\User\\.Default\\Console"},
        {"link to a user the machine lacks", HKEY_LOCAL_MACHINE, "System\\ToAnotherUser", "error 2"},
        {"link to the users' root", HKEY_LOCAL_MACHINE, "System\\TooShort", "error 2"},
    };
    for (const auto& r : rows) EXPECT_EQ(nameOf(r.root, r.path), r.name) << r.label;
}

// A value read without a handle is the one an opened key gives, with the
// codes of the two calls, in every kind of key a handle can stand for.
TEST(RegistryViews, AValueReadWithoutAHandleIsTheOneAnOpenedKeyGives) {
    testsupport::TestPrefix p;
    // Vendor holds a different v in each view, so the 64-bit and 32-bit rows read different keys.
    const REGSAM v64 = KEY_ALL_ACCESS | KEY_WOW64_64KEY, v32 = KEY_ALL_ACCESS | KEY_WOW64_32KEY;
    setText(createKey(HKEY_LOCAL_MACHINE, "Software\\Vendor", v64).get(), "v", "64-bit");
    setText(createKey(HKEY_LOCAL_MACHINE, "Software\\Vendor", v32).get(), "v", "32-bit");
    // Server has a default value on both sides; the rows check only that both calls agree on which
    // one they return.
    setText(createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{1}\\Server", v64).get(), "", "machine");
    setText(createKey(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{1}\\Server", v64).get(), "", "user");
    createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\Wow6432Node\\CLSID", v64); // CLSID redirected, as Wine has it
    // {2}, made through the 32-bit view, lands under the redirected CLSID, so the 64-bit HKCR row
    // does not find it.
    setText(createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{2}", v32).get(), "", "32-bit class");
    setText(createKey(HKEY_CURRENT_USER, "Console").get(), "", "console");
    UniqueHKey classes, software;
    ASSERT_EQ(openKey(HKEY_CLASSES_ROOT, "CLSID", KEY_READ | KEY_WOW64_64KEY, classes), ERROR_SUCCESS);
    ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, "Software", KEY_READ, software), ERROR_SUCCESS);
    // Used only as the key of the unknown-handle row.
    HKEY bogus = reinterpret_cast<HKEY>(std::uintptr_t{0x1234});
    const struct {
        const char* label;
        HKEY key;
        std::string path;
        REGSAM sam;
        std::string name;
        LSTATUS expected;
    } rows[] = {
        {"64-bit view", HKEY_LOCAL_MACHINE, "Software\\Vendor", KEY_READ | KEY_WOW64_64KEY, "v", ERROR_SUCCESS},
        {"32-bit view", HKEY_LOCAL_MACHINE, "Software\\Vendor", KEY_READ, "v", ERROR_SUCCESS},
        {"below a handle of the 32-bit view", software.get(), "Vendor", KEY_READ, "v", ERROR_SUCCESS},
        {"merged classes: the user's", HKEY_CLASSES_ROOT, "CLSID\\{1}\\Server", KEY_READ | KEY_WOW64_64KEY, "",
         ERROR_SUCCESS},
        {"below a merged classes handle", classes.get(), "{1}\\Server", KEY_READ | KEY_WOW64_64KEY, "", ERROR_SUCCESS},
        {"a 32-bit class", HKEY_CLASSES_ROOT, "CLSID\\{2}", KEY_READ, "", ERROR_SUCCESS},
        {"a 32-bit class from the 64-bit view", HKEY_CLASSES_ROOT, "CLSID\\{2}", KEY_READ | KEY_WOW64_64KEY, "",
         ERROR_FILE_NOT_FOUND},
        {"the key itself", HKEY_CURRENT_USER, "Console", KEY_READ, "", ERROR_SUCCESS},
        {"empty path", software.get(), "", KEY_READ, "v", ERROR_FILE_NOT_FOUND},
        {"missing key", HKEY_LOCAL_MACHINE, "Software\\Nobody", KEY_READ, "v", ERROR_FILE_NOT_FOUND},
        {"missing value", HKEY_LOCAL_MACHINE, "Software\\Vendor", KEY_READ, "w", ERROR_FILE_NOT_FOUND},
        {"no right to read values", HKEY_LOCAL_MACHINE, "Software\\Vendor", KEY_SET_VALUE, "v", ERROR_ACCESS_DENIED},
        {"both view flags", HKEY_LOCAL_MACHINE, "Software\\Vendor", KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY, "v",
         ERROR_INVALID_PARAMETER},
        {"leading backslash", HKEY_LOCAL_MACHINE, "\\Software", KEY_READ, "v", ERROR_BAD_PATHNAME},
        {"unknown handle", bogus, "Vendor", KEY_READ, "v", ERROR_INVALID_HANDLE},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        // Type and data start from the same fill values on both sides, so if one call writes them
        // and the other does not, the comparisons fail.
        DWORD openedType = 0xdeadbeef, readType = 0xdeadbeef;
        std::vector<BYTE> opened{1, 2, 3}, read{1, 2, 3};
        LSTATUS viaHandle;
        {
            UniqueHKey k;
            // The reference result is an open followed by a query, keeping the open's status when
            // the open fails; the handle closes before queryRegistryValue runs.
            viaHandle = RegOpenKeyEx(r.key, r.path, 0, r.sam, k.put());
            if (viaHandle == ERROR_SUCCESS) viaHandle = RegQueryValueEx(k.get(), r.name, &openedType, &opened);
        }
        // queryRegistryValue must match that status, type and data in every row, failures
        // included.
        EXPECT_EQ(winsys::queryRegistryValue(r.key, r.path, r.sam, r.name, &readType, &read), viaHandle);
        EXPECT_EQ(viaHandle, static_cast<LSTATUS>(r.expected));
        EXPECT_EQ(readType, openedType);
        EXPECT_EQ(read, opened);
    }
}
