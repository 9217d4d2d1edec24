// CGlobal as its clients reach it: the application object of the loaded
// library, called by slot, and by name where late-bound callers depend on it.

#include "common/interfaces/global.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "platform/com/class_registry.h"
#include "platform/com/com_error.h"
#include "platform/com/late_bound.h"
#include "platform/com/message_queue.h"
#include "platform/com/safearray.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/system/environment.h"
#include "tests/support/com_library.h"
#include "tests/support/pe_writer.h"
#include "tests/support/test_prefix.h"
#include "tests/support/vtable_check.h"

namespace {

using namespace halvenlib;
using namespace winsys::com;
using win::SAFEARRAY;
using win::S_OK;

// True only for non-empty text made of digits and upper-case letters A to F; lower-case letters
// fail.
bool isHex(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

// "{8-4-4-4-12}" upper-case hexadecimal groups.
bool isGuidText(const std::string& s) {
    // 38 characters: two braces, 32 digits and four dashes.
    if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
    std::size_t start = 1;
    for (std::size_t width : {8, 4, 4, 4, 12}) {
        if (!isHex(std::string_view(s).substr(start, width))) return false;
        start += width;
        // After each group the next character must be a dash, or the closing brace after the group
        // of 12.
        if (s[start] != (width == 12 ? '}' : '-')) return false;
        ++start;
    }
    return true;
}

class GlobalTest : public ::testing::Test {
protected:
    // Members are built in declaration order: the prefix, then the library, then the application
    // object. A missing object throws, so no test body runs against a null pointer.
    explicit GlobalTest(winsys::Arch arch = winsys::Arch::Win64) : prefix_({.arch = arch}), lib_(HALVENLIB_PATH) {
        if (FAILED(getApplicationObject(CLSID_CGlobal, _CGlobal::iid, global_.putVoid())))
            throw std::runtime_error("no CGlobal");
    }

    std::string text(HRESULT (_CGlobal::*member)(std::string*)) {
        // Preset so that a call which returns without writing leaves a visible value. A failure
        // reaches the test as a ComError through call, as the temp-file test relies on.
        std::string result = "untouched";
        call([&] { return (global_.get()->*member)(&result); });
        return result;
    }
    std::string text(HRESULT (_CGlobal::*member)(const std::string&, std::string*), const std::string& arg) {
        std::string result = "untouched";
        call([&] { return (global_.get()->*member)(arg, &result); });
        return result;
    }
    std::string formatString(std::string str, const std::vector<VARIANT>& values) {
        // The values go in an array with lower bound 0.
        SAFEARRAY* params = makeVariantArray(values, 0);
        std::string result;
        HRESULT h = global_->FormatString(&str, params, &result);
        // The array is destroyed before check can throw, so a failing call does not leak it.
        win::SafeArrayDestroy(params);
        check(h);
        return result;
    }
    ComPtr<_CCollection> versionInfo(const std::string& file) {
        ComPtr<_CCollection> c;
        call([&] { return global_->FileVersionInfo(file, c.put()); });
        return c;
    }

    testsupport::TestPrefix prefix_;
    testsupport::ComLibrary lib_;
    ComPtr<_CGlobal> global_;
};

class GlobalTest32 : public GlobalTest {
protected:
    GlobalTest32() : GlobalTest(winsys::Arch::Win32) {}
};

TEST(GlobalSlots, OrderOfTheTypeLibrary) {
    EXPECT_TRUE(testsupport::slotOrderMatches(
        _CGlobal::info(),
        {"ExpandEnvironmentStrings", "SQLEncode", "SQLDecode", "newGuid", "FormatString", "LocalSystemName",
         "GetTempPath", "GetTempFile", "WinDir", "IsConnected", "WindowsVersion", "GetCPUType", "FileVersion",
         "FileVersionInfo", "MDACJetVersion", "IsDAOAvailable", "IsWindows64bit", "Base64Encode", "URLEncode",
         "DoEventsA", "ByteArrayToLongArray", "LongArrayToByteArray", "Base64EncodeB", "Base64DecodeB", "XMLEncode",
         "XMLDecode", "IsArrayEmpty", "FormatMessageFromSystem", "LocalApplicationDataFolder", "SHGetFolderPath"}));
}

TEST(GlobalEnums, ValuesOfTheTypeLibrary) {
    // These enum values must equal the ones in the type library that clients compile against.
    EXPECT_EQ(CSIDL_FLAG_CREATE, -32768);
    EXPECT_EQ(CSIDL_FLAG_DONT_VERIFY, 16384);
    EXPECT_EQ(CSIDL_ADMINTOOLS, 48);
    EXPECT_EQ(CSIDL_SYSTEMX86, 41);
    EXPECT_EQ(static_cast<LONG>(ErrorCodes::E_NOTIMPL), win::E_NOTIMPL);
    EXPECT_EQ(static_cast<LONG>(ErrorCodes::E_INVALIDARG), win::E_INVALIDARG);
    EXPECT_EQ(static_cast<LONG>(ErrorCodes::E_FAIL), win::E_FAIL);
}

TEST_F(GlobalTest, FormatString) {
    std::vector<VARIANT> ten;
    for (int k = 1; k <= 10; ++k) ten.push_back(makeText("v" + std::to_string(k)));
    struct Case {
        const char* label;
        const char* str;
        std::vector<VARIANT> values;
        const char* expected;
    };
    // %10 is replaced as a whole rather than read as %1 followed by 0. In the second case %2 must
    // go first: "%2 %1" becomes "%1 %1" and then "a a", where the other order would give "%1 a".
    // Placeholders beyond the values, and %01, stay as they are.
    const Case cases[] = {
        {"ten values: %10 before %1", "%1|%10|%9", ten, "v1|v10|v9"},
        {"a value holding a lower placeholder", "%2 %1", {makeText("a"), makeText("%1")}, "a a"},
        {"number beyond the values stays", "%3-%1", {makeText("x")}, "%3-x"},
        {"%10 with one value stays whole", "%10/%1", {makeText("x")}, "%10/x"},
        {"no values", "%1 %2", {}, "%1 %2"},
        {"every occurrence", "%1%1", {makeText("ab")}, "abab"},
        {"leading zero is no placeholder", "%01", {makeText("x")}, "%01"},
        {"numbers become text", "%1 and %2", {makeLong(42), makeDouble(2.5)}, "42 and 2.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatString(c.str, c.values), c.expected) << c.label;

    std::string str = "%1";
    std::string result = "untouched";
    // A null value array succeeds and leaves the template unchanged.
    ASSERT_EQ(global_->FormatString(&str, nullptr, &result), S_OK);
    EXPECT_EQ(result, "%1");
}

TEST_F(GlobalTest, FormatStringFailsOnValueWithoutText) {
    try {
        // An object value has no text, so the call fails with a type mismatch instead of inserting
        // anything.
        formatString("%1", {makeObject(global_.get())});
        FAIL() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.hresult(), win::DISP_E_TYPEMISMATCH);
    }
}

TEST_F(GlobalTest, FormatStringByName) {
    VARIANT str = makeText("%2, %1");
    // By name, the template goes by reference and the values go as one array.
    VARIANT r = callMethod(global_.get(), "formatstring",
                           {byRef(&str), makeArray(makeVariantArray({makeText("a"), makeText("b")}))});
    EXPECT_EQ(r.bstrVal, "b, a");
}

// Late-bound callers pass the values one by one, as many as they have.
TEST_F(GlobalTest, FormatStringByNameTakesAnyNumberOfValues) {
    std::vector<VARIANT> eleven;
    for (int k = 1; k <= 11; ++k) eleven.push_back(makeText("v" + std::to_string(k)));
    struct Case {
        const char* label;
        const char* str;
        std::vector<VARIANT> values;
        const char* expected;
    };
    // With eleven values, %11 and %10 are both replaced whole. A value passed by reference is read
    // through the reference.
    const Case cases[] = {
        {"two values", "%1-%2", {makeText("a"), makeText("b")}, "a-b"},
        {"one value", "[%1]", {makeText("only")}, "[only]"},
        {"no value", "%1 %2", {}, "%1 %2"},
        {"eleven values", "%11|%10|%1", eleven, "v11|v10|v1"},
        {"numbers and a value by reference", "%1+%2", {makeLong(7), byRef(&eleven[1])}, "7+v2"},
    };
    for (const Case& c : cases) {
        VARIANT str = makeText(c.str);
        // The template is the first argument, by reference, and each value follows as its own
        // argument.
        std::vector<VARIANT> args{byRef(&str)};
        args.insert(args.end(), c.values.begin(), c.values.end());
        EXPECT_EQ(callMethod(global_.get(), "FormatString", args).bstrVal, c.expected) << c.label;
        EXPECT_EQ(str.bstrVal, c.str) << c.label; // the template is not changed
    }
    try {
        // An object given as the middle argument fails the whole call with a nonzero error number.
        callMethod(global_.get(), "FormatString", {makeText("%1"), makeObject(global_.get()), makeText("b")});
        FAIL() << "a value without text was taken";
    } catch (const ComError& e) {
        EXPECT_NE(e.number(), 0);
    }
}

TEST_F(GlobalTest, SqlAndXmlEscaping) {
    struct Case {
        HRESULT (_CGlobal::*member)(const std::string&, std::string*);
        const char* label;
        const char* in;
        const char* out;
    };
    // SQLDecode reads quote pairs from the left: in "'''" the first two become one quote and the
    // third stays, giving "''". XMLEncode escapes every &, so an existing entity is escaped again.
    // In XMLDecode, "&amp;lt;" becomes "&lt;" and then "<".
    const Case cases[] = {
        {&_CGlobal::SQLEncode, "SQLEncode", "O'Brien's", "O''Brien''s"},
        {&_CGlobal::SQLDecode, "SQLDecode", "O''Brien''s", "O'Brien's"},
        {&_CGlobal::SQLDecode, "SQLDecode of three", "'''", "''"},
        {&_CGlobal::XMLEncode, "XMLEncode", "<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;"},
        {&_CGlobal::XMLEncode, "XMLEncode of an entity", "&lt;", "&amp;lt;"},
        {&_CGlobal::XMLDecode, "XMLDecode", "&lt;a href=&quot;x&quot;&gt;&apos;", "<a href=\"x\">'"},
        {&_CGlobal::XMLDecode, "XMLDecode runs &amp; first", "&amp;lt;", "<"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.member, c.in), c.out) << c.label;
}

TEST_F(GlobalTest, NewGuidForm) {
    const std::string a = text(&_CGlobal::newGuid);
    const std::string b = text(&_CGlobal::newGuid);
    EXPECT_TRUE(isGuidText(a)) << a;
    EXPECT_TRUE(isGuidText(b)) << b;
    // This text still has 38 characters, with groups of 7 and 13, so it fails only because the
    // group boundaries are checked.
    EXPECT_FALSE(isGuidText("{0000000-0000-0000-0000-0000000000000}")); // the check itself
    EXPECT_NE(a, b);
}

TEST_F(GlobalTest, WindowsVersionFillsItsOutputs) {
    // The registry holds only the older text values CurrentVersion, CurrentBuildNumber and
    // CSDVersion.
    prefix_.importReg("Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion]\n"
                      "\"CurrentVersion\"=\"6.1\"\n\"CurrentBuildNumber\"=\"7601\"\n"
                      "\"CSDVersion\"=\"Service Pack 1\"\n");
    // Each output starts at -7 or "untouched", so each must be filled by the call.
    LONG major = -7, minor = -7, build = -7, platform = -7;
    std::string sp = "untouched", result;
    check(global_->WindowsVersion(&major, &minor, &build, &platform, &sp, &result));
    // The result text combines the platform, the dotted version built from the outputs below, and
    // the service pack.
    EXPECT_EQ(result, "Platform: Windows NT. Version: 6.1.7601. Service Pack 1");
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(build, 7601);
    EXPECT_EQ(platform, 2);
    EXPECT_EQ(sp, "Service Pack 1");

    // Late-bound callers may leave every output out.
    EXPECT_EQ(callMethod(global_.get(), "WindowsVersion").bstrVal, result);
}

TEST_F(GlobalTest, WindowsVersionOfWindows10) {
    // Here the major and minor numbers come from the numeric values, and CSDVersion is removed.
    // The text therefore ends with an empty service pack after ". ".
    prefix_.importReg("Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion]\n"
                      "\"CurrentMajorVersionNumber\"=dword:0000000a\n\"CurrentMinorVersionNumber\"=dword:00000000\n"
                      "\"CurrentBuildNumber\"=\"19045\"\n\"CSDVersion\"=-\n");
    LONG major = 0;
    // Only the first output is passed, by reference, and it is filled through that reference.
    VARIANT m = byRef(&major);
    VARIANT r = callMethod(global_.get(), "WindowsVersion", {m});
    EXPECT_EQ(r.bstrVal, "Platform: Windows NT. Version: 10.0.19045. ");
    EXPECT_EQ(major, 10);
}

TEST_F(GlobalTest, CpuTypeOfThe32BitProcess) {
    const std::string cpu = text(&_CGlobal::GetCPUType);
    unsigned family = 0, model = 999, stepping = 999;
    int end = 0;
    // %n records how many characters were read, so the whole text must match the pattern. model
    // and stepping start at 999 and must be parsed to values that fit in a byte.
    ASSERT_EQ(std::sscanf(cpu.c_str(), "Intel Pentium Family %u Model %u Stepping %u%n", &family, &model, &stepping, &end),
              3)
        << cpu;
    EXPECT_EQ(static_cast<std::size_t>(end), cpu.size()) << cpu;
    EXPECT_LE(model, 255u);
    EXPECT_LE(stepping, 255u);
}

TEST_F(GlobalTest, FileVersionAndVersionInfo) {
    testsupport::PeSpec spec;
    // The version joins the high and low 16-bit words of the two numbers: 0x0001FFFF gives 1.65535
    // and 0x00030004 gives 3.4.
    spec.version = testsupport::PeVersion{
        .fileVersionMS = 0x0001FFFF,
        .fileVersionLS = 0x00030004,
        .tables = {{0x0407,
                    1252,
                    {{"ProductName", "Sorlix"},
                     {"CompanyName", "Acme"},
                     {"OriginalFileName", "orig.dll"},
                     {"Comments", "not read"},
                     {"LegalCopyright", ""},
                     {"InternalName", "InternalName"}}},
                   {0x0409, 1200, {{"FileDescription", "second translation"}}}}};
    testsupport::writePe(prefix_.host("C:\\x\\v.dll"), spec);

    EXPECT_EQ(text(&_CGlobal::FileVersion, "C:\\x\\v.dll"), "1.65535.3.4");
    ComPtr<_CCollection> info = versionInfo("C:\\x\\v.dll");
    ASSERT_TRUE(info);
    // In the fixed order of names, not the file's; only the first translation.
    // A text that is its own name is found by it too.
    LONG count = 0;
    check(info->get_Count(&count));
    // Five of the six names in the first table appear: Comments is not among the names read, and
    // FileDescription exists only in the second translation.
    ASSERT_EQ(count, 5);
    struct Row {
        const char* key;
        const char* value;
    };
    const Row rows[] = {{"companyname", "Acme"},
                        {"INTERNALNAME", "InternalName"},
                        {"LegalCopyright", ""},
                        {"OriginalFileName", "orig.dll"},
                        {"PRODUCTNAME", "Sorlix"}};
    for (LONG i = 0; i < 5; ++i) {
        // Lookup by key ignores case and lookup by position starts at 1. Key and position i + 1
        // must give the same value, which ties the collection's order to the order of rows.
        VARIANT byKey = makeText(rows[i].key), byPos = makeLong(i + 1), a, b;
        check(info->get_Item(&byKey, &a));
        check(info->get_Item(&byPos, &b));
        EXPECT_EQ(a.bstrVal, rows[i].value) << rows[i].key;
        EXPECT_EQ(b.bstrVal, rows[i].value) << rows[i].key;
    }
}

TEST_F(GlobalTest, VersionTextTakenWhole) {
    // 1500 characters must come back unshortened.
    const std::string longText(1500, 'd');
    testsupport::PeSpec spec;
    spec.version = testsupport::PeVersion{.tables = {{0x0409, 1200, {{"FileDescription", longText}}}}};
    testsupport::writePe(prefix_.host("C:\\x\\long.dll"), spec);
    ComPtr<_CCollection> info = versionInfo("C:\\x\\long.dll");
    VARIANT key = makeText("FileDescription"), value;
    check(info->get_Item(&key, &value));
    EXPECT_EQ(value.bstrVal, longText);
}

// In a read round a file's version block is read once for all who ask,
// and yet each change the layer makes and the redirection of system32 are
// seen at once.
TEST_F(GlobalTest, VersionTextsInAReadRoundFollowChangesAndRedirection) {
    const auto pe = [&](const std::string& path, const std::string& company) {
        testsupport::PeSpec spec;
        spec.version = testsupport::PeVersion{.tables = {{0x0409, 1200, {{"CompanyName", company}}}}};
        testsupport::writePe(prefix_.host(path), spec);
    };
    pe("C:\\x\\v.dll", "First");
    pe("C:\\x\\other.dll", "Second");
    pe("C:\\windows\\system32\\s.dll", "Native");
    pe("C:\\windows\\syswow64\\s.dll", "Wow");
    const auto company = [&](const std::string& file) -> std::string {
        ComPtr<_CCollection> info = versionInfo(file);
        LONG count = 0;
        check(info->get_Count(&count));
        if (count == 0) return "<none>";
        VARIANT key = makeText("CompanyName"), value;
        check(info->get_Item(&key, &value));
        return value.bstrVal;
    };
    // The round stays open until the test ends, so every read below happens inside it.
    const winsys::ReadRound round;
    EXPECT_EQ(company("C:\\x\\v.dll"), "First");
    EXPECT_EQ(company("C:\\x\\v.dll"), "First");
    // The copy and the delete go through the same layer as the reads. The next reads must see the
    // new content and then a missing file, with a count of 0.
    ASSERT_TRUE(win::CopyFile("C:\\x\\other.dll", "C:\\x\\v.dll", win::FALSE));
    EXPECT_EQ(company("C:\\x\\v.dll"), "Second");
    ASSERT_TRUE(win::DeleteFile("C:\\x\\v.dll"));
    EXPECT_EQ(company("C:\\x\\v.dll"), "<none>");

    // With redirection on, system32 reads the syswow64 copy. Turning it off shows the native copy,
    // and reverting brings back the redirected one, all within the same round.
    EXPECT_EQ(company("C:\\windows\\system32\\s.dll"), "Wow");
    void* old = nullptr;
    ASSERT_TRUE(win::Wow64DisableWow64FsRedirection(&old));
    EXPECT_EQ(company("C:\\windows\\system32\\s.dll"), "Native");
    ASSERT_TRUE(win::Wow64RevertWow64FsRedirection(old));
    EXPECT_EQ(company("C:\\windows\\system32\\s.dll"), "Wow");
}

TEST_F(GlobalTest, FilesWithoutVersionResource) {
    testsupport::writePe(prefix_.host("C:\\x\\bare.dll"), testsupport::PeSpec{});
    prefix_.writeFile("C:\\x\\notes.txt", "not a PE file");
    // A PE with no version resource, a text file and a missing path each give an empty version
    // text and an empty collection, without an error.
    for (const char* file : {"C:\\x\\bare.dll", "C:\\x\\notes.txt", "C:\\x\\missing.dll"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(text(&_CGlobal::FileVersion, file), "");
        ComPtr<_CCollection> info = versionInfo(file);
        ASSERT_TRUE(info);
        LONG count = -1;
        check(info->get_Count(&count));
        EXPECT_EQ(count, 0);
    }
}

TEST_F(GlobalTest, MDACJetVersion) {
    testsupport::PeSpec ado;
    // 0x00060001 and 0x1DB10000 give 6.1.7601.0, because 0x1DB1 is 7601.
    ado.version = testsupport::PeVersion{.fileVersionMS = 0x00060001, .fileVersionLS = 0x1DB10000, .tables = {}};
    testsupport::PeSpec jet;
    // In the same way, 0x26640000 carries 9828, giving 4.0.9828.0 once the DAO file exists.
    jet.version = testsupport::PeVersion{.fileVersionMS = 0x00040000, .fileVersionLS = 0x26640000, .tables = {}};
    // A 32-bit process: its program files are the x86 ones, system32 is syswow64.
    testsupport::writePe(prefix_.host("C:\\Program Files (x86)\\Common Files\\System\\ado\\msado15.dll"), ado);
    testsupport::writePe(prefix_.host("C:\\windows\\syswow64\\msjet40.dll"), jet);

    std::string mdac = "untouched", jetVersion = "untouched";
    check(global_->MDACJetVersion(&mdac, &jetVersion));
    EXPECT_EQ(mdac, "6.1.7601.0");
    EXPECT_EQ(jetVersion, ""); // no DAO beside it

    // Only the presence of dao360.dll matters; its content is not a PE image.
    prefix_.writeFile("C:\\Program Files (x86)\\Common Files\\Microsoft Shared\\DAO\\dao360.dll", "x");
    check(global_->MDACJetVersion(&mdac, &jetVersion));
    EXPECT_EQ(jetVersion, "4.0.9828.0");
}

TEST_F(GlobalTest, DescribeWithoutOutsideServices) {
    VARIANT_BOOL dao = win::VARIANT_TRUE;
    // The prefix holds no DAO, so the answer is false.
    check(global_->IsDAOAvailable(&dao));
    EXPECT_EQ(dao, win::VARIANT_FALSE);

    try {
        // IsConnected is reached by name and raises E_NOTIMPL, with the class's name as the
        // source.
        callMethod(global_.get(), "IsConnected");
        FAIL() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.hresult(), win::E_NOTIMPL);
        EXPECT_EQ(e.source(), "Halvenlib.CGlobal");
    }
}

TEST_F(GlobalTest, FormatMessageFromSystem) {
    struct Case {
        LONG code;
        const char* text;
    };
    // System texts keep their trailing space. A code with no system text gives an empty string and
    // no error.
    const Case cases[] = {{0, "The operation completed successfully. "},
                          {2, "The system cannot find the file specified. "},
                          {0x7654321, ""}};
    for (const Case& c : cases) {
        std::string text;
        check(global_->FormatMessageFromSystem(c.code, &text));
        EXPECT_EQ(text, c.text) << c.code;
    }
}

struct FolderCase {
    LONG csidl;
    const char* win64;
    const char* win32;
};
// One column per architecture: CSIDL_SYSTEMX86 is syswow64 on 64-bit Windows and system32 on
// 32-bit. Unknown and virtual folders give an empty path, not an error.
const FolderCase kFolders[] = {
    {CSIDL_APPDATA, "C:\\users\\tester\\AppData\\Roaming", "C:\\users\\tester\\AppData\\Roaming"},
    {CSIDL_LOCAL_APPDATA, "C:\\users\\tester\\AppData\\Local", "C:\\users\\tester\\AppData\\Local"},
    {CSIDL_SYSTEM, "C:\\windows\\system32", "C:\\windows\\system32"},
    {CSIDL_SYSTEMX86, "C:\\windows\\syswow64", "C:\\windows\\system32"},
    {0x77, "", ""},          // unknown to the system
    {CSIDL_DRIVES, "", ""},  // a virtual folder
};

TEST_F(GlobalTest, SHGetFolderPathOn64Bit) {
    for (const FolderCase& c : kFolders) {
        std::string path = "untouched";
        // check passes for every row, the empty ones included.
        check(global_->SHGetFolderPath(c.csidl, &path));
        EXPECT_EQ(path, c.win64) << c.csidl;
    }
    // LocalApplicationDataFolder must agree with the CSIDL_LOCAL_APPDATA row.
    EXPECT_EQ(text(&_CGlobal::LocalApplicationDataFolder), "C:\\users\\tester\\AppData\\Local");
}

TEST_F(GlobalTest32, SHGetFolderPathOn32Bit) {
    for (const FolderCase& c : kFolders) {
        std::string path = "untouched";
        check(global_->SHGetFolderPath(c.csidl, &path));
        EXPECT_EQ(path, c.win32) << c.csidl;
    }
}

TEST_F(GlobalTest, IsWindows64bitAsksAfresh) {
    // Preset to the opposite answer so the call must write it.
    VARIANT_BOOL is64 = win::VARIANT_FALSE;
    check(global_->IsWindows64bit(&is64));
    EXPECT_EQ(is64, win::VARIANT_TRUE);
}

TEST_F(GlobalTest32, IsWindows64bitOn32BitWindows) {
    VARIANT_BOOL is64 = win::VARIANT_TRUE;
    check(global_->IsWindows64bit(&is64));
    EXPECT_EQ(is64, win::VARIANT_FALSE);
}

TEST_F(GlobalTest, IsArrayEmpty) {
    // A SAFEARRAYBOUND holds the element count first and then the lower bound: {0, 1} is no
    // elements from index 1, and {1, 0} is one element at index 0.
    const win::SAFEARRAYBOUND oneToZero{0, 1}, zeroToZero{1, 0};
    VARIANT byRefTarget = makeArray(win::SafeArrayCreate(win::VT_VARIANT, 1, &oneToZero));
    struct Case {
        const char* label;
        VARIANT v;
        bool empty;
    };
    Case cases[] = {
        {"array from 1 to 0", makeArray(win::SafeArrayCreate(win::VT_I4, 1, &oneToZero)), true},
        {"array from 0 to 0", makeArray(win::SafeArrayCreate(win::VT_I4, 1, &zeroToZero)), false},
        {"byte array with bytes", makeArray(makeByteArray({1, 2, 3}, 1)), false},
        {"text", makeText("abc"), true},
        {"empty", makeEmpty(), true},
        {"number", makeLong(3), true},
        {"by reference to an empty array", byRef(&byRefTarget), true},
    };
    for (Case& c : cases) {
        // Each output starts as the opposite of the expected answer. Values that are not arrays
        // count as empty, and a reference is followed to the array behind it.
        VARIANT_BOOL empty = win::toVariantBool(!c.empty);
        check(global_->IsArrayEmpty(&c.v, &empty));
        EXPECT_EQ(empty, win::toVariantBool(c.empty)) << c.label;
    }
}

TEST_F(GlobalTest, TempPathAndTempFile) {
    prefix_.makeDir("C:\\users\\tester\\AppData\\Local\\Temp");
    // The temp path ends with a backslash.
    EXPECT_EQ(text(&_CGlobal::GetTempPath), "C:\\users\\tester\\AppData\\Local\\Temp\\");

    const std::string a = text(&_CGlobal::GetTempFile, "abcdef");
    const std::string b = text(&_CGlobal::GetTempFile, "abcdef");
    const std::string folder = "C:\\users\\tester\\AppData\\Local\\Temp\\abc";
    // The name is the first three characters of the prefix, then hexadecimal digits, then ".tmp".
    ASSERT_TRUE(a.starts_with(folder) && a.ends_with(".tmp")) << a;
    EXPECT_TRUE(isHex(std::string_view(a).substr(folder.size(), a.size() - folder.size() - 4))) << a;
    EXPECT_NE(a, b);
    // The call creates the file itself, not only its name.
    EXPECT_NE(win::GetFileAttributes(a), win::INVALID_FILE_ATTRIBUTES); // made by the call
    EXPECT_NE(win::GetFileAttributes(b), win::INVALID_FILE_ATTRIBUTES);
}

TEST_F(GlobalTest, TempFileFailsWithoutTempFolder) {
    const std::string missing = "C:\\no\\such\\folder";
    // Pointing TMP at a folder that does not exist makes GetTempFile fail.
    ASSERT_TRUE(win::SetEnvironmentVariable("TMP", &missing));
    try {
        text(&_CGlobal::GetTempFile, "x");
        FAIL() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.hresult(), win::E_FAIL);
        EXPECT_FALSE(e.description().empty());
    }
}

TEST_F(GlobalTest, EnvironmentAndNames) {
    const std::string big(1500, 'q');
    // 1500 characters, so the expansion needs more than 1000 characters.
    ASSERT_TRUE(win::SetEnvironmentVariable("BIG", &big));
    prefix_.importReg("Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\ComputerName\\ComputerName]\n"
                      "\"ComputerName\"=\"TESTBOX\"\n");
    struct Case {
        const char* label;
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"windir", "%WINDIR%\\x", "C:\\windows\\x"},
        {"unknown stays", "%NOPE%", "%NOPE%"},
        {"needs more than 1000 characters", "[%BIG%]", "[" + big + "]"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(&_CGlobal::ExpandEnvironmentStrings, c.in), c.out) << c.label;
    EXPECT_EQ(text(&_CGlobal::WinDir), "C:\\windows");
    EXPECT_EQ(text(&_CGlobal::LocalSystemName), "TESTBOX");
}

TEST_F(GlobalTest, DoEventsDispatchesOneMessage) {
    int calls = 0;
    // Two calls are posted, and each DoEventsA dispatches at most one of them.
    winsys::postCall([&] { ++calls; });
    winsys::postCall([&] { ++calls; });
    check(global_->DoEventsA());
    EXPECT_EQ(calls, 1);
    check(global_->DoEventsA());
    check(global_->DoEventsA()); // nothing left: no harm
    EXPECT_EQ(calls, 2);
}

TEST_F(GlobalTest, EncodersThroughTheirSlots) {
    // Eight bytes read as two little-endian longs, 1 and 2.
    SAFEARRAY* bytes = makeByteArray({1, 0, 0, 0, 2, 0, 0, 0});
    SAFEARRAY* longs = nullptr;
    HRESULT h = global_->ByteArrayToLongArray(bytes, &longs);
    // The input is freed before the ASSERT, so a failure does not leak it.
    win::SafeArrayDestroy(bytes);
    ASSERT_EQ(h, S_OK);
    VARIANT longsVar = makeArray(longs);
    LONG lower = 0, upper = 0, first = 0, second = 0;
    win::SafeArrayGetLBound(longs, 1, &lower);
    win::SafeArrayGetUBound(longs, 1, &upper);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 2);
    LONG i = 1;
    win::SafeArrayGetElement(longs, &i, &first);
    i = 2;
    win::SafeArrayGetElement(longs, &i, &second);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    // Converting back by name gives 8 bytes with lower bound 1.
    VARIANT back = callMethod(global_.get(), "LongArrayToByteArray", {longsVar});
    ASSERT_EQ(back.vt, win::VT_ARRAY | win::VT_UI1);
    EXPECT_EQ(elementCount(back.parray), 8u);
    win::SafeArrayGetLBound(back.parray, 1, &lower);
    EXPECT_EQ(lower, 1);

    VARIANT encoded = callMethod(global_.get(), "Base64EncodeB", {back});
    // The eight bytes make three groups of 3 input bytes, the last group padded with one "=", for
    // 12 characters.
    EXPECT_EQ(encoded.bstrVal, "AQAAAAIAAAA=");
    VARIANT decoded = callMethod(global_.get(), "Base64DecodeB", {encoded});
    EXPECT_EQ(elementCount(decoded.parray), 8u);
    EXPECT_EQ(text(&_CGlobal::Base64Encode, "abc"), "YWJj");
    EXPECT_EQ(text(&_CGlobal::URLEncode, "a b"), "a%20b");

    try {
        // A variant array holding a long is not a byte array, so encoding it fails with a type
        // mismatch.
        callMethod(global_.get(), "Base64EncodeB", {makeArray(makeVariantArray({makeLong(1)}))});
        FAIL() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.hresult(), win::DISP_E_TYPEMISMATCH);
    }
}

} // namespace
