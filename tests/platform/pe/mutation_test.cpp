// Seeded random damage to writer output. Whatever the bytes, the readers
// return errors or results inside the input; the sanitizer build catches
// any read outside it.

#include "platform/pe/pe.h"

#include <chrono>
#include <random>

#include <gtest/gtest.h>

#include "platform/pe/version.h"
#include "tests/support/pe_writer.h"

using namespace winsys;
using namespace testsupport;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Compares size with the room left from p to the end of the input rather than adding size to p, so
// a huge size cannot wrap the pointer and pass.
bool inside(const void* p, std::size_t size, std::span<const std::uint8_t> in) {
    auto at = static_cast<const std::uint8_t*>(p);
    return at >= in.data() && size <= static_cast<std::size_t>(in.data() + in.size() - at);
}

// Two well-formed images, one per machine type, each with a version block of two string tables,
// three string-table entries and one resource named by text; each mutation starts from a copy of
// one of them.
std::vector<PeFile> seeds() {
    std::vector<PeFile> out;
    for (const win::WORD machine : {win::IMAGE_FILE_MACHINE_I386, win::IMAGE_FILE_MACHINE_AMD64}) {
        PeSpec spec;
        spec.machine = machine;
        PeVersion version;
        version.fileVersionMS = 0x00010002;
        // The 0x0409 table holds an empty Comments value and the 0x0407 table only CompanyName, so
        // both an empty string and a table that lacks a name are there to be damaged.
        version.tables = {{0x0409, 1200, {{"CompanyName", "Acme"}, {"ProductName", "Widget"}, {"Comments", ""}}},
                          {0x0407, 0x04E4, {{"CompanyName", "Acme GmbH"}}}};
        spec.version = version;
        spec.strings = {{0, "zero"}, {17, "seventeen"}, {100, "Vendrel Sorlix"}};
        spec.extra = {{ResourceId::text("PNG"), ResourceId::text("LOGO"), 0, {1, 2, 3}}};
        out.push_back(buildPe(spec));
    }
    return out;
}

// Interesting places to hit: header fields and the start of the resource section.
std::vector<std::size_t> fieldOffsets(const PeLayout& l) {
    std::vector<std::size_t> out{0x3C, l.ntHeaders + 4, l.ntHeaders + 6, l.ntHeaders + 20, l.optionalHeader,
                                 l.resourceDirectory, l.resourceDirectory + 4, l.sectionTable + 12,
                                 l.sectionTable + 16, l.sectionTable + 20, l.versionData, l.versionData + 2};
    // Forty offsets, every fourth byte of the first 160 bytes of the resource section.
    for (std::size_t i = 0; i < 160; i += 4) out.push_back(l.rsrc + i);
    return out;
}

// pick(n) gives a uniform index below n and gives 0 for n == 0, so an empty range never reaches
// uniform_int_distribution as the reversed range 0..n-1.
void mutate(Bytes& b, const PeLayout& layout, std::mt19937& rng) {
    auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    static const std::uint32_t kValues[] = {0, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 1, 0xFFFF};
    // One to four damage steps; the loop also stops once the bytes are empty, since every kind of
    // step needs at least one byte.
    const int steps = 1 + static_cast<int>(pick(4));
    for (int s = 0; s < steps && !b.empty(); ++s) {
        // pick(5) yields 0 to 4 and the default takes both 3 and 4, so overwriting a value is
        // chosen two times in five and each other kind once in five.
        switch (pick(5)) {
        case 0: b[pick(b.size())] ^= static_cast<std::uint8_t>(1u << pick(8)); break;
        // Truncates to a length below the current size, never extending; a result of 0 ends the
        // loop.
        case 1: b.resize(pick(b.size())); break;
        case 2: {
            Bytes extra(1 + pick(8));
            for (auto& x : extra) x = static_cast<std::uint8_t>(pick(256));
            // Inserts 1 to 8 random bytes before an existing byte; the position is below size, so
            // nothing is appended after the last byte.
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(pick(b.size())), extra.begin(), extra.end());
            break;
        }
        default: {
            const auto fields = fieldOffsets(layout);
            // Half the time a known field offset, otherwise any byte. A field offset can lie past
            // the end after an earlier truncation; the write loop's bound then drops the bytes
            // that fall outside.
            const std::size_t at = pick(2) ? fields[pick(fields.size())] : pick(b.size());
            const std::uint32_t v = kValues[pick(std::size(kValues))];
            const std::size_t width = pick(2) ? 4 : 2;
            // Writes the low 2 or 4 bytes of v, lowest first: 0x80000000 at width 2 writes 00 00,
            // at width 4 writes 00 00 00 80.
            for (std::size_t i = 0; i < width && at + i < b.size(); ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
        }
    }
}

// Runs every reader over the bytes and checks what comes back lies inside them.
void exercise(const Bytes& b) {
    (void)parsePeHeaders(b);
    auto image = PeImage::parse(b);
    if (!image) {
        // Any failure to parse must be reported as a bad executable format, never as another
        // error.
        ASSERT_EQ(image.error().code, win::ERROR_BAD_EXE_FORMAT);
        return;
    }
    for (const auto& e : image->resources()) ASSERT_TRUE(inside(e.data.data(), e.data.size(), b));
    // Ids 0, 17 and 100 are built into the seeds; 1 and 65535 are not, so loading absent strings
    // from damaged tables is covered too.
    for (win::UINT id : {0u, 1u, 17u, 100u, 65535u}) {
        auto s = image->loadString(id);
        if (s) {
            // A loaded string can only be as long as something the input's bytes could encode; 3 *
            // b.size() is a loose ceiling on that.
            ASSERT_LE(s->size(), 3 * b.size());
        }
    }
    auto block = image->findResource(ResourceId::number(win::RT_VERSION), ResourceId::number(1));
    // Without a version resource the deeper readers have nothing to read.
    if (!block) return;
    ASSERT_TRUE(inside(block->data(), block->size(), b));
    if (auto info = parseVersionInfo(*block)) {
        for (const auto& t : info->tables)
            for (const auto& [name, value] : t.strings) ASSERT_LE(name.size() + value.size(), 3 * block->size());
        // Each translation takes four bytes of the block, so the count can never exceed size / 4.
        ASSERT_LE(info->translations.size(), block->size() / 4);
    }
    for (const char* sub : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904B0\\CompanyName",
                            "\\StringFileInfo\\040904b0\\Comments", "\\StringFileInfo\\040704E4\\CompanyName"}) {
        const void* p = nullptr;
        win::UINT len = 0;
        if (!win::VerQueryValue(*block, sub, &p, &len)) continue;
        // Only the StringFileInfo queries have 'S' after the leading backslash; their len counts
        // UTF-16 units, so the bytes checked are twice len, while the other values count bytes.
        const bool text = sub[1] == 'S';
        ASSERT_TRUE(inside(p, std::size_t{len} * (text ? 2 : 1), *block)) << sub;
    }
    // A table's names found in one walk are what one query each finds.
    static constexpr const char* kNames[] = {"CompanyName", "Comments", "ProductName", "FileVersion"};
    // queryVersionStrings must match VerQueryValue for each name: present in the same cases and
    // with the very same pointer and length.
    const auto values = queryVersionStrings(*block, "040904B0", kNames);
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        const void* p = nullptr;
        win::UINT len = 0;
        const bool ok = win::VerQueryValue(*block, std::string("\\StringFileInfo\\040904B0\\") + kNames[i], &p, &len);
        ASSERT_EQ(values[i].has_value(), ok) << kNames[i];
        if (ok) {
            ASSERT_TRUE(values[i]->buffer == p && values[i]->len == len) << kNames[i];
        }
    }
    // And the first translation's table, found in one walk of the sections,
    // is the one its translation names.
    const void* p = nullptr;
    win::UINT len = 0;
    const auto first = queryFirstTranslationStrings(*block, kNames);
    std::vector<std::optional<VersionValue>> expected(std::size(kNames));
    // At least four bytes are needed for one language and code-page pair; with fewer, expected
    // stays all empty.
    if (win::VerQueryValue(*block, "\\VarFileInfo\\Translation", &p, &len) && len >= 4) {
        const auto* t = static_cast<const std::uint8_t*>(p);
        // Builds the first pair from little-endian bytes, language from t[0..1] and code page from
        // t[2..3], so nothing relies on the pointer being aligned.
        expected = queryVersionStrings(*block, translationKey({static_cast<win::WORD>(t[0] | t[1] << 8),
                                                               static_cast<win::WORD>(t[2] | t[3] << 8)}), kNames);
    }
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        ASSERT_EQ(first[i].has_value(), expected[i].has_value()) << kNames[i];
        if (first[i]) {
            ASSERT_TRUE(first[i]->buffer == expected[i]->buffer && first[i]->len == expected[i]->len) << kNames[i];
        }
    }
}

} // namespace

TEST(PeMutation, RandomDamageNeverEscapesTheInput) {
    const auto bases = seeds();
    // A fixed seed makes every run damage the same way, so the index shown by SCOPED_TRACE
    // reproduces a failure.
    std::mt19937 rng(20240611);
    const auto start = std::chrono::steady_clock::now();
    int parsed = 0, versions = 0;
    for (int i = 0; i < 10000; ++i) {
        // i % 2 alternates between the 32-bit and 64-bit seed.
        const PeFile& base = bases[i % bases.size()];
        Bytes b = base.bytes;
        mutate(b, base.layout, rng);
        SCOPED_TRACE(i);
        exercise(b);
        // An ASSERT inside exercise only returns from that helper; stopping here keeps one failure
        // from running on through thousands of further cases.
        if (HasFatalFailure()) return;
        // Parses again only to count how many damaged images still read, and how many of those
        // keep a version resource.
        if (auto image = PeImage::parse(b)) {
            ++parsed;
            versions += image->findResource(ResourceId::number(win::RT_VERSION), ResourceId::number(1)).ok();
        }
    }
    // The damage must leave enough images readable for the deeper readers to be reached.
    EXPECT_GT(parsed, 2500);
    EXPECT_GT(versions, 1200);
    // The counts and timing are recorded in the test report so their drift can be followed between
    // runs.
    RecordProperty("parsed", parsed);
    RecordProperty("withVersion", versions);
    RecordProperty("seconds", std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));
}
