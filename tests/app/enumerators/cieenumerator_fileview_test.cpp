// The 64-bit kinds read their add-on's file in the 64-bit view: a file in
// the system folder that only the 64-bit view holds still gives its name,
// maker and version. Entries that name one file all get that file's
// fields, in the view of their own listing.

#include "tests/app/enumerators/ie_fixture.h"

#include <functional>

#include "app/core/globals.h"
#include "platform/core/text.h"
#include "platform/files/paths.h"

using namespace ietest;
using sorlix::CIEEnumerator;

namespace {

// Each of the four kinds is asked for its 64-bit listing. The registry text puts every entry
// outside Wow6432Node, and each file sits under system32. The checks cover the fields read from
// each file, the file64bitSystem32 mark, and that redirection is left as it was found.
TEST(IEFileView, The64bitKindsReadTheirFilesInThe64bitView) {
    Machine m;
    // Four entries, one per kind. The button is found through the Extensions key and its Exec
    // value, and the menu item through the MenuExt default value. The bar is a CLSID with an
    // Implemented Categories subkey, and the helper object is listed under Browser Helper Objects
    // with its own InProcServer32.
    m.prefix.importReg(R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Microsoft\Internet Explorer\Extensions\{B6400000-0000-0000-0000-000000000001}]
"ButtonText"="Button"
"Exec"="C:\\windows\\system32\\button64.dll"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Internet Explorer\MenuExt\Menu item]
@="C:\\windows\\system32\\menu64.dll"

[HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{B6400000-0000-0000-0000-000000000002}\InProcServer32]
@="C:\\windows\\system32\\bar64.dll"

[HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{B6400000-0000-0000-0000-000000000002}\Implemented Categories\{00021493-0000-0000-C000-000000000046}]

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects\{B6400000-0000-0000-0000-000000000003}]

[HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{B6400000-0000-0000-0000-000000000003}\InProcServer32]
@="C:\\windows\\system32\\helper64.dll"
)");
    // The product name differs per file, so a record's name shows which file was read. Maker and
    // version are the same for all four.
    for (const char* file : {"button64", "menu64", "bar64", "helper64"})
        m.pe(std::string("C:\\windows\\system32\\") + file + ".dll",
             {{"CompanyName", "Maker 64"}, {"ProductName", std::string("Product ") + file}, {"ProductVersion", "6.4"}});

    // originalName comes from the registry text for the button ("Button") and the menu item ("Menu
    // item"). For the bar and the helper it comes from the file's ProductName, for example
    // "Product bar64".
    const struct {
        const char* kind;
        std::function<ComPtr<_CNodes>(CIEEnumerator&)> run;
        const char* originalName;
        const char* dLL;
    } rows[] = {
        {"toolbar button", [](CIEEnumerator& e) { return e.EnumToolbarButtons(true); }, "Button",
         "C:\\windows\\system32\\button64.dll"},
        {"menu extension", [](CIEEnumerator& e) { return e.EnumContextMenus(true); }, "Menu item",
         "C:\\windows\\system32\\menu64.dll"},
        {"explorer bar", [](CIEEnumerator& e) { return e.EnumExplorerBars(true); }, "Product bar64",
         "C:\\windows\\system32\\bar64.dll"},
        {"helper object", [](CIEEnumerator& e) { return e.EnumBHOs(true); }, "Product helper64",
         "C:\\windows\\system32\\helper64.dll"},
    };
    // A fresh enumerator per kind, so nothing cached by one kind reaches the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        CIEEnumerator e;
        const auto result = row.run(e);
        // ASSERT ends this row on a null result before nodesOf touches it.
        ASSERT_TRUE(result);
        const auto nodes = nodesOf(result.get());
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(param(nodes[0].get(), "originalName"), row.originalName);
        EXPECT_EQ(param(nodes[0].get(), "manufacturer"), "Maker 64");
        EXPECT_EQ(param(nodes[0].get(), "version"), "6.4");
        // Compared in lower case, so the check holds whatever case the enumerator gives the path.
        EXPECT_EQ(winsys::lowerCase(param(nodes[0].get(), "dLL")), winsys::lowerCase(row.dLL));
        EXPECT_EQ(param(nodes[0].get(), "file64bitSystem32"), "True");
        // The counter back at zero, with redirection still active, shows the read left the
        // process's redirection as it found it.
        EXPECT_EQ(sorlix::Wow64RedirectionCount, 0);
        EXPECT_TRUE(win::isFsRedirectionActive());
    }
    // The fixture's log stays empty across all four kinds.
    EXPECT_TRUE(m.log().empty());
}

// Five helpers name system32 files. Three are in the Wow6432Node listing and two in the plain one.
// shared.dll exists in both syswow64 and system32, while other.dll exists only in syswow64. Each
// view must resolve the same path to its own copy, and every entry naming that path must get its
// fields.
TEST(IEFileView, EntriesNamingOneFileEachGetItsFieldsInTheirOwnView) {
    Machine m;
    std::string reg = "Windows Registry Editor Version 5.00\n";
    const struct {
        const char* id;
        const char* place; // "" for the 64-bit view, "Wow6432Node\\" for the 32-bit one
        const char* file;
    } helpers[] = {
        {"{5A000000-0000-0000-0000-000000000001}", "Wow6432Node\\", "shared"},
        {"{5A000000-0000-0000-0000-000000000002}", "Wow6432Node\\", "other"},
        {"{5A000000-0000-0000-0000-000000000003}", "Wow6432Node\\", "shared"},
        {"{5A000000-0000-0000-0000-000000000004}", "", "shared"},
        {"{5A000000-0000-0000-0000-000000000005}", "", "shared"},
    };
    for (const auto& h : helpers) {
        reg += std::string("\n[HKEY_LOCAL_MACHINE\\Software\\") + h.place +
               "Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\" + h.id + "]\n";
        reg += std::string("\n[HKEY_LOCAL_MACHINE\\Software\\Classes\\") + h.place + "CLSID\\" + h.id +
               "\\InProcServer32]\n@=\"C:\\\\windows\\\\system32\\\\" + h.file + ".dll\"\n";
    }
    m.prefix.importReg(reg);
    m.pe("C:\\windows\\syswow64\\shared.dll", {{"CompanyName", "Maker 32"}, {"ProductName", "Shared 32"}});
    m.pe("C:\\windows\\syswow64\\other.dll", {{"CompanyName", "Other maker"}, {"ProductName", "Other"}});
    // Only this copy is marked AMD64. The syswow64 copies take the machine that the two-argument
    // pe gives.
    m.pe("C:\\windows\\system32\\shared.dll", win::IMAGE_FILE_MACHINE_AMD64,
         Rows{{"CompanyName", "Maker 64"}, {"ProductName", "Shared 64"}});

    const struct {
        const char* view;
        bool is64;
        // Expected pairs follow the helpers' order within each view. In the 32-bit view, both
        // entries naming shared.dll get "Shared 32", not just the first.
        std::vector<std::pair<std::string, std::string>> namesAndMakers;
    } rows[] = {
        {"32-bit", false, {{"Shared 32", "Maker 32"}, {"Other", "Other maker"}, {"Shared 32", "Maker 32"}}},
        {"64-bit", true, {{"Shared 64", "Maker 64"}, {"Shared 64", "Maker 64"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.view);
        CIEEnumerator e;
        const auto result = e.EnumBHOs(row.is64);
        ASSERT_TRUE(result);
        // Collecting pairs lets one comparison check count, order and values together.
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& node : nodesOf(result.get()))
            got.emplace_back(param(node.get(), "originalName"), param(node.get(), "manufacturer"));
        EXPECT_EQ(got, row.namesAndMakers);
    }
    EXPECT_TRUE(m.log().empty());
}

} // namespace
