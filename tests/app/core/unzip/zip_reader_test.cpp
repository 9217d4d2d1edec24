// The unzip library on packages written byte by byte: end records,
// directories and local headers that lie, zip64 records, names in code page
// 437, traditional encryption and DOS times, read whole and read from the
// file.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "platform/unzip/unzip.h"
#include "platform/unzip/zip_reader.h"
#include "tests/support/file_tree.h"
#include "tests/support/test_prefix.h"

namespace fs = std::filesystem;

namespace {

// Prefix paths of the crafted package and of the folder that extraction writes into.
constexpr const char* kPackage = "C:\\p.zip";
constexpr const char* kOut = "C:\\out";

// Little-endian field writers. The put functions overwrite bytes already present, which lets cases
// patch a crafted package in place, and put32 and put64 split the value into two halves, low half
// first.
void put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v & 0xffff));
    put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::string& b, std::size_t at, std::uint64_t v) {
    put32(b, at, static_cast<std::uint32_t>(v));
    put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
// The append forms first grow the buffer by the field width with zeros, then patch the new tail.
// For example, add16 on an empty string gives a size of 2 and writes at offset 0.
void add16(std::string& b, std::uint16_t v) { b.append(2, '\0'), put16(b, b.size() - 2, v); }
void add32(std::string& b, std::uint32_t v) { b.append(4, '\0'), put32(b, b.size() - 4, v); }
void add64(std::string& b, std::uint64_t v) { b.append(8, '\0'), put64(b, b.size() - 8, v); }
// Reads little-endian fields back so that patches can be relative, such as a CRC XOR 1 or a size
// plus 1. get32 combines two 16-bit reads, low half first.
std::uint16_t get16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t get32(const std::string& b, std::size_t at) { return get16(b, at) | std::uint32_t{get16(b, at + 2)} << 16; }

// zlib's CRC-32 over the whole string, the value both headers carry for an entry's content.
std::uint32_t crcOf(const std::string& s) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Negative window bits make zlib write a raw deflate stream with no zlib header or trailer. The
// output is sized by deflateBound, so the single Z_FINISH call completes and the string is then
// cut to total_out.
std::string rawDeflate(const std::string& s) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, s.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    z.avail_in = static_cast<uInt>(s.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The format's traditional encryption, as its description gives it.
class Encryptor {
public:
    // The three keys start from fixed values and are advanced once for each password byte before
    // any data is encrypted.
    explicit Encryptor(const std::string& password) {
        for (char c : password) update(static_cast<unsigned char>(c));
    }
    // Each output byte XORs the input with a byte derived from k2. The keys are then advanced with
    // the plain byte, so every later byte depends on all earlier plaintext.
    std::string encrypt(const std::string& plain) {
        std::string out;
        for (char c : plain) {
            const std::uint32_t t = (k2 & 0xffff) | 2;
            out.push_back(static_cast<char>(static_cast<unsigned char>(c) ^ ((t * (t ^ 1)) >> 8 & 0xff)));
            update(static_cast<unsigned char>(c));
        }
        return out;
    }

private:
    // Folds one byte into the running value one bit at a time, shifting right and XORing the
    // constant when the low bit is set.
    static std::uint32_t step(std::uint32_t crc, unsigned char b) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        return crc;
    }
    void update(unsigned char c) {
        k0 = step(k0, c);
        k1 = (k1 + (k0 & 0xff)) * 134775813u + 1;
        k2 = step(k2, static_cast<unsigned char>(k1 >> 24));
    }
    std::uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
};

// One entry of a crafted package: its header fields and its data as stored.
struct Crafted {
    std::string name;
    std::string data;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint16_t method = 0, flags = 0;
    std::uint16_t time = 0x6000, date = 0x5000;
    std::string descriptor; // written after the data when flag bit 3 is set
};

// Builds an entry with the given fields and the default flags, time and date; used directly for
// entries whose data does not match their method.
Crafted crafted(const std::string& name, const std::string& data, std::uint32_t crc, std::uint64_t size,
                std::uint16_t method) {
    Crafted e;
    e.name = name;
    e.data = data;
    e.crc = crc;
    e.size = size;
    e.method = method;
    return e;
}
// Method 0 with the content itself as data.
Crafted stored(const std::string& name, const std::string& content) {
    return crafted(name, content, crcOf(content), content.size(), 0);
}
// Method 8, with the raw deflate of the content as data while the CRC and size stay those of the
// content.
Crafted deflated(const std::string& name, const std::string& content) {
    return crafted(name, rawDeflate(content), crcOf(content), content.size(), 8);
}
// `e` encrypted traditionally; the check byte is what the flags say it is.
Crafted encrypted(Crafted e, const std::string& password) {
    e.flags |= 1;
    const std::uint32_t check = (e.flags & 8) ? std::uint32_t{e.time} << 16 : e.crc;
    std::string header = "0123456789a";
    header.push_back(static_cast<char>(check >> 24));
    e.data = Encryptor(password).encrypt(header + e.data);
    return e;
}

// A crafted package and where its last entry's headers and its end record
// lie, for a case to alter.
struct Layout {
    std::string bytes;
    std::size_t local = 0, central = 0, end = 0;
};

// Writes the entries, with zip64 records and extra fields when asked.
Layout craft(const std::vector<Crafted>& entries, bool zip64 = false, const std::string& comment = {}) {
    // Local header fields lie at +6 flags, +8 method, +14 CRC, +18 compressed size, +22 size and
    // +30 name. Central header fields lie at +8 flags, +10 method, +16 CRC, +20 compressed, +24
    // size, +30 extra length and +42 local offset. The end record holds entry counts at +8 and
    // +10, the directory size at +12 and its offset at +16.
    Layout l;
    std::vector<std::size_t> locals;
    for (const Crafted& e : entries) {
        locals.push_back(l.bytes.size());
        const bool descriptor = e.flags & 8;
        l.bytes += "PK\3\4";
        add16(l.bytes, zip64 ? 45 : 20);
        add16(l.bytes, e.flags);
        add16(l.bytes, e.method);
        add16(l.bytes, e.time);
        add16(l.bytes, e.date);
        // With flag bit 3 the local CRC and sizes are zero, and the values follow the data in the
        // descriptor, which is appended after it.
        add32(l.bytes, descriptor ? 0 : e.crc);
        // In zip64 mode the 32-bit sizes are 0xffffffff. The real sizes go in an extra field of id
        // 1 and length 16 (size, then compressed size), and the extra length 20 is that field's
        // 4-byte header plus 16.
        add32(l.bytes, descriptor ? 0 : zip64 ? 0xffffffff : static_cast<std::uint32_t>(e.data.size()));
        add32(l.bytes, descriptor ? 0 : zip64 ? 0xffffffff : static_cast<std::uint32_t>(e.size));
        add16(l.bytes, static_cast<std::uint16_t>(e.name.size()));
        add16(l.bytes, zip64 ? 20 : 0);
        l.bytes += e.name;
        if (zip64) {
            add16(l.bytes, 1), add16(l.bytes, 16);
            add64(l.bytes, e.size), add64(l.bytes, e.data.size());
        }
        l.bytes += e.data + e.descriptor;
    }
    const std::size_t directory = l.bytes.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Crafted& e = entries[i];
        l.central = l.bytes.size();
        l.bytes += "PK\1\2";
        add16(l.bytes, 0x031e); // made on Unix
        add16(l.bytes, zip64 ? 45 : 20);
        add16(l.bytes, e.flags);
        add16(l.bytes, e.method);
        add16(l.bytes, e.time);
        add16(l.bytes, e.date);
        add32(l.bytes, e.crc);
        add32(l.bytes, zip64 ? 0xffffffff : static_cast<std::uint32_t>(e.data.size()));
        add32(l.bytes, zip64 ? 0xffffffff : static_cast<std::uint32_t>(e.size));
        add16(l.bytes, static_cast<std::uint16_t>(e.name.size()));
        add16(l.bytes, zip64 ? 28 : 0);
        add16(l.bytes, 0);                 // comment
        add16(l.bytes, 0);                 // disk
        add16(l.bytes, 0);                 // internal attributes
        add32(l.bytes, (0100644u) << 16);  // a regular file
        add32(l.bytes, zip64 ? 0xffffffff : static_cast<std::uint32_t>(locals[i]));
        l.bytes += e.name;
        // The central zip64 extra adds the local header offset to the two sizes, giving a length
        // of 24, so its extra length is 28.
        if (zip64) {
            add16(l.bytes, 1), add16(l.bytes, 24);
            add64(l.bytes, e.size), add64(l.bytes, e.data.size()), add64(l.bytes, locals[i]);
        }
    }
    l.local = locals.back();
    const std::size_t directorySize = l.bytes.size() - directory;
    // The zip64 end record gives 44 as the number of bytes after its size field, the entry counts
    // and the directory size and offset. The locator after it points back to the record and gives
    // one disk.
    if (zip64) {
        const std::size_t record = l.bytes.size();
        l.bytes += "PK\6\6";
        add64(l.bytes, 44);
        add16(l.bytes, 45), add16(l.bytes, 45);
        add32(l.bytes, 0), add32(l.bytes, 0);
        add64(l.bytes, entries.size()), add64(l.bytes, entries.size());
        add64(l.bytes, directorySize), add64(l.bytes, directory);
        l.bytes += "PK\6\7";
        add32(l.bytes, 0);
        add64(l.bytes, record);
        add32(l.bytes, 1);
    }
    // In zip64 mode the end record's counts and directory fields are all-ones, so a reader must
    // take them from the zip64 record. The comment follows the end record with its length, which
    // lets a case place a false end signature after the real one.
    l.end = l.bytes.size();
    l.bytes += "PK\5\6";
    add16(l.bytes, 0), add16(l.bytes, 0);
    add16(l.bytes, zip64 ? 0xffff : static_cast<std::uint16_t>(entries.size()));
    add16(l.bytes, zip64 ? 0xffff : static_cast<std::uint16_t>(entries.size()));
    add32(l.bytes, zip64 ? 0xffffffff : static_cast<std::uint32_t>(directorySize));
    add32(l.bytes, zip64 ? 0xffffffff : static_cast<std::uint32_t>(directory));
    add16(l.bytes, static_cast<std::uint16_t>(comment.size()));
    l.bytes += comment;
    return l;
}

// A stored entry that puts the package above the size read whole, so that
// it is read from the file where its parts lie.
Crafted padding() {
    // A stored entry of 1 MiB plus 100 bytes, which puts the package above the size read whole.
    std::string filler((std::size_t{1} << 20) + 100, '\0');
    for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>(i * 13 + i / 509);
    return stored("padding.bin", filler);
}

// A package's entries: `entry` alone, or after the padding when the package
// is to be read from the file.
std::vector<Crafted> entriesOf(const Crafted& entry, bool large) {
    std::vector<Crafted> entries;
    if (large) entries.push_back(padding());
    entries.push_back(entry);
    return entries;
}

struct Row {
    std::string name, method;
    unsigned month, day, year, hour, minute;
    bool encrypted;
};
// The callbacks are plain function pointers with no context argument, so they report through
// globals that SetUp clears before each case.
std::vector<Row> g_rows;
std::string g_printed;
const char* g_password = nullptr;

// The Message callback keeps the fields the tests check, with the encrypted flag taken from
// kUzpFlagEncrypted.
void listRow(std::uint64_t, std::uint64_t, unsigned, unsigned month, unsigned day, unsigned year, unsigned hour,
             unsigned minute, char, const char* name, const char* method, std::uint32_t, unsigned char flags,
             win::LONG) {
    g_rows.push_back({name, method, month, day, year, hour, minute, (flags & win::kUzpFlagEncrypted) != 0});
}
// Each printed text is followed by a newline and kept, so that a test can search every reason
// printed during both calls.
int printed(const char* text, unsigned long length) {
    g_printed.append(text, length).append("\n");
    return 0;
}
// Returns 1 when no password is set, otherwise copies it into the buffer, which snprintf cuts to
// size, and returns 0.
int givePassword(char* buffer, int size, const char*, const char*) {
    if (!g_password) return 1;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", g_password);
    return 0;
}

class ZipReaderTest : public ::testing::Test {
protected:
    // Case loops call SetUp themselves, so each case starts with an empty output folder, no rows,
    // no printed text and no password.
    void SetUp() override {
        fs::remove_all(prefix.host(kOut));
        prefix.makeDir(kOut);
        g_rows.clear();
        g_printed.clear();
        g_password = nullptr;
    }
    void write(const std::string& bytes) { testsupport::writeHost(prefix.host(kPackage), bytes); }

    // Lists the package, then extracts its entry `entry` (every entry when
    // negative) as the callers do; the listing's result when it failed.
    int listAndExtract(win::LONG entry = -1) {
        win::UzpOptions options;
        options.ZipFile = kPackage;
        options.ExtractFolder = kOut;
        options.ListOnly = 1;
        win::UzpCallbacks callbacks;
        callbacks.Message = &listRow;
        callbacks.Print = &printed;
        callbacks.Password = &givePassword;
        win::UzpEntryList include;
        include.Entries[0] = entry;
        include.Entries[1] = win::kUzpEndOfList;
        const int listing = win::Wiz_SingleEntryUnzip(0, nullptr, 0, nullptr, &options, &callbacks);
        if (listing != win::UZ_OK) return listing;
        options.ListOnly = 0;
        return win::Wiz_SingleEntryUnzip(entry < 0 ? 0 : 1, &include, 0, nullptr, &options, &callbacks);
    }
    std::vector<std::string> written() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(prefix.host(kOut))) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string extracted(const std::string& name) const { return testsupport::readHost(prefix.host(kOut) / name); }

    testsupport::TestPrefix prefix;
};

// 300 repeated letters deflate far below the content size, so patching the declared size to 40
// still leaves more data to inflate than declared.
const std::string kManifest = "<RDF>" + std::string(300, 'm') + "</RDF>";

// Each package lies in one way; none writes a file, and the reason shows.
// Each is read both whole and, behind a large entry, from the file.
TEST_F(ZipReaderTest, PackagesThatLieAreRefusedAndWriteNothing) {
    using Patch = std::function<void(Layout&)>;
    // Each case crafts the package, patches one field of the last entry or the end record, and
    // expects a given result code, a reason in the printed text and no file.
    const struct Case {
        const char* label;
        Crafted entry;
        Patch patch;
        int result;
        const char* reason;
    } cases[] = {
        {"truncated end record", deflated("install.rdf", kManifest),
         [](Layout& l) { l.bytes.resize(l.bytes.size() - 4); }, win::UZ_ERR_NOT_ZIP, "not a zip archive"},
        {"directory past the end", deflated("install.rdf", kManifest),
         [](Layout& l) { put32(l.bytes, l.end + 16, static_cast<std::uint32_t>(l.bytes.size())); },
         win::UZ_ERR_NOT_ZIP, "central directory lies outside"},
        {"directory longer than the package", deflated("install.rdf", kManifest),
         [](Layout& l) { put32(l.bytes, l.end + 12, get32(l.bytes, l.end + 12) + 100); }, win::UZ_ERR_NOT_ZIP,
         "central directory lies outside"},
        {"more entries than the directory holds", deflated("install.rdf", kManifest),
         [](Layout& l) { put16(l.bytes, l.end + 8, 60000), put16(l.bytes, l.end + 10, 60000); },
         win::UZ_ERR_NOT_ZIP, "more entries than"},
        {"an entry running past the directory", deflated("install.rdf", kManifest),
         [](Layout& l) { put16(l.bytes, l.central + 30, 400); }, win::UZ_ERR_NOT_ZIP, "runs past its central"},
        {"local header offset past the end", deflated("install.rdf", kManifest),
         [](Layout& l) { put32(l.bytes, l.central + 42, 0x7fffff00); }, win::UZ_ERR_NOT_ZIP,
         "local header lies outside"},
        {"bad local signature", deflated("install.rdf", kManifest), [](Layout& l) { l.bytes[l.local + 3] = 9; },
         win::UZ_ERR_DAMAGED, "local header is missing"},
        {"local name differs", deflated("install.rdf", kManifest), [](Layout& l) { l.bytes[l.local + 30] = 'I'; },
         win::UZ_ERR_DAMAGED, "names another entry"},
        {"local method differs", deflated("install.rdf", kManifest), [](Layout& l) { put16(l.bytes, l.local + 8, 0); },
         win::UZ_ERR_DAMAGED, "another method"},
        {"local CRC differs", deflated("install.rdf", kManifest),
         [](Layout& l) { put32(l.bytes, l.local + 14, get32(l.bytes, l.local + 14) ^ 1); }, win::UZ_ERR_DAMAGED,
         "another size or CRC"},
        {"local size differs", deflated("install.rdf", kManifest),
         [](Layout& l) { put32(l.bytes, l.local + 22, get32(l.bytes, l.local + 22) + 1); }, win::UZ_ERR_DAMAGED,
         "another size or CRC"},
        {"local compressed size differs", deflated("install.rdf", kManifest),
         [](Layout& l) { put32(l.bytes, l.local + 18, get32(l.bytes, l.local + 18) - 1); }, win::UZ_ERR_DAMAGED,
         "another size or CRC"},
        {"CRC wrong in both headers", deflated("install.rdf", kManifest),
         [](Layout& l) {
             // Both CRC fields are changed alike, so the headers agree with each other, and only
             // the comparison with the inflated data can reject the entry.
             put32(l.bytes, l.local + 14, get32(l.bytes, l.local + 14) ^ 1);
             put32(l.bytes, l.central + 16, get32(l.bytes, l.central + 16) ^ 1);
         },
         win::UZ_ERR_DAMAGED, "size or CRC does not match"},
        {"stored with two sizes", stored("install.rdf", kManifest),
         [](Layout& l) {
             // For a stored entry the compressed size stays the full length while both size fields
             // say one less, so the two sizes of a stored entry differ.
             put32(l.bytes, l.local + 22, static_cast<std::uint32_t>(kManifest.size() - 1));
             put32(l.bytes, l.central + 24, static_cast<std::uint32_t>(kManifest.size() - 1));
         },
         win::UZ_ERR_DAMAGED, "two different sizes"},
        {"inflating beyond the declared size", deflated("install.rdf", kManifest),
         [](Layout& l) { put32(l.bytes, l.local + 22, 40), put32(l.bytes, l.central + 24, 40); }, win::UZ_ERR_DAMAGED,
         "more data than its declared size"},
        {"deflate stream cut short", deflated("install.rdf", kManifest),
         [](Layout& l) {
             // Both compressed sizes are 4 bytes short, which cuts off the end of the deflate
             // stream.
             const std::uint32_t shorter = get32(l.bytes, l.local + 18) - 4;
             put32(l.bytes, l.local + 18, shorter), put32(l.bytes, l.central + 20, shorter);
         },
         win::UZ_ERR_DAMAGED, "ends early"},
        {"not a deflate stream", crafted("install.rdf", std::string(40, '\xff'), 0, 40, 8), [](Layout&) {},
         win::UZ_ERR_DAMAGED, "not a deflate stream"},
        {"data running into the directory", deflated("install.rdf", kManifest),
         [](Layout& l) {
             // Both compressed sizes are 20 bytes too long, which carries the data into the
             // central directory that follows.
             const std::uint32_t longer = get32(l.bytes, l.local + 18) + 20;
             put32(l.bytes, l.local + 18, longer), put32(l.bytes, l.central + 20, longer);
         },
         win::UZ_ERR_DAMAGED, "data runs past"},
        {"another method", deflated("install.rdf", kManifest),
         [](Layout& l) { put16(l.bytes, l.local + 8, 12), put16(l.bytes, l.central + 10, 12); }, win::UZ_WARN_SKIPPED,
         "method this library does not read (BZip2)"},
        {"AES encryption", deflated("install.rdf", kManifest),
         [](Layout& l) {
             // Flag bit 0 with method 99 in both headers, the combination this case labels as AES.
             put16(l.bytes, l.local + 6, 1), put16(l.bytes, l.central + 8, 1);
             put16(l.bytes, l.local + 8, 99), put16(l.bytes, l.central + 10, 99);
         },
         win::UZ_WARN_SKIPPED, "encrypted with a method"},
        {"strong encryption", deflated("install.rdf", kManifest),
         [](Layout& l) { put16(l.bytes, l.local + 6, 0x41), put16(l.bytes, l.central + 8, 0x41); },
         win::UZ_WARN_SKIPPED, "encrypted with a method"},
    };
    // Every case runs on the package read whole and then, behind the padding, read from the file,
    // with the same expected code and reason.
    for (const bool large : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (large ? ", read from the file" : ", read whole"));
            SetUp();
            const std::vector<Crafted> entries = entriesOf(c.entry, large);
            Layout l = craft(entries);
            c.patch(l);
            write(l.bytes);
            EXPECT_EQ(listAndExtract(static_cast<win::LONG>(entries.size() - 1)), c.result);
            EXPECT_NE(g_printed.find(c.reason), std::string::npos) << g_printed;
            EXPECT_TRUE(written().empty());
        }
    }
}

// Packages the format allows in more than one shape are read alike, whole
// and from the file.
TEST_F(ZipReaderTest, ReadsEveryShapeOfAGoodPackage) {
    // Flag bit 3 with a descriptor made of its signature, the CRC, the compressed size and the
    // size, written after the data, while craft zeroes the local copies.
    Crafted described = deflated("install.rdf", kManifest);
    described.flags = 8;
    described.descriptor = "PK\7\x08";
    add32(described.descriptor, described.crc);
    add32(described.descriptor, static_cast<std::uint32_t>(described.data.size()));
    add32(described.descriptor, static_cast<std::uint32_t>(described.size));
    const struct Case {
        const char* label;
        Crafted entry;
        bool zip64;
        std::string comment;
        std::string content;
    } cases[] = {
        {"deflated", deflated("install.rdf", kManifest), false, "", kManifest},
        {"stored", stored("install.rdf", kManifest), false, "", kManifest},
        {"empty", stored("install.rdf", ""), false, "", ""},
        {"zip64 records and extra fields", deflated("install.rdf", kManifest), true, "", kManifest},
        {"sizes in a data descriptor", described, false, "", kManifest},
        {"a comment holding an end signature", deflated("install.rdf", kManifest), false, "note PK\5\6 end",
         kManifest},
    };
    for (const bool large : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (large ? ", read from the file" : ", read whole"));
            SetUp();
            const std::vector<Crafted> entries = entriesOf(c.entry, large);
            write(craft(entries, c.zip64, c.comment).bytes);
            EXPECT_EQ(listAndExtract(static_cast<win::LONG>(entries.size() - 1)), win::UZ_OK) << g_printed;
            // One listed row for each entry, the padding included.
            EXPECT_EQ(g_rows.size(), entries.size());
            EXPECT_EQ(written(), std::vector<std::string>{"install.rdf"});
            EXPECT_EQ(extracted("install.rdf"), c.content);
        }
    }
}

// Flag 0x800 marks a name as UTF-8. An unmarked name that is valid UTF-8 is also read as UTF-8,
// and any other name is read as code page 437. The written file carries the same name as the
// listing.
TEST_F(ZipReaderTest, NamesAreUtf8OrFromCodePage437) {
    const struct Case {
        const char* label;
        std::string stored;
        std::uint16_t flags;
        std::string name; // as listed and written
    } cases[] = {
        {"code page 437", "\x81" "ber\x8e\xe1.txt", 0, "überÄß.txt"},
        {"marked UTF-8", "Übersetzer.txt", 0x800, "Übersetzer.txt"},
        {"valid UTF-8, unmarked", "Übersetzer.txt", 0, "Übersetzer.txt"},
        {"ASCII", "plain.txt", 0, "plain.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        Crafted e = stored(c.stored, "x");
        e.flags = c.flags;
        write(craft({e}).bytes);
        EXPECT_EQ(listAndExtract(), win::UZ_OK) << g_printed;
        ASSERT_EQ(g_rows.size(), 1u);
        EXPECT_EQ(g_rows[0].name, c.name);
        EXPECT_EQ(written(), std::vector<std::string>{c.name});
    }
}

// The check byte is the CRC's high byte, or the time's when the sizes
// follow the data.
TEST_F(ZipReaderTest, TraditionalEncryptionTakesThePassword) {
    // Flag bit 3 with time 0xa7c3 makes encrypted() take the check byte from the time, 0xa7,
    // rather than from the CRC.
    Crafted described = deflated("install.rdf", kManifest);
    described.flags = 8;
    described.time = 0xa7c3;
    const struct Case {
        const char* label;
        Crafted entry;
        const char* password;
        int result;
    } cases[] = {
        {"right password", encrypted(deflated("install.rdf", kManifest), "s3cret"), "s3cret", win::UZ_OK},
        {"right password, stored", encrypted(stored("install.rdf", kManifest), "s3cret"), "s3cret", win::UZ_OK},
        {"right password, checked by the time", encrypted(described, "s3cret"), "s3cret", win::UZ_OK},
        {"wrong password", encrypted(deflated("install.rdf", kManifest), "s3cret"), "secret", win::UZ_WARN_SKIPPED},
        {"wrong password, checked by the time", encrypted(described, "s3cret"), "x", win::UZ_WARN_SKIPPED},
        {"no password", encrypted(deflated("install.rdf", kManifest), "s3cret"), nullptr, win::UZ_WARN_SKIPPED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        // Set before listing so that givePassword answers during the extraction. A null value
        // makes the callback decline.
        g_password = c.password;
        write(craft({c.entry}).bytes);
        EXPECT_EQ(listAndExtract(), c.result) << g_printed;
        ASSERT_EQ(g_rows.size(), 1u);
        EXPECT_TRUE(g_rows[0].encrypted);
        if (c.result == win::UZ_OK) {
            EXPECT_EQ(written(), std::vector<std::string>{"install.rdf"});
            EXPECT_EQ(extracted("install.rdf"), kManifest);
        } else {
            EXPECT_TRUE(written().empty());
            // The printed reason tells a wrong password apart from none given.
            EXPECT_NE(g_printed.find(c.password ? "wrong password" : "no password"), std::string::npos) << g_printed;
        }
    }
}

// The listing gives the DOS fields as they stand, whatever the zone.
TEST_F(ZipReaderTest, ListsTheDosDateAndTime) {
    // Date bits are year minus 1980 shifted left by 9, then month shifted left by 5, then day: 39,
    // 3 and 31 give 31 March 2019. Time bits are hour shifted left by 11, minute shifted left by
    // 5, then seconds halved: 2:30 is listed, and the seconds are not.
    Crafted e = stored("install.rdf", "x");
    e.date = static_cast<std::uint16_t>((2019 - 1980) << 9 | 3 << 5 | 31);
    e.time = static_cast<std::uint16_t>(2 << 11 | 30 << 5 | 7);
    Crafted unset = stored("zero.txt", "y");
    // Zero date and time list as month 0, day 0, year 1980 and 00:00, the fields as they stand
    // with no correction.
    unset.date = unset.time = 0;
    write(craft({e, unset}).bytes);
    ASSERT_EQ(listAndExtract(), win::UZ_OK) << g_printed;
    ASSERT_EQ(g_rows.size(), 2u);
    const Row& r = g_rows[0];
    EXPECT_EQ(std::vector<unsigned>({r.month, r.day, r.year, r.hour, r.minute}),
              std::vector<unsigned>({3, 31, 2019, 2, 30}));
    const Row& z = g_rows[1];
    EXPECT_EQ(std::vector<unsigned>({z.month, z.day, z.year, z.hour, z.minute}),
              std::vector<unsigned>({0, 0, 1980, 0, 0}));
    EXPECT_EQ(g_rows[0].method, "Stored");
}

} // namespace

// The reader itself skips what it cannot read, whoever asks: an entry of
// another method is never taken for a deflate stream, nor one encrypted
// with AES for traditional encryption.
TEST(ZipReaderEntries, AnUnreadableEntryIsSkippedByTheReaderItself) {
    // Bypasses Wiz_SingleEntryUnzip: the package is opened from memory and its only entry is read
    // with a password. The reader must return UZ_WARN_SKIPPED with the exact reason and never call
    // the data callback.
    const struct {
        const char* label;
        std::uint16_t flags, method;
        const char* reason;
    } cases[] = {
        {"BZip2", 0, 12, "compressed with a method this library does not read (BZip2)"},
        {"AES", 1, 99, "encrypted with a method this library does not read"},
        {"strong encryption", 0x41, 8, "encrypted with a method this library does not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Layout l = craft({deflated("install.rdf", kManifest)});
        put16(l.bytes, l.local + 6, c.flags), put16(l.bytes, l.central + 8, c.flags);
        put16(l.bytes, l.local + 8, c.method), put16(l.bytes, l.central + 10, c.method);
        // The buffer is moved into PackageBytes, which takes ownership of it. why receives the
        // reason for a failed open and, later, the read's reason.
        auto whole = std::make_unique<unsigned char[]>(l.bytes.size());
        std::copy(l.bytes.begin(), l.bytes.end(), whole.get());
        std::string why;
        const auto package = winsys::unzip::Package::open(
            winsys::unzip::PackageBytes(std::move(whole), l.bytes.size()), why);
        ASSERT_TRUE(package) << why;
        bool given = false;
        const int result = package->read(package->entries().front(), "secret",
                                         [&](const unsigned char*, std::size_t) { given = true; return 0; }, why);
        EXPECT_EQ(result, win::UZ_WARN_SKIPPED);
        EXPECT_EQ(why, c.reason);
        EXPECT_FALSE(given);
    }
}
