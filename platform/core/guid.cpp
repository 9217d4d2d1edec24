#include "platform/core/guid.h"

#include <array>
#include <random>

namespace winsys {

std::string guidToString(const win::GUID& g) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "{00000000-0000-0000-0000-000000000000}";
    // Writes `digits` hexadecimal digits of v ending before `end`.
    const auto put = [&](std::size_t end, std::uint32_t v, int digits) {
        for (int i = 1; i <= digits; ++i, v >>= 4) out[end - static_cast<std::size_t>(i)] = kHex[v & 0xF];
    };
    put(9, g.Data1, 8);
    put(14, g.Data2, 4);
    put(19, g.Data3, 4);
    static constexpr std::size_t kByteEnd[8] = {22, 24, 27, 29, 31, 33, 35, 37};
    for (int i = 0; i < 8; ++i) put(kByteEnd[i], g.Data4[i], 2);
    return out;
}

namespace {

// Each character's value as a hexadecimal digit; a lower-case letter's with
// kLowerDigit too, and kNoDigit for any other character.
constexpr std::uint8_t kLowerDigit = 0x10, kNoDigit = 0x80;
constexpr std::array<std::uint8_t, 256> kDigitValue = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNoDigit);
    for (std::uint8_t d = 0; d < 10; ++d) values['0' + d] = d;
    for (std::uint8_t d = 0; d < 6; ++d) {
        values['A' + d] = static_cast<std::uint8_t>(10 + d);
        values['a' + d] = static_cast<std::uint8_t>(kLowerDigit | (10 + d));
    }
    return values;
}();

// Where the 32 digits stand in the braced text, in order.
constexpr std::array<std::uint8_t, 32> kDigitAt = {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 15, 16, 17, 18,
                                                   20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};

// Parses the braced text; with `lowerCase` false a lower-case digit is
// refused, so that what is parsed is exactly the text guidToString writes
// back: the braces and dashes are where it writes them and every other
// character is a digit it writes as given. Every digit is read, and what
// was met is judged once at the end.
std::optional<win::GUID> parseGuid(std::string_view t, bool lowerCase) {
    if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' || t[24] != '-')
        return std::nullopt;
    std::uint8_t nibbles[32];
    std::uint8_t seen = 0;
    for (std::size_t k = 0; k < 32; ++k) {
        const std::uint8_t d = kDigitValue[static_cast<unsigned char>(t[kDigitAt[k]])];
        seen |= d;
        nibbles[k] = d & 0xF;
    }
    if ((seen & kNoDigit) || (!lowerCase && (seen & kLowerDigit))) return std::nullopt;
    const auto number = [&](std::size_t from, std::size_t to) {
        std::uint32_t v = 0;
        for (std::size_t k = from; k < to; ++k) v = v << 4 | nibbles[k];
        return v;
    };
    win::GUID g;
    g.Data1 = number(0, 8);
    g.Data2 = static_cast<std::uint16_t>(number(8, 12));
    g.Data3 = static_cast<std::uint16_t>(number(12, 16));
    for (std::size_t i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(number(16 + 2 * i, 18 + 2 * i));
    return g;
}

} // namespace

std::optional<win::GUID> guidFromString(std::string_view t) { return parseGuid(t, true); }

// Parsed without a round trip through guidToString and its text.
std::optional<win::GUID> guidFromExactString(std::string_view t) { return parseGuid(t, false); }

win::GUID newGuid() {
    thread_local std::random_device rd;
    thread_local std::mt19937_64 gen(((std::uint64_t)rd() << 32) ^ rd());
    std::uint64_t a = gen(), b = gen();
    win::GUID g;
    g.Data1 = static_cast<std::uint32_t>(a >> 32);
    g.Data2 = static_cast<std::uint16_t>(a >> 16);
    g.Data3 = static_cast<std::uint16_t>((a & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(b >> (8 * i));
    g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

} // namespace winsys
