// The version block on its own: VerQueryValue's sub-blocks, the decoded
// VersionInfo, and the quirks of real files.

#include "platform/pe/version.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "platform/core/lasterror.h"
#include "platform/core/text.h"
#include "tests/support/pe_writer.h"

using namespace winsys;
using namespace testsupport;

namespace {

// fileVersion 0x00050006/0x00070008; the 1200 table holds four names, one with an empty value and
// one keyed beyond ASCII, and the 0x04E4 table holds only CompanyName.
PeVersion twoTranslations() {
    PeVersion v;
    v.fileVersionMS = 0x00050006;
    v.fileVersionLS = 0x00070008;
    v.tables = {
        {0x0409, 1200, {{"CompanyName", "Acme Corp"}, {"Comments", ""}, {"ProductName", "Widget"}, {"Caf\xC3\xA9", "Bistro"}}},
        {0x0407, 0x04E4, {{"CompanyName", "Acme GmbH"}}},
    };
    return v;
}

// len counts UTF-16 units including the closing NUL, so len * 2 bytes are decoded and the text is
// cut at the first NUL: "Acme Corp" gives len 10 and reads back as nine characters.
std::string queryText(std::span<const std::uint8_t> block, const char* sub) {
    const void* p = nullptr;
    win::UINT len = 0;
    if (!win::VerQueryValue(block, sub, &p, &len)) return "<missing>";
    auto bytes = static_cast<const std::uint8_t*>(p);
    std::string s = fromUtf16leBytes(bytes, std::size_t{len} * 2);
    return s.substr(0, s.find('\0'));
}

using Block = std::vector<std::uint8_t>;

// A node as a block holds it: the header, the NUL-ended UTF-16 key, the
// value and the children, each 32-bit aligned; a text value's length in
// characters, any other in bytes.
Block node(std::u16string_view key, const Block& value, bool text, std::initializer_list<Block> children = {}) {
    // Rounds a size up to the next multiple of 4: 10 becomes 12, 12 stays 12.
    const auto pad = [](Block& b) { b.resize((b.size() + 3) & ~std::size_t{3}); };
    // The three 16-bit header fields (length, value length, type) start zeroed and are filled in
    // at the end, once the node's whole length is known.
    Block b(6, 0);
    for (const char16_t c : key) b.insert(b.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
    b.insert(b.end(), {0, 0});
    pad(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const Block& c : children) {
        pad(b);
        b.insert(b.end(), c.begin(), c.end());
    }
    // A text value's length is in UTF-16 units: text(u"Acme") is 10 bytes, so 5 is recorded.
    const std::size_t valueLength = text ? value.size() / 2 : value.size();
    // b.size() is taken without any trailing padding, so a node's length excludes the padding that
    // its parent's pad call puts before the next sibling.
    b[0] = static_cast<std::uint8_t>(b.size());
    b[1] = static_cast<std::uint8_t>(b.size() >> 8);
    // Only the low byte of the value length is written, so values built here must stay below 256.
    b[2] = static_cast<std::uint8_t>(valueLength);
    // Type 1 marks a text value, 0 a binary one.
    b[4] = text ? 1 : 0;
    return b;
}

// UTF-16LE bytes of s followed by one NUL unit.
Block text(std::u16string_view s) {
    Block b;
    for (const char16_t c : s) b.insert(b.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
    b.insert(b.end(), {0, 0});
    return b;
}

// A string table keyed by its translation, holding CompanyName and ProductName.
Block table(std::u16string_view key, std::u16string_view company) {
    return node(key, {}, true, {node(u"CompanyName", text(company), true), node(u"ProductName", text(u"Widget"), true)});
}

// With asText the Translation value is recorded as text, so its length is half its bytes: a 4-byte
// pair records 2.
Block vars(const Block& translations, bool asText = false) {
    return node(u"VarFileInfo", {}, true, {node(u"Translation", translations, asText)});
}

// One translation pair each, little-endian language then code page, matching the tables keyed
// "040904B0" and "040704E4" below.
const Block kEnglish = {0x09, 0x04, 0xB0, 0x04};
const Block kGerman = {0x07, 0x04, 0xE4, 0x04};

// The first translation's table asked for a step at a time.
std::vector<std::optional<VersionValue>> firstTranslationOneByOne(std::span<const std::uint8_t> block,
                                                                  std::span<const char* const> names) {
    // The reference answer: the Translation value fetched alone, then the table its first pair
    // names queried on its own. Fewer than four bytes means no pair, so every name comes back
    // absent.
    const void* p = nullptr;
    win::UINT len = 0;
    if (!win::VerQueryValue(block, "\\VarFileInfo\\Translation", &p, &len) || len < 4)
        return std::vector<std::optional<VersionValue>>(names.size());
    Translation first;
    // Copied with memcpy because the value can sit at any address inside the block.
    std::memcpy(&first.language, p, 2);
    std::memcpy(&first.codePage, static_cast<const std::uint8_t*>(p) + 2, 2);
    return queryVersionStrings(block, translationKey(first), names);
}

} // namespace

TEST(VerQueryValue, SubBlocks) {
    const auto block = buildVersionBlock(twoTranslations());
    struct Case {
        const char* label;
        const char* subBlock;
        bool found;
        win::UINT len;     // when found
        const char* text;  // for string values, else nullptr
    };
    // The root's 52 is the size of VS_FIXEDFILEINFO (thirteen DWORDs), the translations' 8 is two
    // 4-byte pairs, and string lengths count the NUL: "Acme Corp" is 9 characters, so 10.
    const Case cases[] = {
        {"root", "\\", true, 52, nullptr},
        {"empty path is the root", "", true, 52, nullptr},
        {"translations", "\\VarFileInfo\\Translation", true, 8, nullptr},
        {"a string", "\\StringFileInfo\\040904B0\\CompanyName", true, 10, "Acme Corp"},
        {"keys ignore case", "\\stringfileinfo\\040904b0\\COMPANYNAME", true, 10, "Acme Corp"},
        {"second translation", "\\StringFileInfo\\040704E4\\CompanyName", true, 10, "Acme GmbH"},
        {"repeated separators", "\\\\StringFileInfo\\\\040904B0\\ProductName\\", true, 7, "Widget"},
        {"empty value counts its NUL", "\\StringFileInfo\\040904B0\\Comments", true, 1, ""},
        {"an inner node has no value", "\\StringFileInfo", true, 0, nullptr},
        {"name missing", "\\StringFileInfo\\040904B0\\LegalCopyright", false, 0, nullptr},
        {"name only in the other table", "\\StringFileInfo\\040704E4\\ProductName", false, 0, nullptr},
        {"table missing", "\\StringFileInfo\\040904E4\\CompanyName", false, 0, nullptr},
        {"a prefix of a key is no match", "\\StringFileInfo\\040904B0\\Company", false, 0, nullptr},
        {"a key is no prefix of the name", "\\StringFileInfo\\040904B0\\CompanyNames", false, 0, nullptr},
        {"a key beyond ASCII, in another case", "\\StringFileInfo\\040904B0\\CAF\xC3\x89", true, 7, "Bistro"},
        {"an ASCII letter is not its accented one", "\\StringFileInfo\\040904B0\\Cafe", false, 0, nullptr},
        {"below a leaf", "\\VarFileInfo\\Translation\\x", false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A failed call must leave both outputs as they were; the sentinel pointer and 0xDEADBEEF
        // show whether anything was written.
        const void* sentinel = &c;
        const void* p = sentinel;
        win::UINT len = 0xDEADBEEF;
        // Cleared first so the error code checked is the one this call set.
        win::SetLastError(0);
        const win::BOOL ok = win::VerQueryValue(block, c.subBlock, &p, &len);
        if (!c.found) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(win::GetLastError(), win::ERROR_RESOURCE_TYPE_NOT_FOUND);
            EXPECT_EQ(p, sentinel);
            EXPECT_EQ(len, 0xDEADBEEFu);
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(len, c.len);
        const auto* at = static_cast<const std::uint8_t*>(p);
        ASSERT_GE(at, block.data());
        // The end of the block is allowed, for a value of length zero.
        ASSERT_LE(at, block.data() + block.size());
        if (c.text) {
            EXPECT_EQ(queryText(block, c.subBlock), c.text);
        }
    }

    // The values behind the two binary sub-blocks.
    const void* p = nullptr;
    win::UINT len = 0;
    ASSERT_TRUE(win::VerQueryValue(block, "\\", &p, &len));
    win::VS_FIXEDFILEINFO fixed;
    // Copied out rather than cast, as the block gives no alignment for the structure.
    std::memcpy(&fixed, p, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, win::VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00050006u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00070008u);
    ASSERT_TRUE(win::VerQueryValue(block, "\\VarFileInfo\\Translation", &p, &len));
    const std::uint8_t* t = static_cast<const std::uint8_t*>(p);
    // Both pairs, in the order of the tables they name.
    EXPECT_EQ(std::vector<std::uint8_t>(t, t + len), (std::vector<std::uint8_t>{0x09, 0x04, 0xB0, 0x04, 0x07, 0x04, 0xE4, 0x04}));
}

// Several names of one table in one walk: each exactly what VerQueryValue
// gives for its sub-block, a repeated or differently cased name included.
TEST(VerQueryValue, NamesOfOneTableAtOnceAgreeWithOneByOne) {
    PeVersion v = twoTranslations();
    // Appended after the original name in another case; VerQueryValue and the batch query must
    // both return the first, as the last check reads.
    v.tables[0].strings.push_back({"companyname", "Second Acme"}); // a later duplicate never wins
    const auto block = buildVersionBlock(v);
    // A name repeated in another case and one that is absent, besides present ones.
    static constexpr const char* kNames[] = {"ProductName", "CompanyName", "COMPANYNAME", "Comments", "Missing"};
    // The second table key is spelled in lower case to show table keys ignore case; the third
    // names no table, so every name must come back absent.
    for (const char* table : {"040904B0", "040704e4", "040904E4"}) {
        SCOPED_TRACE(table);
        const auto values = queryVersionStrings(block, table, kNames);
        ASSERT_EQ(values.size(), std::size(kNames));
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            SCOPED_TRACE(kNames[i]);
            const void* p = nullptr;
            win::UINT len = 0;
            const bool ok = win::VerQueryValue(block, std::string("\\StringFileInfo\\") + table + "\\" + kNames[i], &p, &len);
            ASSERT_EQ(values[i].has_value(), ok);
            if (!ok) continue;
            EXPECT_EQ(values[i]->buffer, p);
            EXPECT_EQ(values[i]->len, len);
        }
    }
    EXPECT_EQ(queryText(block, "\\StringFileInfo\\040904B0\\companyname"), "Acme Corp");
}

// The first translation's names found with the block's sections walked
// once: each exactly what the steps one by one give, whatever the order and
// number of the sections.
TEST(VerQueryValue, FirstTranslationStringsAgreeWithOneByOne) {
    struct Case {
        const char* label;
        Block block;
        const char* company; // what CompanyName reads, null for none
    };
    // A binary root with no value, so no fixed info: the sections follow the root's key directly.
    const auto root = [](std::initializer_list<Block> sections) { return node(u"VS_VERSION_INFO", {}, false, sections); };
    const Case cases[] = {
        {"strings, then translations", root({node(u"StringFileInfo", {}, true, {table(u"040904B0", u"Acme")}), vars(kEnglish)}), "Acme"},
        {"translations first", root({vars(kEnglish), node(u"StringFileInfo", {}, true, {table(u"040904B0", u"Acme")})}), "Acme"},
        {"the first translation's table, not the first table",
         root({node(u"StringFileInfo", {}, true, {table(u"040904B0", u"Acme"), table(u"040704E4", u"Acme GmbH")}),
               vars(Block{0x07, 0x04, 0xE4, 0x04, 0x09, 0x04, 0xB0, 0x04})}),
         "Acme GmbH"},
        {"first section of each name",
         root({node(u"StringFileInfo", {}, true, {table(u"040904B0", u"First")}), vars(kEnglish),
               node(u"StringFileInfo", {}, true, {table(u"040904B0", u"Second")}), vars(kGerman)}),
         "First"},
        {"names in another case", root({node(u"stringfileinfo", {}, true, {table(u"040904b0", u"Acme")}), vars(kEnglish)}), "Acme"},
        {"translation value counted as text", root({node(u"StringFileInfo", {}, true, {table(u"040904B0", u"Acme")}), vars(Block{0x09, 0x04, 0xB0, 0x04, 0, 0, 0, 0}, true)}), "Acme"},
        {"translation shorter than a pair", root({node(u"StringFileInfo", {}, true, {table(u"040904B0", u"Acme")}), vars(Block{0x09, 0x04})}), nullptr},
        {"translation as text of one pair", root({node(u"StringFileInfo", {}, true, {table(u"040904B0", u"Acme")}), vars(kEnglish, true)}), nullptr},
        {"no translations", root({node(u"StringFileInfo", {}, true, {table(u"040904B0", u"Acme")})}), nullptr},
        {"no table for the translation", root({node(u"StringFileInfo", {}, true, {table(u"040904B0", u"Acme")}), vars(kGerman)}), nullptr},
        {"no strings", root({vars(kEnglish)}), nullptr},
        {"unreadable root", Block{0x04, 0x00, 0x00, 0x00}, nullptr},
    };
    static constexpr const char* kNames[] = {"CompanyName", "ProductName", "Comments"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto values = queryFirstTranslationStrings(c.block, kNames);
        const auto expected = firstTranslationOneByOne(c.block, kNames);
        ASSERT_EQ(values.size(), std::size(kNames));
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            SCOPED_TRACE(kNames[i]);
            ASSERT_EQ(values[i].has_value(), expected[i].has_value());
            if (!values[i]) continue;
            // The same pointer, not merely equal text: both ways must land on the same bytes of
            // the block.
            EXPECT_EQ(values[i]->buffer, expected[i]->buffer);
            EXPECT_EQ(values[i]->len, expected[i]->len);
        }
        if (!c.company) {
            EXPECT_FALSE(values[0].has_value());
            continue;
        }
        ASSERT_TRUE(values[0].has_value());
        // len counts UTF-16 units, so twice that many bytes are decoded.
        const std::string company = fromUtf16leBytes(static_cast<const std::uint8_t*>(values[0]->buffer), std::size_t{values[0]->len} * 2);
        EXPECT_EQ(company.substr(0, company.find('\0')), c.company);
    }
}

TEST(VerQueryValue, RootNeedsAWholeSignedFixedInfo) {
    auto block = buildVersionBlock(twoTranslations());
    // The fixed info starts after the 6-byte header and "VS_VERSION_INFO\0", aligned: offset 40.
    ASSERT_EQ(block[40], 0xBD);
    struct Case { const char* label; std::size_t at; std::uint8_t value; };
    // Damaging either the signature or the value length (51, one byte short of the 52-byte
    // structure) must lose only the fixed info.
    const Case cases[] = {
        {"bad signature", 40, 0x00},
        {"value shorter than the structure", 2, 51}, // wValueLength
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto bad = block;
        bad[c.at] = c.value;
        const void* p = nullptr;
        win::UINT len = 0;
        EXPECT_FALSE(win::VerQueryValue(bad, "\\", &p, &len));
        auto info = parseVersionInfo(bad);
        // The block still parses; only fixed is absent.
        ASSERT_TRUE(info.ok());
        EXPECT_FALSE(info->fixed.has_value());
        // The rest of the block still reads.
        EXPECT_EQ(queryText(bad, "\\StringFileInfo\\040904B0\\CompanyName"), "Acme Corp");
    }
}

// Eight uppercase hex digits, language then code page: 1200 is 0x04B0, giving "040904B0".
TEST(VersionInfo, TranslationKeys) {
    struct Case { Translation t; const char* key; };
    const Case cases[] = {
        {{0x0409, 1200}, "040904B0"},
        {{0x0407, 0x04E4}, "040704E4"},
        {{0, 0}, "00000000"},
        {{0xFFFF, 0xFFFF}, "FFFFFFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(translationKey(c.t), c.key);
}

TEST(VersionInfo, QuirksOfRealFiles) {
    PeVersion v;
    v.tables = {{0x0409, 1200, {{"CompanyName", "Acme"}, {"ProductName", "Widget"}}}};
    const auto good = buildVersionBlock(v);
    // Offsets of the first string node and its value length.
    std::string asText(good.begin(), good.end());
    const std::u16string key = u"CompanyName";
    const std::string keyBytes(reinterpret_cast<const char*>(key.data()), key.size() * 2);
    // The node's 6-byte header sits just before its key, so finding the key's bytes finds the
    // node.
    const std::size_t node = asText.find(keyBytes) - 6;
    const std::u16string widget = u"Widget";
    const std::size_t widgetAt =
        asText.find(std::string(reinterpret_cast<const char*>(widget.data()), widget.size() * 2));

    struct Case {
        const char* label;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* company;
        const char* product;
    };
    // "Acme" and its NUL are 5 units or 10 bytes, so writing 10 counts the value in bytes; 4
    // leaves out the NUL; 0x7FFF runs past the node; cutting at widgetAt + 6 keeps three units,
    // "Wid".
    const Case cases[] = {
        {"value length counted in bytes", [&](auto& b) { b[node + 2] = 10; }, "Acme", "Widget"},
        {"value length beyond its node", [&](auto& b) { b[node + 2] = 0xFF; b[node + 3] = 0x7F; }, "Acme", "Widget"},
        {"value without its NUL", [&](auto& b) { b[node + 2] = 4; }, "Acme", "Widget"},
        {"root longer than the block", [&](auto& b) { b[0] = 0xFF; b[1] = 0xFF; }, "Acme", "Widget"},
        // A child that claims less than its header ends its parent's list there.
        {"zero-length node ends the list", [&](auto& b) { b[node] = 0; b[node + 1] = 0; }, nullptr, nullptr},
        {"block cut inside the second string", [&](auto& b) { b.resize(widgetAt + 6); }, "Acme", "Wid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto block = good;
        c.damage(block);
        auto info = parseVersionInfo(block);
        ASSERT_TRUE(info.ok());
        // find returns null when the table or name is absent.
        const std::string* company = info->find("040904B0", "CompanyName");
        const std::string* product = info->find("040904B0", "ProductName");
        if (c.company) {
            ASSERT_NE(company, nullptr);
            EXPECT_EQ(*company, c.company);
        } else {
            EXPECT_EQ(company, nullptr);
        }
        if (c.product) {
            ASSERT_NE(product, nullptr);
            EXPECT_EQ(*product, c.product);
        } else {
            EXPECT_EQ(product, nullptr);
        }
    }
}

TEST(VersionInfo, UnreadableRootAndOddAddress) {
    const auto good = buildVersionBlock(twoTranslations());
    struct Case { const char* label; std::vector<std::uint8_t> block; };
    // Each block fails a different first check: no bytes, fewer than the 6 header bytes, a root
    // length of 4 below its header, and a length of 10 that ends the key "AB" before its NUL.
    const Case bad[] = {
        {"empty", {}},
        {"shorter than a header", {0x06, 0x00, 0x00, 0x00}},
        {"root length below its header", {0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x00}},
        {"key without its NUL", {0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x00, 0x42, 0x00}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.label);
        auto info = parseVersionInfo(c.block);
        ASSERT_FALSE(info.ok());
        EXPECT_EQ(info.error().code, win::ERROR_RESOURCE_TYPE_NOT_FOUND);
        const void* p = nullptr;
        win::UINT len = 0;
        EXPECT_FALSE(win::VerQueryValue(c.block, "\\", &p, &len));
    }
    // A block at an odd address reads the same: nothing relies on alignment in memory.
    std::vector<std::uint8_t> shifted(good.size() + 1);
    std::copy(good.begin(), good.end(), shifted.begin() + 1);
    const std::span<const std::uint8_t> odd(shifted.data() + 1, good.size());
    EXPECT_EQ(queryText(odd, "\\StringFileInfo\\040704E4\\CompanyName"), "Acme GmbH");
    auto info = parseVersionInfo(odd);
    ASSERT_TRUE(info.ok());
    ASSERT_TRUE(info->fixed.has_value());
    EXPECT_EQ(info->fixed->dwFileVersionLS, 0x00070008u);
}
