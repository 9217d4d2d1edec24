#pragma once
// The zip reader under the unzip library: the end records, the central
// directory, and each chosen entry's local header and data, every offset
// and length checked against the package before use.
//
// A package is read strictly: an end record that does not fit, a central
// directory outside the package or one whose entries run past it, or an
// entry whose local header lies outside it refuses the opening; an entry
// whose local header disagrees with the directory, or whose data is not
// what the directory declares, is damaged. Stored and deflated entries are
// read, with traditional encryption; zip64 sizes and offsets are taken from
// their records. Opening and listing cost time linear in the directory's
// size.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/hostfile.h"

namespace winsys::unzip {

// A package's bytes by offset: held whole in memory, or read from the file
// just where asked.
class PackageBytes {
public:
    PackageBytes(std::unique_ptr<unsigned char[]> whole, std::uint64_t size)
        : whole_(std::move(whole)), size_(size) {}
    PackageBytes(UniqueFd file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

    std::uint64_t size() const { return size_; }
    // The `length` bytes at `offset`: a view into the bytes held, or into
    // `buffer` after a read. Nothing when they are not all in the package
    // or cannot be read.
    std::optional<std::span<const unsigned char>> at(std::uint64_t offset, std::uint64_t length,
                                                     std::vector<unsigned char>& buffer) const;

private:
    std::unique_ptr<unsigned char[]> whole_;
    UniqueFd file_;
    std::uint64_t size_ = 0;
};

// Compression methods by their numbers in the format.
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;
// The method number of entries encrypted with AES.
inline constexpr std::uint16_t kAesEncrypted = 99;

// One entry as the central directory declares it.
struct Entry {
    std::string name;    // UTF-8: as stored, or from code page 437 when it is neither marked nor valid UTF-8
    std::string rawName; // the bytes stored
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t localOffset = 0;
    std::uint32_t crc = 0;
    std::uint32_t externalAttributes = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint8_t madeOn = 0; // the packer's system: the high byte of "version made by"

    bool encrypted() const { return (flags & 0x0001) || method == kAesEncrypted; }
    // Encrypted otherwise than traditionally: strong encryption or AES.
    bool strongEncryption() const { return (flags & 0x0040) || method == kAesEncrypted; }
    // A link, device or pipe written by a Unix packer.
    bool special() const;
};

// The name of a compression method, as a listing shows it.
const char* methodName(std::uint16_t method);

// Why the entry's data cannot be read here: a method or an encryption this
// reader does not read. Nothing when it can be read.
std::optional<std::string> unreadable(const Entry& entry);

// Receives an entry's bytes in pieces, in order; returns 0 or a result code
// of the unzip library, which ends the reading.
using EntrySink = std::function<int(const unsigned char* data, std::size_t length)>;

class Package {
public:
    // Reads the end records and the central directory. Nothing, with the
    // reason in `why`, when the bytes are not a zip package this reader
    // accepts.
    static std::optional<Package> open(PackageBytes bytes, std::string& why);

    const std::vector<Entry>& entries() const { return entries_; }
    std::uint16_t commentLength() const { return commentLength_; }

    // Passes the entry's data, decrypted with `password` when the entry is
    // traditionally encrypted and inflated when deflated, to `sink`: at most
    // one byte beyond its declared size, and only after its local header
    // agrees with the directory. 0 when it was whole and its size and CRC
    // match; else a result code, with the reason in `why` unless the sink
    // gave the code. An entry that is unreadable() is skipped
    // (UZ_WARN_SKIPPED) with that reason.
    int read(const Entry& entry, const std::string& password, const EntrySink& sink, std::string& why) const;

private:
    Package(PackageBytes bytes) : bytes_(std::move(bytes)) {}

    PackageBytes bytes_;
    std::vector<Entry> entries_;
    std::uint64_t dataEnd_ = 0; // where the central directory starts: entries' data lies before it
    std::uint16_t commentLength_ = 0;
};

} // namespace winsys::unzip
