#pragma once
// The bytes of a registry value, kept compactly. Data of even size whose
// every second byte is zero (UTF-16LE text whose units are all below 256,
// which is nearly all text, and most small numbers) keep only the other
// bytes, one a unit, and are widened when read. Up to kInline kept bytes
// (a dword, text of up to 23 such units) live in the object itself, which
// then needs no allocation of its own; longer data live on the heap, and
// the object holds their address and count in the same room. Whatever the
// form, the bytes read back are exactly the bytes that were set.

#include <cstddef>
#include <cstdint>
#include <cstring>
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
    ~ValueData() { release(); }

    void assign(const win::BYTE* bytes, std::size_t size);
    // Takes `count` kept bytes that were made elsewhere (a hive's string
    // line, decoded straight into them); `narrow` says each stands for a
    // UTF-16 unit, that is, for itself followed by a zero byte.
    static ValueData adopt(std::unique_ptr<win::BYTE[]> kept, std::size_t count, bool narrow);
    // The same for bytes that the caller keeps: copied.
    static ValueData copyKept(const win::BYTE* kept, std::size_t count, bool narrow);

    // In bytes as the registry calls give them.
    std::size_t size() const { return narrow() ? 2 * count() : count(); }
    bool empty() const { return count() == 0; }
    win::BYTE operator[](std::size_t i) const { return narrow() ? (i & 1 ? 0 : kept()[i / 2]) : kept()[i]; }
    // The UTF-16LE unit of bytes 2i and 2i + 1.
    char16_t unit(std::size_t i) const {
        return narrow() ? kept()[i] : static_cast<char16_t>(kept()[2 * i] | (kept()[2 * i + 1] << 8));
    }
    bool equals(const win::BYTE* bytes, std::size_t size) const;
    bool operator==(const ValueData& other) const;
    // The bytes, widened where they are kept narrow.
    void copyTo(std::vector<win::BYTE>& out) const;
    std::vector<win::BYTE> bytes() const;

private:
    static constexpr std::size_t kInline = 24;
    static constexpr std::uint32_t kNarrow = 1u << 31;
    static constexpr std::uint32_t kHeld = 1u << 30; // on the heap; else the low bits count the inline bytes

    bool narrow() const { return (tag_ & kNarrow) != 0; }
    bool held() const { return (tag_ & kHeld) != 0; }
    // Heap data keep their address and count at the start of room_.
    struct HeldData {
        win::BYTE* bytes;
        std::uint64_t count;
    };
    static_assert(sizeof(HeldData) <= kInline);
    HeldData heldData() const {
        HeldData h;
        std::memcpy(&h, room_, sizeof h);
        return h;
    }
    std::size_t count() const { return held() ? static_cast<std::size_t>(heldData().count) : tag_ & ~kNarrow; }
    const win::BYTE* kept() const { return held() ? heldData().bytes : room_; }
    void hold(win::BYTE* bytes, std::size_t count, bool narrow);
    void release();

    alignas(4) win::BYTE room_[kInline] = {};
    std::uint32_t tag_ = 0;
};

} // namespace winsys::reg
