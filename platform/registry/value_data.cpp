/*
 * Implements how ValueData's bytes are stored and changed. `assign` picks the narrow form and
 * builds the new bytes before it frees the old ones. `hold` records heap bytes in `room_`, and
 * `release` frees them. Copies, moves, `adopt` and `copyKept` keep one tag layout: `kHeld` marks
 * heap data, and otherwise the low bits count the inline bytes. Comparisons and `copyTo` widen
 * narrow bytes as they read them.
 */
#include "platform/registry/value_data.h"

#include <cstring>

namespace winsys::reg {

namespace {

// Odd sizes are never narrow; {0x41,0,0x42,0} passes and {1,2} fails. Size 0 passes, so callers
// guard it.
bool everySecondByteZero(const win::BYTE* bytes, std::size_t size) {
    if (size % 2 != 0) return false;
    for (std::size_t i = 1; i < size; i += 2)
        if (bytes[i] != 0) return false;
    return true;
}

} // namespace

void ValueData::hold(win::BYTE* bytes, std::size_t count, bool narrow) {
    const HeldData h{bytes, count};
    // `room_` is a byte array, so the struct is copied in by memcpy and read back the same way by
    // `heldData`.
    std::memcpy(room_, &h, sizeof h);
    // For heap data the count lives in `HeldData`, not in the tag.
    tag_ = kHeld | (narrow ? kNarrow : 0);
}

void ValueData::release() {
    // Inline bytes need no freeing; clearing the tag leaves the object empty.
    if (held()) delete[] kept();
    tag_ = 0;
}

ValueData& ValueData::operator=(const ValueData& other) {
    if (this == &other) return *this;
    release();
    const std::size_t count = other.count();
    if (other.held()) {
        auto* bytes = new win::BYTE[count];
        std::memcpy(bytes, other.kept(), count);
        hold(bytes, count, other.narrow());
    } else {
        // The whole room is copied; the tag alone says how many bytes count and whether they are
        // narrow.
        std::memcpy(room_, other.room_, kInline);
        tag_ = other.tag_;
    }
    return *this;
}

ValueData& ValueData::operator=(ValueData&& other) noexcept {
    if (this == &other) return *this;
    release();
    std::memcpy(room_, other.room_, kInline);
    tag_ = other.tag_;
    // The heap pointer now belongs to this object; clearing `other`'s tag keeps its destructor
    // from freeing it and leaves it empty.
    other.tag_ = 0;
    return *this;
}

void ValueData::assign(const win::BYTE* bytes, std::size_t size) {
    // Filled before the old bytes go, in case `bytes` are among them.
    const bool narrow = size > 0 && everySecondByteZero(bytes, size);
    // For {'a',0,'b',0,'c',0}, size 6 gives count 3 and the kept bytes "abc".
    const std::size_t count = narrow ? size / 2 : size;
    // Count 24 still fits inline; 25 goes to the heap.
    std::unique_ptr<win::BYTE[]> big(count > kInline ? new win::BYTE[count] : nullptr);
    win::BYTE small[kInline];
    win::BYTE* to = big ? big.get() : small;
    if (narrow) {
        for (std::size_t i = 0; i < count; ++i) to[i] = bytes[2 * i];
    } else if (size > 0) {
        std::memcpy(to, bytes, size);
    }
    // Only now are the old bytes freed, since `bytes` may point into them.
    release();
    if (big) {
        hold(big.release(), count, narrow);
    } else {
        std::memcpy(room_, small, count);
        tag_ = static_cast<std::uint32_t>(count) | (narrow ? kNarrow : 0);
    }
}

ValueData ValueData::adopt(std::unique_ptr<win::BYTE[]> kept, std::size_t count, bool narrow) {
    // Small data are copied inline, and `kept` frees its buffer on return.
    if (count <= kInline) return copyKept(kept.get(), count, narrow);
    ValueData d;
    d.hold(kept.release(), count, narrow);
    return d;
}

ValueData ValueData::copyKept(const win::BYTE* kept, std::size_t count, bool narrow) {
    ValueData d;
    if (count > kInline) {
        auto* bytes = new win::BYTE[count];
        std::memcpy(bytes, kept, count);
        d.hold(bytes, count, narrow);
        return d;
    }
    if (count > 0) std::memcpy(d.room_, kept, count);
    // Empty data never carry the narrow flag, so every empty value has the same form.
    d.tag_ = static_cast<std::uint32_t>(count) | (narrow && count > 0 ? kNarrow : 0);
    return d;
}

bool ValueData::equals(const win::BYTE* bytes, std::size_t size) const {
    if (size != this->size()) return false;
    // The size-0 case skips memcmp, so `bytes` may then be null.
    if (!narrow()) return size == 0 || std::memcmp(kept(), bytes, size) == 0;
    const win::BYTE* k = kept();
    const std::size_t n = count();
    for (std::size_t i = 0; i < n; ++i)
        if (bytes[2 * i] != k[i] || bytes[2 * i + 1] != 0) return false;
    return true;
}

bool ValueData::operator==(const ValueData& other) const {
    // In the same form the kept bytes compare directly; in mixed forms each widened byte is
    // compared through operator[].
    if (narrow() == other.narrow())
        return count() == other.count() && (count() == 0 || std::memcmp(kept(), other.kept(), count()) == 0);
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
        if ((*this)[i] != other[i]) return false;
    return true;
}

void ValueData::copyTo(std::vector<win::BYTE>& out) const {
    const win::BYTE* k = kept();
    const std::size_t n = count();
    if (!narrow()) {
        out.assign(k, k + n);
        return;
    }
    // Zero-filled first, so the odd bytes stay zero.
    out.assign(2 * n, 0);
    for (std::size_t i = 0; i < n; ++i) out[2 * i] = k[i];
}

std::vector<win::BYTE> ValueData::bytes() const {
    std::vector<win::BYTE> out;
    copyTo(out);
    return out;
}

} // namespace winsys::reg
