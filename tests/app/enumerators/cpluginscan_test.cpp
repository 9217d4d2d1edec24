// The shared plugin machinery under the settings of every plugin type, on
// one folder of PE32 and PE32+ files with and without version resources:
// which files are kept, the keys of their records in order, the removal
// records; folder forms, repeats merged or ignored, the Adobe Reader
// folder and the ignore test.

#include "tests/app/enumerators/ie_fixture.h"

#include "app/core/globals.h"
#include "app/enumerators/cpluginscan.h"

using namespace ietest;
using sorlix::CPluginScan;

namespace {

constexpr const char* kFolder = "C:\\x\\Flash";
constexpr const char* kShortPath = "C:\\np.dll"; // shorter than every fixed-name row

// The folder holds np*.dll images with and without version strings, and two Flash-named files. It
// also holds names that fail the pattern (nodll.dll, xnp.dll, npnot.txt), a .dll that is not an
// image, and a directory named like a plugin. A PE32 file at kShortPath lies outside the folder.
struct PluginMachine : Machine {
    PluginMachine() {
        pe32("C:\\x\\Flash\\npa32.dll", Rows{{"CompanyName", "Acme"}, {"ProductName", "Alpha"},
                                         {"FileDescription", "Alpha plugin"}, {"LegalCopyright", "(c) Acme"}});
        pe64("C:\\x\\Flash\\npb64.dll", Rows{{"CompanyName", "Beta Corp"}});
        // A product name of spaces counts as absent: kGamma has no originalName, and its search
        // name falls back to the description.
        pe32("C:\\x\\Flash\\npc32.dll", Rows{{"ProductName", "   "}, {"FileDescription", "Gamma"}});
        // The two Flash-named files have no version resource. Any Flash fields in their records
        // come from the file name alone.
        pe32("C:\\x\\Flash\\NPSWF32.dll", std::nullopt);
        pe64("C:\\x\\Flash\\npswf64_11_1_102.dll", std::nullopt);
        pe32("C:\\x\\Flash\\np.dll", std::nullopt);
        pe32("C:\\x\\Flash\\nodll.dll", std::nullopt);
        pe32("C:\\x\\Flash\\xnp.dll", std::nullopt);
        prefix.writeFile("C:\\x\\Flash\\npnot.txt", "text");
        prefix.writeFile("C:\\x\\Flash\\nptext.dll", "not an image");
        prefix.makeDir("C:\\x\\Flash\\npdir.dll");
        pe32(kShortPath, std::nullopt);
    }
    // The helpers differ only in the machine type written into the image.
    void pe32(const std::string& path, std::optional<Rows> strings) const { pe(path, win::IMAGE_FILE_MACHINE_I386, strings); }
    void pe64(const std::string& path, std::optional<Rows> strings) const { pe(path, win::IMAGE_FILE_MACHINE_AMD64, strings); }
};

// Key order matters: dump is compared as an ordered list, so these are the record's keys in the
// order the scan adds them.
const Rows kAlpha{{"manufacturer", "Acme"}, {"originalName", "Alpha"}, {"description", "Alpha plugin"},
                  {"copyright", "(c) Acme"}, {"websearchName", "Alpha"}};
// After Alpha: the search name does not carry over.
const Rows kBeta{{"manufacturer", "Beta Corp"}, {"websearchName", ""}};
// With no product name, websearchName takes the description.
const Rows kGamma{{"description", "Gamma"}, {"websearchName", "Gamma"}};
const Rows kFlash{{"originalName", "Shockwave Flash"}, {"websearchName", "Shockwave Flash"},
                  {"manufacturer", "Adobe Systems Incorporated"}};
// The description is built from the name npswf64_11_1_102.dll: 11 and 1 become "11.1" and 102
// becomes "r102".
const Rows kFlashR102{{"originalName", "Shockwave Flash"}, {"websearchName", "Shockwave Flash"},
                      {"manufacturer", "Adobe Systems Incorporated"}, {"description", "Shockwave Flash 11.1 r102"}};
// A kept file whose record has only the common keys.
const Rows kNone{};

struct Kept {
    const char* name; // in kFolder, or kShortPath
    Rows names;
};

// flagKey says whether the record carries file64bitSystem32. flag is that key's value, and it is
// also the last word of the removal line for every type.
struct TypeCase {
    LONG type;
    bool flagKey, flag;
    std::vector<Kept> kept;
};

// kShortPath is kept as written, and other names are joined to kFolder.
std::string pathOf(const char* name) {
    return name == std::string(kShortPath) ? name : std::string(kFolder) + "\\" + name;
}

// Types 11, 18 and 20 keep every np*.dll file but the directory, including the non-image. Type 14
// keeps only PE32 files, and type 16 only PE32+ ones, so it drops kShortPath. Types 12, 22 and 24
// give the 64-bit Flash file Flash fields. Records come in queue order: kShortPath first, then the
// folder in case-blind name order.
TEST(PluginScan, SettingsOfEveryPluginTypeOverOneFolder) {
    const Kept shortPath{kShortPath, kNone};
    const TypeCase cases[] = {
        {11, false, false,
         {shortPath, {"np.dll", kNone}, {"npa32.dll", kAlpha}, {"npb64.dll", kBeta}, {"npc32.dll", kGamma},
          {"NPSWF32.dll", kFlash}, {"npswf64_11_1_102.dll", kNone}, {"nptext.dll", kNone}}},
        {12, false, true,
         {shortPath, {"np.dll", kNone}, {"npa32.dll", kAlpha}, {"npb64.dll", kBeta}, {"npc32.dll", kGamma},
          {"NPSWF32.dll", kFlash}, {"npswf64_11_1_102.dll", kFlash}, {"nptext.dll", kNone}}},
        {14, false, false,
         {shortPath, {"np.dll", kNone}, {"npa32.dll", kAlpha}, {"npc32.dll", kGamma}, {"NPSWF32.dll", kFlash}}},
        {16, false, true, {{"npb64.dll", kBeta}, {"npswf64_11_1_102.dll", kNone}}},
        {18, false, false,
         {shortPath, {"np.dll", kNone}, {"npa32.dll", kAlpha}, {"npb64.dll", kBeta}, {"npc32.dll", kGamma},
          {"NPSWF32.dll", kFlash}, {"npswf64_11_1_102.dll", kNone}, {"nptext.dll", kNone}}},
        {20, false, false,
         {shortPath, {"np.dll", kNone}, {"npa32.dll", kAlpha}, {"npb64.dll", kBeta}, {"npc32.dll", kGamma},
          {"NPSWF32.dll", kFlash}, {"npswf64_11_1_102.dll", kNone}, {"nptext.dll", kNone}}},
        {22, true, false,
         {shortPath, {"np.dll", kNone}, {"npa32.dll", kAlpha}, {"npb64.dll", kBeta}, {"npc32.dll", kGamma},
          {"NPSWF32.dll", kFlash}, {"npswf64_11_1_102.dll", kFlashR102}, {"nptext.dll", kNone}}},
        {24, true, true,
         {shortPath, {"np.dll", kNone}, {"npa32.dll", kAlpha}, {"npb64.dll", kBeta}, {"npc32.dll", kGamma},
          {"NPSWF32.dll", kFlash}, {"npswf64_11_1_102.dll", kFlashR102}, {"nptext.dll", kNone}}},
    };
    // One machine for all types. Each type gets its own scan.
    PluginMachine m;
    for (const TypeCase& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        CPluginScan scan(c.type);
        scan.QueuePlugin(kShortPath);
        scan.QueuePluginFolder(kFolder);
        scan.QueuePluginFolder("C:\\x\\flash");   // the same folder in other case
        scan.QueuePluginFolder("C:\\x\\missing"); // absent folders are not queued
        // An empty path adds no record; the count check below proves it.
        scan.QueuePlugin("");
        // Folders are expanded into files here, so this must run before ProcessPlugins.
        scan.ProcessPluginFolders();
        const ComPtr<_CNodes> result = scan.ProcessPlugins();
        ASSERT_TRUE(result);
        const auto nodes = nodesOf(result.get());
        ASSERT_EQ(nodes.size(), c.kept.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::string path = pathOf(c.kept[i].name);
            SCOPED_TRACE(path);
            // The expected record: dLL, then the optional flag, then backupCfg (dumped as
            // "<object>"), then the names read from the file.
            Rows expected{{"dLL", path}};
            if (c.flagKey) expected.emplace_back("file64bitSystem32", c.flag ? "True" : "False");
            expected.emplace_back("backupCfg", "<object>");
            expected.insert(expected.end(), c.kept[i].names.begin(), c.kept[i].names.end());
            EXPECT_EQ(dump(nodes[i].get()), expected);
            // The removal record is one file line, with "False" also for types without the flag
            // key.
            EXPECT_EQ(removal(nodes[i].get(), "backupCfg"), Lines{"file " + path + (c.flag ? " True" : " False")});
        }
    }
    EXPECT_TRUE(m.log().empty());
}

// Folders() shows what each type stores. Type 11 keeps both slash forms and the file path,
// dropping only the empty entry. Type 14 strips the trailing slash and merges. Type 20 keeps both
// forms but drops the file and the space-led form. Type 22 trims, merges case-blind, and drops
// blanks and the file.
TEST(PluginScan, FolderForms) {
    PluginMachine m;
    m.prefix.writeFile("C:\\x\\file.txt", "");
    struct Case {
        LONG type;
        std::vector<std::string> given, stored;
    } cases[] = {
        // Written with and without "\": two entries, yet each file is queued once.
        {11, {"C:\\x\\Flash", "C:\\x\\Flash\\", "", "C:\\x\\file.txt"}, {"C:\\x\\Flash", "C:\\x\\Flash\\", "C:\\x\\file.txt"}},
        {14, {"C:\\x\\Flash\\", "C:\\x\\Flash", "C:\\x\\file.txt"}, {"C:\\x\\Flash", "C:\\x\\file.txt"}},
        {20, {"C:\\x\\Flash\\", "C:\\x\\Flash", "C:\\x\\file.txt", " C:\\x\\Flash"}, {"C:\\x\\Flash\\", "C:\\x\\Flash"}},
        {22, {"  C:\\x\\Flash  ", "C:\\x\\FLASH", "   ", "C:\\x\\file.txt"}, {"C:\\x\\Flash"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        CPluginScan scan(c.type);
        for (const std::string& f : c.given) scan.QueuePluginFolder(f);
        EXPECT_EQ(scan.Folders(), c.stored);
        // Only type 11 is expanded. Seven is the folder's np*.dll files without the directory,
        // each queued once despite two folder entries.
        if (c.type != 11) continue;
        scan.ProcessPluginFolders();
        EXPECT_EQ(scan.Plugins().size(), 7u);
    }
}

// A file queued with its registration and found again by the scan: one
// record holding both; a type that ignores repeats keeps the first record.
TEST(PluginScan, RepeatsMergeTheirRemovalRecords) {
    // The file is queued first in upper case with a registration holding one subkey, then again by
    // its real spelling.
    PluginMachine m;
    const std::string path = "C:\\x\\Flash\\npa32.dll";
    for (LONG type : {11, 14, 20, 22}) {
        SCOPED_TRACE("type " + std::to_string(type));
        CPluginScan scan(type);
        ComPtr<quarncust::_CLittleConfig> registration;
        // ASSERT stops before a failed create leaves registration null.
        ASSERT_EQ(winsys::com::createInstance(quarncust::CLSID_CLittleConfig, &registration), win::S_OK);
        registration->AddRegistrySubkey(halvenlib::HKEY_LOCAL_MACHINE, "SOFTWARE\\MozillaPlugins\\a");
        scan.QueuePlugin("C:\\X\\FLASH\\NPA32.DLL", registration);
        scan.QueuePlugin(path);
        const auto result = scan.ProcessPlugins();
        const auto nodes = nodesOf(result.get());
        ASSERT_EQ(nodes.size(), 1u);
        // The merged record keeps the first spelling for dLL.
        EXPECT_EQ(param(nodes[0].get(), "dLL"), "C:\\X\\FLASH\\NPA32.DLL");
        Lines expected{"subkey " + kHKLM + " SOFTWARE\\MozillaPlugins\\a"};
        // The file line carries the second spelling. Type 20 ignores the repeat, so only the
        // registration's subkey remains.
        if (type != 20) expected.insert(expected.begin(), "file " + path + " False");
        EXPECT_EQ(removal(nodes[0].get(), "backupCfg"), expected);
    }
}

// On type 20, the Reader folder contributes only AdobePDFViewer.dll, and the missing folder adds
// nothing. IsIgnored is set before the folder scan, which then drops npb64.dll. Reader entries
// come first because they were queued first.
TEST(PluginScan, AdobeReaderFolderAndTheIgnoreTest) {
    PluginMachine m;
    m.prefix.writeFile("C:\\Reader\\browser\\nppdf32.dll", "x");
    m.prefix.writeFile("C:\\Reader\\browser\\AdobePDFViewer.dll", "x");
    m.prefix.makeDir("C:\\Reader\\browser\\sub");
    CPluginScan scan(20);
    scan.ProcessAdobeReaderFolder("C:\\Reader\\browser");
    scan.ProcessAdobeReaderFolder("C:\\Reader\\missing");
    scan.IsIgnored = [](const std::string& p) { return p.ends_with("npb64.dll"); };
    scan.QueuePluginFolder(kFolder);
    scan.ProcessPluginFolders();
    EXPECT_EQ(scan.Plugins(), (std::vector<std::string>{"C:\\Reader\\browser\\AdobePDFViewer.dll",
                                                        "C:\\x\\Flash\\np.dll", "C:\\x\\Flash\\npa32.dll",
                                                        "C:\\x\\Flash\\npc32.dll", "C:\\x\\Flash\\NPSWF32.dll",
                                                        "C:\\x\\Flash\\npswf64_11_1_102.dll",
                                                        "C:\\x\\Flash\\nptext.dll"}));
    EXPECT_TRUE(m.log().empty());
}

// The scan queues what the existence test of each listed "np*.dll" path
// finds to be a file: links as what they lead to, and names that the test
// cannot take as written (a refused character, a wildcard) as it finds them.
TEST(PluginScan, ScannedEntriesAreQueuedAsTheirExistenceTestFindsThem) {
    // Kept are the plain file, the link to a file and the dangling link. Left out are the refused
    // name, the wildcard name, the directory and the link to a directory. Types 11 and 20 give the
    // same list.
    PluginMachine m;
    const std::string folder = "C:\\y";
    m.prefix.writeFile(folder + "\\npfile.dll", "x");
    m.prefix.writeFile(folder + "\\np<.dll", "x"); // refused: not there for the test
    m.prefix.writeFile(folder + "\\np?.dll", "x"); // a wildcard: the first match is the folder below
    m.prefix.makeDir(folder + "\\np!.dll");
    namespace fs = std::filesystem;
    // Links are made on the host side of the prefix, which host maps to.
    fs::create_symlink(m.prefix.host("C:\\x\\Flash\\npa32.dll"), m.prefix.host(folder + "\\nplink.dll"));
    fs::create_directory_symlink(m.prefix.host("C:\\x\\Flash"), m.prefix.host(folder + "\\npdirlink.dll"));
    fs::create_symlink(m.prefix.host(folder) / "gone", m.prefix.host(folder + "\\npdangling.dll"));
    for (LONG type : {11, 20}) {
        SCOPED_TRACE("type " + std::to_string(type));
        CPluginScan scan(type);
        scan.QueuePluginFolder(folder);
        scan.ProcessPluginFolders();
        EXPECT_EQ(scan.Plugins(), (std::vector<std::string>{folder + "\\npdangling.dll", folder + "\\npfile.dll",
                                                            folder + "\\nplink.dll"}));
    }
    EXPECT_TRUE(m.log().empty());
}

} // namespace
