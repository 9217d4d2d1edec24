#include "platform/registry/value_data.h"

#include <cstring>

namespace winsys::reg {

namespace {

bool everySecondByteZero(const win::BYTE* bytes, std::size_t size) {
    if (size % 2 != 0) return false;
    for (std::size_t i = 1; i < size; i += 2)
        if (bytes[i] != 0) return false;
    return true;
}

} // namespace

ValueData& ValueData::operator=(const ValueData& other) {
    if (this == &other) return *this;
    big_.reset();
    count_ = other.count_;
    narrow_ = other.narrow_;
    if (count_ > kInline) {
        big_.reset(new win::BYTE[count_]);
        std::memcpy(big_.get(), other.big_.get(), count_);
    } else {
        std::memcpy(small_, other.small_, kInline);
    }
    return *this;
}

ValueData& ValueData::operator=(ValueData&& other) noexcept {
    if (this == &other) return *this;
    count_ = other.count_;
    narrow_ = other.narrow_;
    big_ = std::move(other.big_);
    std::memcpy(small_, other.small_, kInline);
    other.count_ = 0;
    other.narrow_ = false;
    return *this;
}

void ValueData::assign(const win::BYTE* bytes, std::size_t size) {
    // Filled before the old bytes go, in case `bytes` are among them.
    const bool narrow = size > 0 && everySecondByteZero(bytes, size);
    const std::size_t count = narrow ? size / 2 : size;
    std::unique_ptr<win::BYTE[]> big(count > kInline ? new win::BYTE[count] : nullptr);
    win::BYTE small[kInline];
    win::BYTE* to = big ? big.get() : small;
    if (narrow) {
        for (std::size_t i = 0; i < count; ++i) to[i] = bytes[2 * i];
    } else if (size > 0) {
        std::memcpy(to, bytes, size);
    }
    if (!big) std::memcpy(small_, small, count);
    big_ = std::move(big);
    count_ = count;
    narrow_ = narrow;
}

ValueData ValueData::adopt(std::unique_ptr<win::BYTE[]> kept, std::size_t count, bool narrow) {
    ValueData d;
    d.count_ = count;
    d.narrow_ = narrow && count > 0;
    if (count > kInline) d.big_ = std::move(kept);
    else if (count > 0) std::memcpy(d.small_, kept.get(), count);
    return d;
}

bool ValueData::equals(const win::BYTE* bytes, std::size_t size) const {
    if (size != this->size()) return false;
    if (!narrow_) return size == 0 || std::memcmp(kept(), bytes, size) == 0;
    const win::BYTE* k = kept();
    for (std::size_t i = 0; i < count_; ++i)
        if (bytes[2 * i] != k[i] || bytes[2 * i + 1] != 0) return false;
    return true;
}

bool ValueData::operator==(const ValueData& other) const {
    if (narrow_ == other.narrow_)
        return count_ == other.count_ && (count_ == 0 || std::memcmp(kept(), other.kept(), count_) == 0);
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
        if ((*this)[i] != other[i]) return false;
    return true;
}

void ValueData::copyTo(std::vector<win::BYTE>& out) const {
    if (!narrow_) {
        out.assign(kept(), kept() + count_);
        return;
    }
    out.assign(2 * count_, 0);
    const win::BYTE* k = kept();
    for (std::size_t i = 0; i < count_; ++i) out[2 * i] = k[i];
}

std::vector<win::BYTE> ValueData::bytes() const {
    std::vector<win::BYTE> out;
    copyTo(out);
    return out;
}

} // namespace winsys::reg
