/*
 * Reads a zip package through PackageBytes and streams one entry's decoded bytes to a sink.
 * Package::open finds the end records with readEndRecords, reads the whole central directory in
 * one piece and builds an Entry for each header, taking saturated fields from the zip64 extra data
 * through readZip64 and converting names from code page 437 when they are neither marked nor valid
 * UTF-8. Package::read then checks the entry's local header against that Entry, removes
 * traditional encryption with TraditionalCipher, copies or inflates the data in pieces of at most
 * kChunk bytes, and checks size and CRC at the end. Every byte read in this file goes through
 * PackageBytes::at, and failures return a UzpResult code with a reason in why.
 */
#include "platform/unzip/zip_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/core/bytes.h"
#include "platform/unzip/unzip.h"
#include "platform/xml/encoding.h"

namespace winsys::unzip {

namespace {

using namespace winsys::bytes;

constexpr std::uint64_t kEndRecordSize = 22;
constexpr std::uint64_t kLongestComment = 0xffff;
constexpr std::uint64_t kLocatorSize = 20;
constexpr std::uint64_t kZip64EndRecordSize = 56;
constexpr std::uint64_t kCentralHeaderSize = 46;
constexpr std::uint64_t kLocalHeaderSize = 30;
constexpr std::uint64_t kEncryptionHeaderSize = 12;
// Value a 32-bit header field holds when the real value is in the zip64 extra data; kTooLargeFor16
// plays the same role for the 16-bit disk number.
constexpr std::uint32_t kTooLargeFor32 = 0xffffffff;
constexpr std::uint16_t kTooLargeFor16 = 0xffff;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint8_t kMadeOnUnix = 3;
// Largest piece read from the package at once, and the largest inflate output buffer.
constexpr std::size_t kChunk = 64 * 1024;

// Reads four bytes at p; each caller first checks that a whole record lies there.
bool hasSignature(const unsigned char* p, unsigned char third, unsigned char fourth) {
    return p[0] == 'P' && p[1] == 'K' && p[2] == third && p[3] == fourth;
}

// The upper half of code page 437, the zip format's text before UTF-8.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Bytes below 0x80 are copied unchanged; each higher byte is looked up in kCp437High and written
// as two or three UTF-8 bytes, so three bytes per input byte is the worst case the reserve covers.
std::string fromCp437(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            utf8.push_back(ch);
            continue;
        }
        const char16_t u = kCp437High[c - 0x80];
        // Example: 0x00E9 is below 0x800, so it gives 0xC0|3 = 0xC3 here and then 0x80|0x29 = 0xA9
        // from the shared last byte.
        if (u < 0x800) {
            utf8.push_back(static_cast<char>(0xC0 | u >> 6));
        } else {
            utf8.push_back(static_cast<char>(0xE0 | u >> 12));
            utf8.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
        }
        utf8.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
    return utf8;
}

// The fields a zip64 extra field holds: those whose header field is at its
// largest, in this order, each present only then.
struct Zip64Fields {
    std::uint64_t* size = nullptr;
    std::uint64_t* compressedSize = nullptr;
    std::uint64_t* localOffset = nullptr;
    // Four bytes wide although the header's disk field has two, because the zip64 record stores
    // the disk number in four bytes.
    std::uint32_t* disk = nullptr;
};

// Fills the wanted fields from the extra data's zip64 record; false when
// one is wanted and the record is missing or too short for it.
bool readZip64(std::span<const unsigned char> extra, const Zip64Fields& want) {
    // With no saturated field, no zip64 record is needed, so the extra data is not even parsed.
    if (!want.size && !want.compressedSize && !want.localOffset && !want.disk) return true;
    // The extra data is a run of blocks, each an id and a length followed by that many bytes; a
    // block whose length runs past the end fails the whole read.
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t id = u16(extra, at);
        const std::size_t length = u16(extra, at + 2);
        at += 4;
        if (length > extra.size() - at) return false;
        if (id != kZip64Extra) {
            at += length;
            continue;
        }
        const std::span<const unsigned char> record = extra.subspan(at, length);
        std::size_t next = 0;
        // Only wanted fields take space in the record, in this fixed order, so next moves on just
        // for them: with only compressedSize wanted, it is read at offset 0, not 8.
        for (std::uint64_t* field : {want.size, want.compressedSize, want.localOffset}) {
            if (!field) continue;
            if (!fits(record, next, 8)) return false;
            *field = u64(record, next);
            next += 8;
        }
        if (want.disk) {
            if (!fits(record, next, 4)) return false;
            *want.disk = u32(record, next);
        }
        // Only the first zip64 block is used.
        return true;
    }
    // Reached when a field is wanted but no zip64 block exists.
    return false;
}

// The key stream of the format's traditional encryption.
class TraditionalCipher {
public:
    // The keys start from fixed values and are advanced by each password byte in turn.
    explicit TraditionalCipher(std::string_view password) {
        for (const char c : password) update(static_cast<unsigned char>(c));
    }
    // Decrypts in place. Each mask byte comes from k2_, and the keys then advance with the
    // decrypted byte, so bytes must come in stream order and a cipher cannot be rewound.
    void decrypt(unsigned char* data, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint32_t t = (k2_ & 0xffff) | 2;
            data[i] ^= static_cast<unsigned char>((t * (t ^ 1)) >> 8);
            update(data[i]);
        }
    }

private:
    // One byte of the CRC-32 update, using zlib's table.
    static std::uint32_t crcStep(std::uint32_t crc, unsigned char byte) {
        static const z_crc_t* const table = get_crc_table();
        return static_cast<std::uint32_t>(table[(crc ^ byte) & 0xff]) ^ (crc >> 8);
    }
    // The keys always advance with plaintext, both while taking the password and while decrypting.
    void update(unsigned char plain) {
        k0_ = crcStep(k0_, plain);
        k1_ = (k1_ + (k0_ & 0xff)) * 134775813u + 1;
        k2_ = crcStep(k2_, static_cast<unsigned char>(k1_ >> 24));
    }

    std::uint32_t k0_ = 0x12345678, k1_ = 0x23456789, k2_ = 0x34567890;
};

// Values from the end record, replaced by the zip64 end record's when a locator precedes it.
struct EndRecords {
    std::uint64_t entries = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0;
    std::uint64_t directoryEnd = 0; // where the records after the directory start
    std::uint16_t commentLength = 0;
};

// Finds the end record in the package's last bytes, and the zip64 end
// record when a locator precedes it.
std::optional<EndRecords> readEndRecords(const PackageBytes& bytes, std::string& why) {
    const std::uint64_t size = bytes.size();
    why = "not a zip archive";
    if (size < kEndRecordSize) return std::nullopt;
    // The end record is 22 bytes followed by a comment of at most 65535 bytes, so only that tail
    // is read.
    const std::uint64_t tailLength = std::min(size, kEndRecordSize + kLongestComment);
    std::vector<unsigned char> buffer;
    const auto tail = bytes.at(size - tailLength, tailLength, buffer);
    if (!tail) {
        why = "its end cannot be read";
        return std::nullopt;
    }
    const unsigned char* t = tail->data();
    // Scans backwards so the record nearest the end wins. A candidate counts only if its comment
    // fits the bytes after it: in a 100-byte tail, a record at 78 must declare a comment of length
    // 0.
    std::uint64_t at = tailLength - kEndRecordSize;
    for (;; --at) {
        if (hasSignature(t + at, 5, 6) && u16(*tail, at + 20) <= tailLength - kEndRecordSize - at) break;
        // Tested before the decrement because at is unsigned and would wrap below zero.
        if (at == 0) return std::nullopt;
    }
    const std::span<const unsigned char> e = tail->subspan(at);
    const std::uint64_t endAt = size - tailLength + at;
    EndRecords r;
    r.commentLength = u16(e, 20);
    std::uint32_t disk = u16(e, 4), directoryDisk = u16(e, 6);
    std::uint64_t entriesHere = u16(e, 8);
    r.entries = u16(e, 10);
    r.directorySize = u32(e, 12);
    r.directoryOffset = u32(e, 16);
    r.directoryEnd = endAt;

    std::vector<unsigned char> locatorBuffer, recordBuffer;
    // A zip64 locator, when present, takes the 20 bytes just before the end record.
    const auto locator = endAt >= kLocatorSize ? bytes.at(endAt - kLocatorSize, kLocatorSize, locatorBuffer)
                                                : std::nullopt;
    if (locator && hasSignature(locator->data(), 6, 7)) {
        // The locator gives the absolute offset of the zip64 end record, which must lie wholly
        // before the locator.
        const std::uint64_t recordAt = u64(*locator, 8);
        const auto record = fits(endAt - kLocatorSize, recordAt, kZip64EndRecordSize)
                                ? bytes.at(recordAt, kZip64EndRecordSize, recordBuffer)
                                : std::nullopt;
        // Once a locator is found, a missing zip64 record fails the package rather than falling
        // back to the 32-bit values.
        if (!record || !hasSignature(record->data(), 6, 6)) {
            why = "its zip64 end record is missing";
            return std::nullopt;
        }
        const std::span<const unsigned char> z = *record;
        disk = u32(z, 16);
        directoryDisk = u32(z, 20);
        entriesHere = u64(z, 24);
        r.entries = u64(z, 32);
        r.directorySize = u64(z, 40);
        r.directoryOffset = u64(z, 48);
        r.directoryEnd = recordAt;
    }
    // Only single-disk packages are read: both disk numbers zero, and this disk holding every
    // entry.
    if (disk != 0 || directoryDisk != 0 || entriesHere != r.entries) {
        why = "it spans several disks";
        return std::nullopt;
    }
    // The directory must end at or before the end records that follow it.
    if (!fits(r.directoryEnd, r.directoryOffset, r.directorySize)) {
        why = "its central directory lies outside the package";
        return std::nullopt;
    }
    // Each central header takes at least 46 bytes, so a 460-byte directory can hold at most 10
    // entries; this also bounds the reserve in Package::open.
    if (r.entries > r.directorySize / kCentralHeaderSize) {
        why = "it declares more entries than its central directory holds";
        return std::nullopt;
    }
    return r;
}

} // namespace

// Bounds are checked first. With the whole package in memory the result points into it and buffer
// is left alone; otherwise the bytes are read into buffer, so the result is valid only until
// buffer changes.
std::optional<std::span<const unsigned char>> PackageBytes::at(std::uint64_t offset, std::uint64_t length,
                                                                std::vector<unsigned char>& buffer) const {
    if (!fits(size_, offset, length)) return std::nullopt;
    if (whole_) return std::span<const unsigned char>(whole_.get() + offset, length);
    buffer.resize(length);
    for (std::uint64_t got = 0; got < length;) {
        const ssize_t r = ::pread(file_.get(), buffer.data() + got, length - got, static_cast<off_t>(offset + got));
        // An interrupted read is retried from the same position.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt; // an error, or the file shrank
        got += static_cast<std::uint64_t>(r);
    }
    return std::span<const unsigned char>(buffer.data(), length);
}

// Only entries made on Unix carry a file type, in the upper 16 bits of the external attributes. No
// type, or a regular file, is not special; links, folders and devices are.
bool Entry::special() const {
    if (madeOn != kMadeOnUnix) return false;
    const auto type = static_cast<mode_t>(externalAttributes >> 16) & S_IFMT;
    return type != 0 && type != S_IFREG;
}

// The directory is parsed in full before returning, so any malformed header fails the whole
// package and later reads need no further directory access.
std::optional<Package> Package::open(PackageBytes bytes, std::string& why) {
    const auto end = readEndRecords(bytes, why);
    if (!end) return std::nullopt;
    std::vector<unsigned char> buffer;
    const auto directory = bytes.at(end->directoryOffset, end->directorySize, buffer);
    if (!directory) {
        why = "its central directory cannot be read";
        return std::nullopt;
    }
    Package package(std::move(bytes));
    package.commentLength_ = end->commentLength;
    package.dataEnd_ = end->directoryOffset;
    package.entries_.reserve(end->entries);

    const std::span<const unsigned char> d = *directory;
    std::uint64_t at = 0;
    for (std::uint64_t n = 0; n < end->entries; ++n) {
        // Headers are consecutive: each must start where the previous one's name, extra data and
        // comment end.
        if (!fits(d.size(), at, kCentralHeaderSize) || !hasSignature(&d[at], 1, 2)) {
            why = "an entry of its central directory is not where the directory says";
            return std::nullopt;
        }
        const std::span<const unsigned char> h = d.subspan(at);
        const std::uint16_t nameLength = u16(h, 28), extraLength = u16(h, 30), commentLength = u16(h, 32);
        if (!fits(d.size(), at + kCentralHeaderSize, std::uint64_t{nameLength} + extraLength + commentLength)) {
            why = "an entry runs past its central directory";
            return std::nullopt;
        }
        Entry e;
        e.madeOn = h[5];
        e.flags = u16(h, 8);
        e.method = u16(h, 10);
        e.dosTime = u16(h, 12);
        e.dosDate = u16(h, 14);
        e.crc = u32(h, 16);
        e.compressedSize = u32(h, 20);
        e.size = u32(h, 24);
        std::uint32_t disk = u16(h, 34);
        e.externalAttributes = u32(h, 38);
        e.localOffset = u32(h, 42);
        const auto* name = reinterpret_cast<const char*>(h.data() + kCentralHeaderSize);
        e.rawName.assign(name, nameLength);
        // Only fields whose 32-bit or 16-bit value is saturated are looked up in the zip64 record.
        const Zip64Fields zip64{e.size == kTooLargeFor32 ? &e.size : nullptr,
                                e.compressedSize == kTooLargeFor32 ? &e.compressedSize : nullptr,
                                e.localOffset == kTooLargeFor32 ? &e.localOffset : nullptr,
                                disk == kTooLargeFor16 ? &disk : nullptr};
        if (!readZip64(d.subspan(at + kCentralHeaderSize + nameLength, extraLength), zip64)) {
            why = "an entry's zip64 sizes are missing";
            return std::nullopt;
        }
        if (disk != 0) {
            why = "it spans several disks";
            return std::nullopt;
        }
        // Only the local header's fixed part is checked here; Package::read checks the rest.
        if (!fits(package.dataEnd_, e.localOffset, kLocalHeaderSize)) {
            why = "an entry's local header lies outside the package";
            return std::nullopt;
        }
        // rawName keeps the stored bytes, which Package::read compares with the local header; name
        // is the UTF-8 text used for listing.
        if ((e.flags & kFlagUtf8) || xml::invalidUtf8At(e.rawName) == std::string_view::npos) e.name = e.rawName;
        else e.name = fromCp437(e.rawName);
        package.entries_.push_back(std::move(e));
        at += kCentralHeaderSize + nameLength + extraLength + commentLength;
    }
    return package;
}

// Names for the listing; only Stored and Deflated are read, and the others are just named.
const char* methodName(std::uint16_t method) {
    switch (method) {
    case kStored: return "Stored";
    case kDeflated: return "Deflated";
    case 9: return "Deflate64";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 95: return "XZ";
    default: return "Unknown";
    }
}

// Strong encryption is tested before the method, so such an entry is reported as encrypted
// whatever its method.
std::optional<std::string> unreadable(const Entry& e) {
    if (e.strongEncryption()) return "encrypted with a method this library does not read";
    if (e.method != kStored && e.method != kDeflated)
        return std::string("compressed with a method this library does not read (") + methodName(e.method) + ")";
    return std::nullopt;
}

// Passes the entry's bytes to sink in pieces. A non-zero result from sink stops the read and is
// returned unchanged. UZ_OK comes only after every byte has passed and size and CRC match, so on
// any other result a caller must discard what the sink received.
int Package::read(const Entry& e, const std::string& password, const EntrySink& sink, std::string& why) const {
    if (auto reason = unreadable(e)) {
        why = std::move(*reason);
        return win::UZ_WARN_SKIPPED;
    }
    std::vector<unsigned char> headerBuffer;
    const auto header = bytes_.at(e.localOffset, kLocalHeaderSize, headerBuffer);
    if (!header || !hasSignature(header->data(), 3, 4)) {
        why = "its local header is missing";
        return win::UZ_ERR_DAMAGED;
    }
    const std::span<const unsigned char> h = *header;
    // The local name and extra lengths can differ from the central ones, so the data offset is
    // computed from the local values.
    const std::uint16_t nameLength = u16(h, 26), extraLength = u16(h, 28);
    std::vector<unsigned char> namesBuffer;
    const auto names = bytes_.at(e.localOffset + kLocalHeaderSize, std::uint64_t{nameLength} + extraLength, namesBuffer);
    if (!names) {
        why = "its local header runs past the package";
        return win::UZ_ERR_DAMAGED;
    }
    // Compared with the stored bytes, not with the converted name.
    if (std::string_view(reinterpret_cast<const char*>(names->data()), nameLength) != e.rawName) {
        why = "its local header names another entry";
        return win::UZ_ERR_DAMAGED;
    }
    if (u16(h, 8) != e.method) {
        why = "its local header gives another method";
        return win::UZ_ERR_DAMAGED;
    }
    // With a data descriptor the local CRC and sizes are not checked.
    if (!(e.flags & kFlagDataDescriptor)) {
        std::uint64_t compressedSize = u32(h, 18), size = u32(h, 22);
        const Zip64Fields zip64{size == kTooLargeFor32 ? &size : nullptr,
                                compressedSize == kTooLargeFor32 ? &compressedSize : nullptr, nullptr, nullptr};
        // Only sizes are taken from the local zip64 block; the local header has no offset or disk
        // field to saturate.
        if (!readZip64(names->subspan(nameLength), zip64) || u32(h, 14) != e.crc || size != e.size ||
            compressedSize != e.compressedSize) {
            why = "its local header gives another size or CRC";
            return win::UZ_ERR_DAMAGED;
        }
    }
    std::uint64_t offset = e.localOffset + kLocalHeaderSize + nameLength + extraLength;
    // The data must end before the central directory.
    if (!fits(dataEnd_, offset, e.compressedSize)) {
        why = "its data runs past the package";
        return win::UZ_ERR_DAMAGED;
    }

    std::uint64_t left = e.compressedSize;
    std::optional<TraditionalCipher> cipher;
    std::vector<unsigned char> buffer;
    // The 12-byte encryption header comes before the data and counts within compressedSize.
    if (e.flags & kFlagEncrypted) {
        if (left < kEncryptionHeaderSize) {
            why = "its encryption header is missing";
            return win::UZ_ERR_DAMAGED;
        }
        const auto stored = bytes_.at(offset, kEncryptionHeaderSize, buffer);
        if (!stored) {
            why = "its data cannot be read";
            return win::UZ_ERR_DAMAGED;
        }
        // Copied so that decryption never writes into the package's own bytes.
        std::array<unsigned char, kEncryptionHeaderSize> encryptionHeader;
        std::copy(stored->begin(), stored->end(), encryptionHeader.begin());
        cipher.emplace(password);
        cipher->decrypt(encryptionHeader.data(), encryptionHeader.size());
        // The last decrypted header byte must equal the CRC's top byte, or the DOS time's top byte
        // when a data descriptor follows.
        const auto check = static_cast<unsigned char>((e.flags & kFlagDataDescriptor) ? e.dosTime >> 8 : e.crc >> 24);
        if (encryptionHeader.back() != check) {
            why = "wrong password";
            // A wrong password skips the entry instead of reporting damage.
            return win::UZ_WARN_SKIPPED;
        }
        offset += kEncryptionHeaderSize;
        left -= kEncryptionHeaderSize;
    }
    // After any encryption header, stored data must be exactly the declared size.
    if (e.method == kStored && left != e.size) {
        why = "stored with two different sizes";
        return win::UZ_ERR_DAMAGED;
    }

    // The entry's data in pieces, decrypted: a view into the package, or a
    // copy when it must be decrypted.
    std::vector<unsigned char> plain;
    // Each call advances offset and left. The span it returns is valid only until the next call,
    // because buffer and plain are reused.
    const auto nextPiece = [&]() -> std::optional<std::span<const unsigned char>> {
        const std::uint64_t length = std::min<std::uint64_t>(left, kChunk);
        auto piece = bytes_.at(offset, length, buffer);
        if (!piece) return std::nullopt;
        offset += length;
        left -= length;
        if (!cipher) return piece;
        plain.assign(piece->begin(), piece->end());
        cipher->decrypt(plain.data(), plain.size());
        return std::span<const unsigned char>(plain);
    };

    std::uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    // Takes what the entry gave; one byte beyond its declared size shows an
    // entry that lies about it.
    const auto take = [&](const unsigned char* data, std::size_t length) {
        // total grows before the test, so with a declared size of 100 the 101st byte fails before
        // it reaches the CRC or the sink.
        total += length;
        if (total > e.size) {
            why = "more data than its declared size";
            return static_cast<int>(win::UZ_ERR_DAMAGED);
        }
        crc = crc32(crc, data, static_cast<uInt>(length));
        return sink(data, length);
    };

    if (e.method == kStored) {
        while (left > 0) {
            const auto piece = nextPiece();
            if (!piece) {
                why = "its data cannot be read";
                return win::UZ_ERR_DAMAGED;
            }
            if (const int r = take(piece->data(), piece->size())) return r;
        }
    } else {
        // Negative window bits select raw deflate, with no zlib header or trailer.
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            why = "no memory to inflate it";
            return win::UZ_ERR_DAMAGED;
        }
        // inflateEnd runs on every return from here on.
        const std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&z, inflateEnd);
        // A manifest is a few kilobytes: no more room than the entry can fill.
        std::vector<unsigned char> out(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, e.size + 1)));
        for (int status = Z_OK; status != Z_STREAM_END;) {
            // New input is fetched only after zlib has used all of the previous piece, whose
            // memory the next fetch reuses.
            if (z.avail_in == 0 && left > 0) {
                const auto piece = nextPiece();
                if (!piece) {
                    why = "its data cannot be read";
                    return win::UZ_ERR_DAMAGED;
                }
                z.next_in = const_cast<Bytef*>(piece->data());
                z.avail_in = static_cast<uInt>(piece->size());
            }
            // Room is capped at one byte beyond what the entry may still produce, so an oversized
            // stream stops after one extra byte: with size 10 and total 10, room is 1.
            const std::uint64_t room = std::min<std::uint64_t>(out.size(), e.size + 1 - total);
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(room);
            status = inflate(&z, Z_NO_FLUSH);
            const std::size_t produced = room - z.avail_out;
            // Z_BUF_ERROR with output counts as progress. Without output it fails, and is reported
            // as a short stream once all input is used.
            if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && produced > 0)) {
                why = z.avail_in == 0 && left == 0 ? "its data ends early" : "its data is not a deflate stream";
                return win::UZ_ERR_DAMAGED;
            }
            if (produced > 0)
                if (const int r = take(out.data(), produced)) return r;
        }
    }
    // Catches data shorter than declared, and stored or inflated bytes whose CRC differs.
    if (total != e.size || crc != e.crc) {
        why = "size or CRC does not match";
        return win::UZ_ERR_DAMAGED;
    }
    return win::UZ_OK;
}

} // namespace winsys::unzip
