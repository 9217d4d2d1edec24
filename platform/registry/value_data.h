#pragma once
// The bytes of a registry value, kept compactly. Data of even size whose
// every second byte is zero (UTF-16LE text whose units are all below 256,
// which is nearly all text, and most small numbers) keep only the other
// bytes, one a unit, and are widened when read; a few kept bytes live in
// the object itself. Whatever the form, the bytes read back are exactly
// the bytes that were set.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/core/wintypes.h"

namespace winsys::reg {

class ValueData {
public:
    ValueData() = default;
    ValueData(const win::BYTE* bytes, std::size_t size) { assign(bytes, size); }
    ValueData(std::initializer_list<win::BYTE> bytes) { assign(bytes.begin(), bytes.size()); }
    ValueData(const ValueData& other) { *this = other; }
    ValueData& operator=(const ValueData& other);
    ValueData(ValueData&& other) noexcept { *this = std::move(other); }
    ValueData& operator=(ValueData&& other) noexcept;
    ~ValueData() = default;

    void assign(const win::BYTE* bytes, std::size_t size);
    // Takes `count` kept bytes that were made elsewhere (a hive's string
    // line, decoded straight into them); `narrow` says each stands for a
    // UTF-16 unit, that is, for itself followed by a zero byte.
    static ValueData adopt(std::unique_ptr<win::BYTE[]> kept, std::size_t count, bool narrow);

    // In bytes as the registry calls give them.
    std::size_t size() const { return narrow_ ? 2 * count_ : count_; }
    bool empty() const { return count_ == 0; }
    win::BYTE operator[](std::size_t i) const { return narrow_ ? (i & 1 ? 0 : kept()[i / 2]) : kept()[i]; }
    // The UTF-16LE unit of bytes 2i and 2i + 1.
    char16_t unit(std::size_t i) const {
        return narrow_ ? kept()[i] : static_cast<char16_t>(kept()[2 * i] | (kept()[2 * i + 1] << 8));
    }
    bool equals(const win::BYTE* bytes, std::size_t size) const;
    bool operator==(const ValueData& other) const;
    // The bytes, widened where they are kept narrow.
    void copyTo(std::vector<win::BYTE>& out) const;
    std::vector<win::BYTE> bytes() const;

private:
    static constexpr std::size_t kInline = 7;
    const win::BYTE* kept() const { return big_ ? big_.get() : small_; }

    std::size_t count_ = 0; // kept bytes
    std::unique_ptr<win::BYTE[]> big_;
    win::BYTE small_[kInline] = {};
    bool narrow_ = false;
};

} // namespace winsys::reg
