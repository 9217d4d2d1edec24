// EnumClassesOfCategory over the two views of a 64-bit machine.

#include <functional>

#include <gmock/gmock.h>

#include "tests/common/registry/registry_fixture.h"

namespace regtest {
namespace {

using ::testing::ElementsAreArray;

using RegistryClassesTest = RegistryTestOn<winsys::Arch::Win64>;

// The category most rows ask for; the key paths in kClasses spell out the same identifier, so a
// change to one must be made in the other.
constexpr const char* kCat = "{00021493-0000-0000-C000-000000000046}";

// A: 32-bit only, B: 64-bit only, C: both views, D: another category.
constexpr const char* kClasses = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Classes\Wow6432Node\CLSID\{AAAAAAAA-0000-0000-0000-000000000001}\Implemented Categories\{00021493-0000-0000-C000-000000000046}]
[HKEY_LOCAL_MACHINE\Software\Classes\Wow6432Node\CLSID\{CCCCCCCC-0000-0000-0000-000000000003}\Implemented Categories\{00021493-0000-0000-C000-000000000046}]
[HKEY_LOCAL_MACHINE\Software\Classes\Wow6432Node\CLSID\{DDDDDDDD-0000-0000-0000-000000000004}\Implemented Categories\{11111111-0000-0000-C000-000000000046}]
[HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{BBBBBBBB-0000-0000-0000-000000000002}\Implemented Categories\{00021493-0000-0000-C000-000000000046}]
[HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{CCCCCCCC-0000-0000-0000-000000000003}\Implemented Categories\{00021493-0000-0000-C000-000000000046}]
[HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{DDDDDDDD-0000-0000-0000-000000000004}]
)";

// With one view asked for, the list follows that view's keys in order. With both, the 32-bit
// view's classes come first, then only those 64-bit classes not yet listed, so C appears once. D
// never appears for kCat: its 32-bit key holds the other category and its 64-bit key has no
// Implemented Categories at all.
TEST_F(RegistryClassesTest, ListsEachViewAndMergesThemOnce) {
    prefix.importReg(kClasses);
    const std::string a = "{AAAAAAAA-0000-0000-0000-000000000001}", b = "{BBBBBBBB-0000-0000-0000-000000000002}",
                      c = "{CCCCCCCC-0000-0000-0000-000000000003}";
    const struct {
        const char* label;
        bool with32, with64;
        std::vector<std::string> ids;
        // Only the merged list files each class under its own identifier as key as well; the lists
        // of a single view hold bare items.
        bool keyed;
    } rows[] = {
        {"32-bit view", true, false, {a, c}, false},
        {"64-bit view", false, true, {b, c}, false},
        {"both: 32-bit first, shared class once", true, true, {a, c, b}, true},
        {"neither", false, false, {}, false},
    };
    for (const auto& r : rows) {
        // Asking for neither view gives an empty list rather than a failure.
        ComPtr<_CCollection> list = classesOf(kCat, r.with32, r.with64);
        EXPECT_THAT(items(list.get()), ElementsAreArray(r.ids)) << r.label;
        for (const std::string& id : r.ids) EXPECT_EQ(hasKey(list.get(), id), r.keyed) << r.label << " " << id;
    }
}

// Each step asks right after the last one, so a step that changed nothing
// may be answered from what the last scan of its view learnt: every change
// of the registry between two scans must still show.
TEST_F(RegistryClassesTest, EachScanSeesTheRegistryAsItIsThen) {
    // The steps share one registry and run in order, so each expected list includes what every
    // earlier change did.
    prefix.importReg(kClasses);
    constexpr const char* kOther = "{11111111-0000-0000-C000-000000000046}";
    const std::string a = "{AAAAAAAA-0000-0000-0000-000000000001}", b = "{BBBBBBBB-0000-0000-0000-000000000002}",
                      c = "{CCCCCCCC-0000-0000-0000-000000000003}", d = "{DDDDDDDD-0000-0000-0000-000000000004}",
                      e = "{EEEEEEEE-0000-0000-0000-000000000005}";
    // Builds the path under HKEY_CLASSES_ROOT of the key that marks a class as implementing a
    // category.
    const auto categories = [](const std::string& id, const std::string& cat) {
        return "CLSID\\" + id + "\\Implemented Categories\\" + cat;
    };
    // Returns a change that writes an empty default value at that key in the given view, creating
    // the key and any missing parents.
    const auto make = [&](win::REGSAM view, const std::string& id, const std::string& cat) {
        return [=] { putRaw(win::HKEY_CLASSES_ROOT, view, categories(id, cat), "", win::REG_SZ, {}); };
    };
    // Returns a change that deletes one key with no subkeys in the given view; an ASSERT failing
    // here ends only the lambda, not the test.
    const auto remove = [&](win::REGSAM view, const std::string& path) {
        return [=] { ASSERT_EQ(win::RegDeleteKeyEx(win::HKEY_CLASSES_ROOT, path, view, 0), 0); };
    };
    const auto nothing = [] {};
    const struct {
        const char* label;
        std::function<void()> change;
        std::string cat;
        bool with32, with64;
        std::vector<std::string> ids;
    } steps[] = {
        {"64-bit view", nothing, kCat, false, true, {b, c}},
        {"again, unchanged", nothing, kCat, false, true, {b, c}},
        {"the other category", nothing, kOther, true, false, {d}},
        // Made in the user's classes, where CLSID is: both views share it.
        {"a new class with the category", make(win::KEY_WOW64_64KEY, e, kCat), kCat, false, true, {b, c, e}},
        {"a class without categories gets one", make(win::KEY_WOW64_64KEY, d, kOther), kOther, false, true, {d}},
        {"a class loses its category", remove(win::KEY_WOW64_64KEY, categories(c, kCat)), kCat, false, true, {b, e}},
        {"the user's class gets the other category", make(win::KEY_WOW64_32KEY, e, kOther), kOther, true, false,
         {d, e}},
        {"both views after the changes", nothing, kCat, true, true, {a, c, e, b}},
    };
    // Worked through, the last step gives a, c, e from the 32-bit view, where C kept its category
    // and E was made in the shared classes, then B from the 64-bit view, with E not repeated.
    for (const auto& step : steps) {
        step.change();
        EXPECT_THAT(items(classesOf(step.cat, step.with32, step.with64).get()), ElementsAreArray(step.ids))
            << step.label;
    }
}

} // namespace
} // namespace regtest
