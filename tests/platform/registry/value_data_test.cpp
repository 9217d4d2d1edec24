// Value data kept compactly read back exactly as they were set, in memory,
// through the registry calls and after the hive was written and read again.
#include "platform/registry/value_data.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/test_prefix.h"

using winsys::reg::ValueData;
using Bytes = std::vector<win::BYTE>;

namespace {

// Data of every shape the compact forms tell apart: empty, odd sizes,
// every second byte zero (text of units below 256) or not, a nonzero byte
// only at the very end, around the size kept inline and well beyond it.
std::vector<std::pair<std::string, Bytes>> shapes() {
    std::mt19937 rng(3);
    std::vector<std::pair<std::string, Bytes>> out;
    for (std::size_t size : {0, 1, 2, 3, 4, 6, 7, 8, 13, 14, 15, 16, 17, 23, 24, 25, 40, 47, 48, 49, 50, 1001, 70000}) {
        Bytes random(size), narrow(size), lastWide(size);
        for (std::size_t i = 0; i < size; ++i) {
            random[i] = static_cast<win::BYTE>(rng());
            narrow[i] = i % 2 ? 0 : static_cast<win::BYTE>(rng());
        }
        lastWide = narrow;
        if (size > 0) lastWide.back() = 1;
        const std::string n = std::to_string(size) + " bytes";
        out.push_back({n + " at random", random});
        out.push_back({n + ", every second zero", narrow});
        out.push_back({n + ", every second zero but the last", lastWide});
        out.push_back({n + " of zeros", Bytes(size, 0)});
    }
    return out;
}

} // namespace

TEST(ValueData, KeepsEveryByteWhateverItsForm) {
    for (const auto& [label, bytes] : shapes()) {
        SCOPED_TRACE(label);
        const ValueData d(bytes.data(), bytes.size());
        EXPECT_EQ(d.bytes(), bytes);
        ASSERT_EQ(d.size(), bytes.size());
        EXPECT_EQ(d.empty(), bytes.empty());
        for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(d[i], bytes[i]) << i;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            ASSERT_EQ(d.unit(i / 2), static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8))) << i;
        EXPECT_TRUE(d.equals(bytes.data(), bytes.size()));
        if (!bytes.empty()) {
            Bytes other = bytes;
            other[other.size() / 2] ^= 0x40;
            EXPECT_FALSE(d.equals(other.data(), other.size()));
            EXPECT_FALSE(d == ValueData(other.data(), other.size()));
            EXPECT_FALSE(d.equals(bytes.data(), bytes.size() - 1));
        }
        // Copies and moves keep the bytes; the moved-from data are empty.
        ValueData copy = d;
        EXPECT_TRUE(copy == d);
        EXPECT_EQ(copy.bytes(), bytes);
        copy = ValueData{9, 9, 9};
        copy = d;
        EXPECT_EQ(copy.bytes(), bytes);
        ValueData moved = std::move(copy);
        EXPECT_EQ(moved.bytes(), bytes);
        EXPECT_TRUE(copy.empty());
        std::vector<win::BYTE> out = {7, 7, 7};
        d.copyTo(out);
        EXPECT_EQ(out, bytes);
    }
}

// Data handed over in a form other than the one their bytes would choose
// still compare by their bytes.
TEST(ValueData, EqualBytesCompareEqualInEitherForm) {
    const Bytes wide = {'a', 0, 'b', 0, 0, 0};
    std::unique_ptr<win::BYTE[]> kept(new win::BYTE[wide.size()]);
    std::copy(wide.begin(), wide.end(), kept.get());
    const ValueData asWide = ValueData::adopt(std::move(kept), wide.size(), false);
    std::unique_ptr<win::BYTE[]> units(new win::BYTE[3]{'a', 'b', 0});
    const ValueData asNarrow = ValueData::adopt(std::move(units), 3, true);
    EXPECT_EQ(asWide.bytes(), wide);
    EXPECT_EQ(asNarrow.bytes(), wide);
    EXPECT_TRUE(asWide == asNarrow);
    EXPECT_TRUE(asNarrow == ValueData(wide.data(), wide.size()));
}

// Through the registry calls: each value reads back its bytes, by query and
// by enumeration, before and after the hive went to disk and came back.
TEST(ValueData, ValuesReadBackTheirBytesThroughTheRegistryAndTheHive) {
    testsupport::TestPrefix p;
    const auto all = shapes();
    {
        win::UniqueHKey k;
        ASSERT_EQ(win::RegCreateKeyEx(win::HKEY_CURRENT_USER, "Software\\Shapes", 0, win::KEY_ALL_ACCESS, k.put(),
                                      nullptr),
                  win::ERROR_SUCCESS);
        for (const auto& [label, bytes] : all)
            for (win::DWORD type : {win::REG_SZ, win::REG_BINARY})
                ASSERT_EQ(win::RegSetValueEx(k.get(), label + " " + std::to_string(type), type, bytes),
                          win::ERROR_SUCCESS);
    }
    for (const bool reloaded : {false, true}) {
        SCOPED_TRACE(reloaded ? "after the hive was read again" : "as set");
        if (reloaded) p.reopen();
        win::UniqueHKey k;
        ASSERT_EQ(win::RegOpenKeyEx(win::HKEY_CURRENT_USER, "Software\\Shapes", 0, win::KEY_READ, k.put()),
                  win::ERROR_SUCCESS);
        win::DWORD index = 0;
        for (const auto& [label, bytes] : all)
            for (win::DWORD type : {win::REG_SZ, win::REG_BINARY}) {
                SCOPED_TRACE(label + " " + std::to_string(type));
                Bytes queried = {1, 2, 3}, listed;
                win::DWORD gotType = 0;
                ASSERT_EQ(win::RegQueryValueEx(k.get(), label + " " + std::to_string(type), &gotType, &queried),
                          win::ERROR_SUCCESS);
                EXPECT_EQ(gotType, type);
                EXPECT_EQ(queried, bytes);
                std::string name;
                ASSERT_EQ(win::RegEnumValue(k.get(), index++, &name, &gotType, &listed), win::ERROR_SUCCESS);
                EXPECT_EQ(name, label + " " + std::to_string(type));
                EXPECT_EQ(listed, bytes);
            }
    }
}
