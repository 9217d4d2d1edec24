// CRegistry on 64-bit Windows: reading and writing both views, listings,
// deletion and the errors callers see.

#include <gmock/gmock.h>

#include "platform/com/safearray.h"
#include "tests/common/registry/registry_fixture.h"
#include "tests/support/vtable_check.h"

namespace regtest {
namespace {

using namespace halvenlib;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using win::KEY_WOW64_32KEY;
using win::KEY_WOW64_64KEY;

using RegistryTest = RegistryTestOn<winsys::Arch::Win64>;

// The same path and value name in both views, with different data, so each read shows which view
// it reached; the Wow6432Node key is the 32-bit one.
constexpr const char* kViews = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Wow6432Node\Views]
"v"="thirty-two"

[HKEY_LOCAL_MACHINE\Software\Views]
"v"="sixty-four"
)";

// The members must sit in the interface's slots in exactly this order; a caller bound to slots
// rather than names would reach a different member if two were swapped.
TEST(CRegistrySlots, MembersInSlotOrder) {
    EXPECT_TRUE(testsupport::slotOrderMatches(
        _CRegistry::info(),
        {"GetKeyName", "QuerySTRING", "QueryDWORD", "QueryBINARY", "SetSTRING", "SetDWORD", "SetBINARY",
         "DeleteValue", "DeleteKey", "DeleteKeyEx", "EnumKey", "IsKeyExist", "EnumValuesEx", "EnumValues",
         "SaveAsReg50", "CopySubKey", "CopySingleValue", "SaveSingleValueAsReg50", "EnumClassesOfCategory"}));
}

// The 32-bit pseudo-roots name themselves as the plain root, while the 64-bit ones keep their
// suffix; any number that is not a root comes back in decimal, so -3 gives "-3".
TEST_F(RegistryTest, GetKeyNameNamesEveryRoot) {
    const struct {
        win::LONG key;
        const char* name;
    } rows[] = {
        {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},       {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
        {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},     {HKEY_USERS, "HKEY_USERS"},
        {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"}, {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
        {HKEY_DYN_DATA, "HKEY_DYN_DATA"},               {HKEY_LOCAL_MACHINE_32BIT, "HKEY_LOCAL_MACHINE"},
        {HKEY_CLASSES_ROOT_32BIT, "HKEY_CLASSES_ROOT"}, {HKEY_LOCAL_MACHINE_64BIT, "HKEY_LOCAL_MACHINE_64BIT"},
        {HKEY_CLASSES_ROOT_64BIT, "HKEY_CLASSES_ROOT_64BIT"}, {5, "5"}, {7, "7"}, {-3, "-3"},
    };
    for (const auto& r : rows) {
        std::string name;
        winsys::com::check(reg->GetKeyName(r.key, &name));
        EXPECT_EQ(name, r.name) << r.key;
    }
}

// On this machine the plain root reaches the 32-bit view and the 64-bit pseudo-root the native
// one, for writes as for reads.
TEST_F(RegistryTest, PlainRootReadsThe32BitViewAndPseudoRootThe64BitOne) {
    prefix.importReg(kViews);
    std::string v;
    EXPECT_TRUE(querySTRING(HKEY_LOCAL_MACHINE, "Software\\Views", "v", &v));
    EXPECT_EQ(v, "thirty-two");
    EXPECT_TRUE(querySTRING(HKEY_LOCAL_MACHINE_64BIT, "Software\\Views", "v", &v));
    EXPECT_EQ(v, "sixty-four");

    ASSERT_TRUE(setSTRING(HKEY_LOCAL_MACHINE_64BIT, "Software\\Written", "w", "64"));
    ASSERT_TRUE(setSTRING(HKEY_LOCAL_MACHINE, "Software\\Written", "w", "32"));
    // Each write lands only in its own view; the stored bytes are UTF-16LE with the terminating
    // NUL.
    EXPECT_EQ(rawValue(win::HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "Software\\Written", "w")->data,
              winsys::toUtf16leBytes("64", true));
    EXPECT_EQ(rawValue(win::HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "Software\\Written", "w")->data,
              winsys::toUtf16leBytes("32", true));

    win::VARIANT_BOOL exists{};
    // Through the 64-bit pseudo-root, Wow6432Node is an ordinary key that can be named in a path.
    winsys::com::check(reg->IsKeyExist(HKEY_LOCAL_MACHINE_64BIT, "Software\\Wow6432Node\\Views", &exists));
    EXPECT_TRUE(exists);
    winsys::com::check(reg->IsKeyExist(HKEY_CURRENT_USER, "Software\\NoSuchKey", &exists));
    EXPECT_FALSE(exists);
}

// Text is stored as REG_SZ in UTF-16LE with one NUL unit appended, so empty text is two zero
// bytes. The two-byte UTF-8 input of the last row becomes one 16-bit unit, stored low byte first
// as 0x16 0x04, and reads back as the same UTF-8.
TEST_F(RegistryTest, TextValuesRoundTripAndMissingOnesClearTheResult) {
    const struct {
        const char* label;
        std::string text;
        std::vector<win::BYTE> stored;
    } rows[] = {
        {"plain", "C:\\x", {'C', 0, ':', 0, '\\', 0, 'x', 0, 0, 0}},
        {"empty is one NUL", "", {0, 0}},
        {"outside the ANSI code page", "\xD0\x96", {0x16, 0x04, 0, 0}},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(setSTRING(HKEY_CURRENT_USER, "Software\\T", r.label, r.text)) << r.label;
        const auto raw = rawValue(win::HKEY_CURRENT_USER, 0, "Software\\T", r.label);
        ASSERT_TRUE(raw) << r.label;
        EXPECT_EQ(raw->type, win::REG_SZ) << r.label;
        EXPECT_EQ(raw->data, r.stored) << r.label;
        // The sentinel shows the read replaced the result instead of leaving it.
        std::string back = "sentinel";
        EXPECT_TRUE(querySTRING(HKEY_CURRENT_USER, "Software\\T", r.label, &back)) << r.label;
        EXPECT_EQ(back, r.text) << r.label;
    }
    // A missing value or a missing key both give false and leave the result empty, not as it was.
    std::string v = "sentinel";
    EXPECT_FALSE(querySTRING(HKEY_CURRENT_USER, "Software\\T", "missing", &v));
    EXPECT_EQ(v, "");
    v = "sentinel";
    EXPECT_FALSE(querySTRING(HKEY_CURRENT_USER, "Software\\Missing", "", &v));
    EXPECT_EQ(v, "");
    // A multi-string reads as its first string.
    putRaw(win::HKEY_CURRENT_USER, 0, "Software\\T", "multi", win::REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0});
    EXPECT_TRUE(querySTRING(HKEY_CURRENT_USER, "Software\\T", "multi", &v));
    EXPECT_EQ(v, "a");
    // Data that another program wrote: the text ends at the first NUL or at
    // the last whole unit.
    const struct {
        const char* label;
        std::vector<win::BYTE> stored;
        std::string text;
    } raws[] = {
        {"no NUL at the end", {'a', 0, 'b', 0}, "ab"},
        {"an odd last byte", {'a', 0, 'b'}, "a"},
        {"plain ASCII, then other text", {'a', 0, 0x16, 0x04, 'b', 0, 0, 0, 'c', 0}, "a\xD0\x96" "b"},
        {"a letter above 127", {0xE9, 0, 0, 0}, "\xC3\xA9"},
        {"no text at all", {}, ""},
    };
    // Each row reads true. With {'a', 0, 'b'} the whole unit 'a' is kept and the odd byte dropped;
    // the unit 0xE9 becomes the two UTF-8 bytes shown; data of zero bytes reads as empty text.
    for (const auto& r : raws) {
        putRaw(win::HKEY_CURRENT_USER, 0, "Software\\T", r.label, win::REG_SZ, r.stored);
        v = "sentinel";
        EXPECT_TRUE(querySTRING(HKEY_CURRENT_USER, "Software\\T", r.label, &v)) << r.label;
        EXPECT_EQ(v, r.text) << r.label;
    }
}

// -2 is stored as REG_DWORD in little-endian order, FE FF FF FF, and reads back as -2.
TEST_F(RegistryTest, DwordValuesRoundTripAndOnlyTheBytesReadChange) {
    win::LONG key = HKEY_CURRENT_USER, value = -2;
    std::string sub = "Software\\D", name = "n";
    win::VARIANT_BOOL ok{};
    winsys::com::check(reg->SetDWORD(&key, &sub, &name, &value, &ok));
    ASSERT_TRUE(ok);
    EXPECT_EQ(*rawValue(win::HKEY_CURRENT_USER, 0, sub, "n"), (Raw{win::REG_DWORD, {0xFE, 0xFF, 0xFF, 0xFF}}));
    win::LONG back = 0;
    winsys::com::check(reg->QueryDWORD(&key, &sub, &name, &back, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(back, -2);

    // A value shorter than four bytes overwrites only as many low bytes of the result as it has,
    // whatever its type: 0xDEADBEEF with 34 12 becomes 0xDEAD1234. A value longer than four bytes
    // is not read and gives false.
    putRaw(win::HKEY_CURRENT_USER, 0, sub, "short", win::REG_BINARY, {0x34, 0x12});
    putRaw(win::HKEY_CURRENT_USER, 0, sub, "long", win::REG_BINARY, {1, 2, 3, 4, 5});
    name = "short";
    back = static_cast<win::LONG>(0xDEADBEEF);
    winsys::com::check(reg->QueryDWORD(&key, &sub, &name, &back, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(static_cast<win::DWORD>(back), 0xDEAD1234u);
    name = "long";
    winsys::com::check(reg->QueryDWORD(&key, &sub, &name, &back, &ok));
    EXPECT_FALSE(ok);
}

// Wraps the bytes in a byte SAFEARRAY held in a VARIANT, the form the binary members take.
VARIANT byteArray(std::vector<win::BYTE> bytes) { return winsys::com::makeArray(winsys::com::makeByteArray(bytes)); }

// The data pointer is only valid between the access and unaccess calls, so the bytes are copied
// out before the array is released.
std::vector<win::BYTE> bytesOf(const VARIANT& v) {
    std::vector<win::BYTE> out(winsys::com::elementCount(v.parray));
    void* p = nullptr;
    winsys::com::check(win::SafeArrayAccessData(v.parray, &p));
    std::copy_n(static_cast<const win::BYTE*>(p), out.size(), out.begin());
    win::SafeArrayUnaccessData(v.parray);
    return out;
}

// Length may run from zero to the array's size and picks that many leading bytes, so zero writes
// an empty REG_BINARY value; a negative length or one past the end raises E_INVALIDARG and writes
// nothing.
TEST_F(RegistryTest, SetBinaryWritesTheFirstLengthBytesAndRejectsOtherLengths) {
    const struct {
        const char* label;
        win::LONG length;
        win::HRESULT raised;
        std::vector<win::BYTE> stored;
    } rows[] = {
        {"all", 3, win::S_OK, {1, 2, 3}},
        {"part", 2, win::S_OK, {1, 2}},
        {"none", 0, win::S_OK, {}},
        {"negative", -1, win::E_INVALIDARG, {}},
        {"past the array", 4, win::E_INVALIDARG, {}},
    };
    for (const auto& r : rows) {
        win::LONG key = HKEY_CURRENT_USER, length = r.length;
        std::string sub = "Software\\B", name = r.label;
        VARIANT value = byteArray({1, 2, 3});
        win::VARIANT_BOOL ok{};
        EXPECT_EQ(raised([&] { return reg->SetBINARY(&key, &sub, &name, &value, &length, &ok); }), r.raised)
            << r.label;
        // rawValue is empty when no value of that name exists, which is how a rejected call is
        // shown to have written nothing.
        const auto raw = rawValue(win::HKEY_CURRENT_USER, 0, sub, r.label);
        if (r.raised == win::S_OK)
            EXPECT_EQ(raw, (Raw{win::REG_BINARY, r.stored})) << r.label;
        else
            EXPECT_FALSE(raw) << r.label;
    }
    // A VARIANT that holds no array is rejected the same way, whatever the length.
    win::LONG key = HKEY_CURRENT_USER, length = 0;
    std::string sub = "Software\\B", name = "x";
    VARIANT notArray = winsys::com::makeText("abc");
    win::VARIANT_BOOL ok{};
    EXPECT_EQ(raised([&] { return reg->SetBINARY(&key, &sub, &name, &notArray, &length, &ok); }), win::E_INVALIDARG);
}

// The data goes into the caller's own array from its start and the rest is left alone: {0, 0, 0,
// 9} with the stored 7, 8 becomes {7, 8, 0, 9}, and length is set to 2.
TEST_F(RegistryTest, QueryBinaryFillsTheCallersArray) {
    putRaw(win::HKEY_CURRENT_USER, 0, "Software\\B", "b", win::REG_BINARY, {7, 8});
    win::LONG key = HKEY_CURRENT_USER, length = 0;
    std::string sub = "Software\\B", name = "b";
    win::VARIANT_BOOL ok{};
    VARIANT value = byteArray({0, 0, 0, 9});
    winsys::com::check(reg->QueryBINARY(&key, &sub, &name, &value, &length, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(bytesOf(value), (std::vector<win::BYTE>{7, 8, 0, 9}));

    // An array too small for the data gives false, with length ending at 1.
    VARIANT tooSmall = byteArray({0});
    winsys::com::check(reg->QueryBINARY(&key, &sub, &name, &tooSmall, &length, &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(length, 1);

    // A missing value gives false without raising.
    name = "missing";
    winsys::com::check(reg->QueryBINARY(&key, &sub, &name, &value, &length, &ok));
    EXPECT_FALSE(ok);

    // With the value still missing, an array of no elements raises the HRESULT made from error
    // number 9, so it is rejected before any read can report a missing value.
    VARIANT empty = byteArray({});
    EXPECT_EQ(raised([&] { return reg->QueryBINARY(&key, &sub, &name, &empty, &length, &ok); }),
              winsys::com::hresultFromNumber(9));
    VARIANT notArray = winsys::com::makeLong(1);
    EXPECT_EQ(raised([&] { return reg->QueryBINARY(&key, &sub, &name, &notArray, &length, &ok); }),
              win::E_INVALIDARG);
}

// The rows share one key and run in order: the second row finds gone the value the first row
// deleted. A key that does not exist counts as success, but one that cannot be opened does not.
TEST_F(RegistryTest, DeleteValueIsTrueOnlyWhenNothingIsLeftToDelete) {
    prefix.importReg("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\DV]\n\"v\"=dword:1\n");
    const struct {
        const char* label;
        win::LONG key;
        const char* sub;
        const char* value;
        bool result;
    } rows[] = {
        {"existing value", HKEY_CURRENT_USER, "Software\\DV", "v", true},
        {"value already gone", HKEY_CURRENT_USER, "Software\\DV", "v", false},
        {"key does not exist", HKEY_CURRENT_USER, "Software\\NoSuchKey", "v", true},
        {"key cannot be opened (bad path)", HKEY_CURRENT_USER, "\\Software\\DV", "v", false},
        {"key cannot be opened (no such root)", 7, "Software\\DV", "v", false},
    };
    for (const auto& r : rows) EXPECT_EQ(deleteValue(r.key, r.sub, r.value), r.result) << r.label;
    // Deleting values never deletes the key that held them.
    EXPECT_TRUE(keyExists(win::HKEY_CURRENT_USER, 0, "Software\\DV"));
}

// The 64-bit view holds A with a subkey, B and a key with a non-ASCII name with a subkey; the
// 32-bit view holds only A.
constexpr const char* kTree = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Tree\A\Deep]
"x"="1"
[HKEY_LOCAL_MACHINE\Software\Tree\B]
[HKEY_LOCAL_MACHINE\Software\Tree\)" "\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87" R"(\Inner]
[HKEY_LOCAL_MACHINE\Software\Wow6432Node\Tree\A]
)";

// Deleting through one view takes every subkey below the key in that view and leaves the other
// view's key; on success the reason is set to empty.
TEST_F(RegistryTest, DeleteKeyExRemovesTheWholeTreeOfOneView) {
    prefix.importReg(kTree);
    std::string reason = "sentinel";
    // A trailing backslash names the same key.
    EXPECT_TRUE(deleteKeyEx(HKEY_LOCAL_MACHINE_64BIT, "Software\\Tree\\", &reason));
    EXPECT_EQ(reason, "");
    EXPECT_FALSE(keyExists(win::HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "Software\\Tree"));
    EXPECT_TRUE(keyExists(win::HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "Software\\Tree\\A"));

    EXPECT_TRUE(deleteKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tree", &reason));
    EXPECT_FALSE(keyExists(win::HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "Software\\Tree"));
    // Already gone: nothing to do.
    EXPECT_TRUE(deleteKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tree", &reason));

    win::LONG key = HKEY_CURRENT_USER;
    std::string sub = "Software\\Gone";
    win::VARIANT_BOOL ok{};
    // DeleteKey of a key that does not exist also reports success.
    winsys::com::check(reg->DeleteKey(&key, &sub, &ok));
    EXPECT_TRUE(ok);
}

// An empty path or a lone backslash would name the root itself; both members raise E_INVALIDARG
// for it, and the root's subkeys stay.
TEST_F(RegistryTest, DeleteKeyExNeverDeletesARoot) {
    for (const char* sub : {"", "\\"}) {
        std::string reason;
        win::VARIANT_BOOL ok{};
        EXPECT_EQ(raised([&] { return reg->DeleteKeyEx(HKEY_CURRENT_USER, sub, &reason, &ok); }), win::E_INVALIDARG)
            << "'" << sub << "'";
        win::LONG key = HKEY_CURRENT_USER;
        std::string s = sub;
        EXPECT_EQ(raised([&] { return reg->DeleteKey(&key, &s, &ok); }), win::E_INVALIDARG) << "'" << sub << "'";
    }
    EXPECT_TRUE(keyExists(win::HKEY_CURRENT_USER, 0, "Software"));
}

// The reason is the system's message for the call that failed, so it is matched by its start only.
TEST_F(RegistryTest, DeleteKeyExGivesTheReasonOfTheCallThatFailed) {
    // The user's hive root cannot go; a tree that cannot be deleted whole
    // keeps all of it.
    const std::string sid = prefix.options().userSid;
    prefix.importReg("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Kept]\n");
    std::string reason;
    // A user's hive is named under HKEY_USERS by the SID taken from the test options.
    EXPECT_FALSE(deleteKeyEx(HKEY_USERS, sid, &reason));
    EXPECT_THAT(reason, StartsWith("Access is denied."));
    EXPECT_TRUE(keyExists(win::HKEY_CURRENT_USER, 0, "Software\\Kept"));

    const struct {
        const char* label;
        win::LONG key;
        const char* sub;
        const char* reason;
    } rows[] = {
        {"no such root", 7, "Software\\X", "The handle is invalid."},
        {"bad path", HKEY_CURRENT_USER, "\\Software\\X", "The specified path is invalid."},
    };
    for (const auto& r : rows) {
        EXPECT_FALSE(deleteKeyEx(r.key, r.sub, &reason)) << r.label;
        EXPECT_THAT(reason, StartsWith(r.reason)) << r.label;
    }
}

// Subkeys are listed in the order shown, each also filed under its name as key, found regardless
// of case ("b" finds "B") and with non-ASCII names too.
TEST_F(RegistryTest, EnumKeyListsNamesAsItemsAndKeysThroughTheWideCall) {
    prefix.importReg(kTree);
    ComPtr<_CCollection> c;
    win::LONG key = HKEY_LOCAL_MACHINE_64BIT;
    std::string sub = "Software\\Tree";
    winsys::com::check(reg->EnumKey(&key, &sub, c.put()));
    EXPECT_THAT(items(c.get()), ElementsAre("A", "B", "\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87"));
    EXPECT_TRUE(hasKey(c.get(), "b"));
    EXPECT_TRUE(hasKey(c.get(), "\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87"));
    // The plain root lists the 32-bit view, where only A exists; a missing key gives an empty list
    // rather than an error.
    EXPECT_THAT(enumKey(HKEY_LOCAL_MACHINE, "Software\\Tree"), ElementsAre("A"));
    EXPECT_THAT(enumKey(HKEY_CURRENT_USER, "Software\\Missing"), IsEmpty());
}

// Names of 6000 characters, 70000 bytes of data and the unnamed default value are all listed, in
// the order the values were written.
TEST_F(RegistryTest, EnumValuesListsEveryValueWhateverItsSize) {
    const std::string longName(6000, 'n');
    putRaw(win::HKEY_CURRENT_USER, 0, "Software\\V", "first", win::REG_SZ, winsys::toUtf16leBytes("a", true));
    putRaw(win::HKEY_CURRENT_USER, 0, "Software\\V", "", win::REG_SZ, winsys::toUtf16leBytes("d", true));
    putRaw(win::HKEY_CURRENT_USER, 0, "Software\\V", "big", win::REG_BINARY, std::vector<win::BYTE>(70000, 0xAB));
    putRaw(win::HKEY_CURRENT_USER, 0, "Software\\V", longName, win::REG_DWORD, {1, 0, 0, 0});
    putRaw(win::HKEY_CURRENT_USER, 0, "Software\\V", "last", win::REG_DWORD, {1, 0, 0, 0});

    std::vector<std::string> names;
    std::string reason = "sentinel";
    EXPECT_TRUE(enumValuesEx(HKEY_CURRENT_USER, "Software\\V", &names, &reason));
    EXPECT_EQ(reason, "");
    EXPECT_THAT(names, ElementsAre("first", "", "big", longName, "last"));
    EXPECT_THAT(enumValues(HKEY_CURRENT_USER, "Software\\V"), ElementsAre("first", "", "big", longName, "last"));

    // On failure the reason names the root, the path and that the key was opened read-only, and
    // the names are cleared.
    EXPECT_FALSE(enumValuesEx(HKEY_CURRENT_USER, "Software\\Missing", &names, &reason));
    EXPECT_EQ(reason, "OpenKey failed('HKEY_CURRENT_USER\\Software\\Missing', ReadOnly=True)");
    EXPECT_THAT(names, IsEmpty());
    EXPECT_THAT(enumValues(HKEY_CURRENT_USER, "Software\\Missing"), IsEmpty());
}

// Members are found by name regardless of case; passing the arguments by reference lets the out
// value be filled in place.
TEST_F(RegistryTest, MembersCanBeCalledByName) {
    prefix.importReg(kViews);
    VARIANT key = winsys::com::makeLong(HKEY_LOCAL_MACHINE_64BIT), sub = winsys::com::makeText("Software\\Views"),
            name = winsys::com::makeText("v"), value = winsys::com::makeText("");
    VARIANT r = winsys::com::callMethod(reg.get(), "querystring",
                                        {winsys::com::byRef(&key), winsys::com::byRef(&sub),
                                         winsys::com::byRef(&name), winsys::com::byRef(&value)});
    EXPECT_EQ(r.vt, win::VT_BOOL);
    EXPECT_EQ(r.boolVal, win::VARIANT_TRUE);
    EXPECT_EQ(value.bstrVal, "sixty-four");
}


// Reads of many sibling keys, from two roots in turn, read what a read of
// the whole path from the root reads, also after keys along the shared
// path were made, deleted and made again between two reads, and in each
// view.
TEST_F(RegistryTest, ReadsOfSiblingKeysFollowChangesAlongTheirSharedPath) {
    prefix.importReg(kViews);
    const std::string parent = "Software\\Shared\\Start";
    // Six sibling keys share one start path, each under both the user's root and the 64-bit
    // pseudo-root.
    for (int n = 0; n < 6; ++n) {
        ASSERT_TRUE(setSTRING(HKEY_CURRENT_USER, parent + "\\k" + std::to_string(n), "", "user " + std::to_string(n)));
        ASSERT_TRUE(setSTRING(HKEY_LOCAL_MACHINE_64BIT, parent + "\\k" + std::to_string(n) + "\\Deeper", "",
                              "64-bit " + std::to_string(n)));
    }
    std::string v;
    for (int n = 0; n < 6; ++n) {
        ASSERT_TRUE(querySTRING(HKEY_CURRENT_USER, parent + "\\k" + std::to_string(n), "", &v)) << n;
        EXPECT_EQ(v, "user " + std::to_string(n));
        ASSERT_TRUE(querySTRING(HKEY_LOCAL_MACHINE_64BIT, parent + "\\k" + std::to_string(n) + "\\Deeper", "", &v));
        EXPECT_EQ(v, "64-bit " + std::to_string(n));
        // The same path below the plain root is the 32-bit view's: not there.
        EXPECT_FALSE(querySTRING(HKEY_LOCAL_MACHINE, parent + "\\k" + std::to_string(n) + "\\Deeper", "", &v));
        // A sibling that was never made reads false even right after reads of its neighbours.
        EXPECT_FALSE(querySTRING(HKEY_CURRENT_USER, parent + "\\missing" + std::to_string(n), "", &v));
    }
    // The shared start goes, and comes back with other keys below it.
    std::string reason;
    // Deleting the shared start removes every sibling; writing k2 again makes only k2, so k3 must
    // stay missing.
    ASSERT_TRUE(deleteKeyEx(HKEY_CURRENT_USER, "Software\\Shared", &reason)) << reason;
    EXPECT_FALSE(querySTRING(HKEY_CURRENT_USER, parent + "\\k1", "", &v));
    EXPECT_FALSE(querySTRING(HKEY_CURRENT_USER, parent + "\\k2", "", &v));
    ASSERT_TRUE(setSTRING(HKEY_CURRENT_USER, parent + "\\k2", "", "again"));
    ASSERT_TRUE(querySTRING(HKEY_CURRENT_USER, parent + "\\k2", "", &v));
    EXPECT_EQ(v, "again");
    EXPECT_FALSE(querySTRING(HKEY_CURRENT_USER, parent + "\\k3", "", &v));
    // Written behind the object's back, through the layer.
    putRaw(win::HKEY_CURRENT_USER, 0, parent + "\\k4", "", win::REG_SZ, winsys::toUtf16leBytes("raw", true));
    // A value written straight to the registry, not through the object, must still be read.
    ASSERT_TRUE(querySTRING(HKEY_CURRENT_USER, parent + "\\k4", "", &v));
    EXPECT_EQ(v, "raw");
    // Paths the layer refuses stay refused.
    EXPECT_FALSE(querySTRING(HKEY_CURRENT_USER, "\\" + parent + "\\k2", "", &v));

    // Reads that begin below a short shared start (after a read elsewhere
    // under "Software") and go on below a longer one, through a longer start
    // that is missing, and below a key deleted and made again meanwhile.
    ASSERT_TRUE(setSTRING(HKEY_CURRENT_USER, "Software\\Elsewhere", "", "elsewhere"));
    // Three keys one level deeper than the siblings, below the same start.
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(setSTRING(HKEY_CURRENT_USER, parent + "\\Deep\\d" + std::to_string(n), "", std::to_string(n)));
    // Read once elsewhere under Software, so the next reads begin after a read that shared only
    // the short start.
    ASSERT_TRUE(querySTRING(HKEY_CURRENT_USER, "Software\\Elsewhere", "", &v));
    EXPECT_EQ(v, "elsewhere");
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(querySTRING(HKEY_CURRENT_USER, parent + "\\Deep\\d" + std::to_string(n), "", &v)) << n;
        EXPECT_EQ(v, std::to_string(n));
        // Gone is never made, so every read through it is false.
        EXPECT_FALSE(querySTRING(HKEY_CURRENT_USER, parent + "\\Gone\\a" + std::to_string(n), "", &v)) << n;
        EXPECT_FALSE(querySTRING(HKEY_CURRENT_USER, parent + "\\Gone\\b" + std::to_string(n), "", &v)) << n;
    }
    // After Deep is deleted and only d1 made again, d0 and d2 must read as missing.
    ASSERT_TRUE(deleteKeyEx(HKEY_CURRENT_USER, parent + "\\Deep", &reason)) << reason;
    EXPECT_FALSE(querySTRING(HKEY_CURRENT_USER, parent + "\\Deep\\d0", "", &v));
    ASSERT_TRUE(setSTRING(HKEY_CURRENT_USER, parent + "\\Deep\\d1", "", "made again"));
    ASSERT_TRUE(querySTRING(HKEY_CURRENT_USER, parent + "\\Deep\\d1", "", &v));
    EXPECT_EQ(v, "made again");
    EXPECT_FALSE(querySTRING(HKEY_CURRENT_USER, parent + "\\Deep\\d2", "", &v));
}

} // namespace
} // namespace regtest
