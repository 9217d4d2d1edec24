/*
 * Writes a HiveTree out as Wine's hive text: the header, the relative-to comment, an optional
 * "#arch=" line and kept head lines, then one section per key, depth first, and finally the kept
 * tail lines. appendTree walks the keys, growing a single shared path string for each subkey and
 * cutting it back afterwards. Output gathers in one string, which goes to the writer whenever it
 * passes kPieceBytes. Every name and text passes through appendUnit, which looks at the following
 * unit to pick an escape's width, so the reader cannot swallow that character into the escape.
 */
#include "platform/registry/hive.h"

#include <charconv>

#include "platform/core/text.h"
#include "platform/registry/hive_syntax.h"

namespace winsys::reg {

using namespace syntax;

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// C escape letters by control character; '.' where octal is used.
constexpr char kEscapeLetters[33] = ".......abtnvfr.............e....";

bool isOctal(char16_t c) { return c >= '0' && c <= '7'; }

bool fitsForm(Form form, const ValueData& d) {
    switch (form) {
    case Form::String:
        // String form needs an even length ending in a 16-bit NUL, since appendStringData drops
        // that last unit; data that fails this falls through to hex.
        return d.size() >= 2 && d.size() % 2 == 0 && d[d.size() - 2] == 0 && d[d.size() - 1] == 0;
    case Form::Dword:
        return d.size() == 4;
    case Form::Hex:
        return true;
    }
    return false;
}


// Appends one UTF-16 unit as Wine escapes it; `next` is the following unit
// or -1. Returns the number of characters written.
std::size_t appendUnit(std::string& out, char16_t c, int next, char extra) {
    if (c > 127) {
        char buf[8];
        // The reader takes up to four hex digits after \x, so the escape is padded to four when a
        // hex digit follows: U+00E9 then 'a' gives "\x00e9a", but U+00E9 then 'z' gives "\xe9z".
        const bool wide = next >= 0 && next < 128 && isHex(static_cast<char>(next));
        std::size_t n = 0;
        buf[n++] = '\\';
        buf[n++] = 'x';
        if (wide) {
            for (int shift = 12; shift >= 0; shift -= 4) buf[n++] = kHexDigits[(c >> shift) & 0xF];
        } else {
            auto r = std::to_chars(buf + n, buf + sizeof buf, static_cast<unsigned>(c), 16);
            n = static_cast<std::size_t>(r.ptr - buf);
        }
        out.append(buf, n);
        return n;
    }
    if (c < 32) {
        if (kEscapeLetters[c] != '.') {
            out += '\\';
            out += kEscapeLetters[c];
            return 2;
        }
        char buf[5] = {'\\', '0', '0', '0', 0};
        // Likewise up to three octal digits are read, so U+0001 followed by '5' gives "\0015", and
        // otherwise just "\1".
        if (next >= 0 && isOctal(static_cast<char16_t>(next))) {
            buf[1] = static_cast<char>('0' + ((c >> 6) & 7));
            buf[2] = static_cast<char>('0' + ((c >> 3) & 7));
            buf[3] = static_cast<char>('0' + (c & 7));
            out.append(buf, 4);
            return 4;
        }
        auto r = std::to_chars(buf + 1, buf + sizeof buf, static_cast<unsigned>(c), 8);
        const auto n = static_cast<std::size_t>(r.ptr - buf);
        out.append(buf, n);
        return n;
    }
    // With extra '[' both brackets are escaped; with '"' only the quote is.
    if (c == '\\' || c == extra || (extra == '[' && c == ']')) {
        out += '\\';
        out += static_cast<char>(c);
        return 2;
    }
    out += static_cast<char>(c);
    return 1;
}

// `extra` is '"' for names and text, '[' for key names (escaping '[' and ']').
std::size_t appendEscaped(std::string& out, std::u16string_view s, char extra) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) n += appendUnit(out, s[i], i + 1 < s.size() ? s[i + 1] : -1, extra);
    return n;
}

std::size_t appendEscapedName(std::string& out, std::string_view utf8, char extra) {
    bool ascii = true;
    for (char ch : utf8) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    // A non-ASCII name is escaped unit by unit from UTF-16, so each character above 127 becomes a
    // \x escape.
    if (!ascii) return appendEscaped(out, toUtf16KeepingSurrogates(utf8), extra);
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i)
        n += appendUnit(out, static_cast<char16_t>(utf8[i]), i + 1 < utf8.size() ? utf8[i + 1] : -1, extra);
    return n;
}

// String data: UTF-16LE bytes ending in NUL; the final NUL is not written.
void appendStringData(std::string& out, const ValueData& d) {
    // fitsForm guarantees at least two bytes, so this cannot wrap; 6 bytes "A\0B\0\0\0" give 2
    // units.
    const std::size_t units = d.size() / 2 - 1;
    int next = units > 0 ? d.unit(0) : -1;
    for (std::size_t i = 0; i < units; ++i) {
        const auto c = static_cast<char16_t>(next);
        next = i + 1 < units ? d.unit(i + 1) : -1;
        appendUnit(out, c, next, '"');
    }
}

void appendHex32(std::string& out, std::uint32_t v, bool padded) {
    char buf[8];
    // Padded gives exactly eight digits (dwords, the low half of a time); unpadded drops leading
    // zeros.
    if (padded) {
        for (int k = 0; k < 8; ++k) buf[k] = kHexDigits[(v >> (28 - 4 * k)) & 0xF];
        out.append(buf, 8);
    } else {
        auto r = std::to_chars(buf, buf + 8, v, 16);
        out.append(buf, r.ptr);
    }
}

void appendValue(std::string& out, const Value& v) {
    std::size_t count;
    if (!v.name.empty()) {
        out += '"';
        count = 1 + appendEscapedName(out, v.name, '"');
        out += "\"=";
        count += 2;
    } else {
        out += "@=";
        count = 2;
    }
    // The first tag whose type matches and whose form fits wins; the string and dword forms finish
    // the line here, while a hex tag only adds its length to the column count.
    for (const DataTag& t : kDataTags) {
        if (t.type != v.type || !fitsForm(t.form, v.data)) continue;
        out += t.tag;
        if (t.form == Form::String) {
            appendStringData(out, v.data);
            out += "\"\n";
            return;
        }
        if (t.form == Form::Dword) {
            const auto& d = v.data;
            appendHex32(out, d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24), true);
            out += '\n';
            return;
        }
        count += t.tag.size();
        break;
    }
    // The type goes in unpadded hex, so type 0x20 is written as "20".
    if (v.type != win::REG_BINARY) {
        const std::size_t before = out.size();
        out += kGenericHexTag;
        appendHex32(out, v.type, false);
        out += "):";
        count += out.size() - before;
    }
    // Lines break after a comma once past 76 columns, as Wine breaks them.
    const std::size_t n = v.data.size();
    // count is the current column; once a comma takes it past 76, a backslash, a newline and a
    // two-space indent follow, and the column restarts at 2.
    for (std::size_t i = 0; i < n; ++i) {
        const win::BYTE b = v.data[i];
        const char pair[2] = {kHexDigits[b >> 4], kHexDigits[b & 0xF]};
        out.append(pair, 2);
        count += 2;
        if (i + 1 < n) {
            out += ',';
            if (++count > 76) {
                out += "\\\n  ";
                count = 2;
            }
        }
    }
    out += '\n';
}

void appendLines(std::string& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
}

void appendSection(std::string& out, const Key& k, const std::string& path) {
    out += "\n[";
    out += path;
    out += "] ";
    char buf[24];
    // The key line's seconds are written in decimal after the bracketed path.
    auto r = std::to_chars(buf, buf + sizeof buf, k.seconds);
    out.append(buf, r.ptr);
    out += '\n';
    if (const auto time = k.time()) {
        out += "#time=";
        // A time of 0x100000002 is written as "1" followed by "00000002".
        appendHex32(out, static_cast<std::uint32_t>(*time >> 32), false);
        appendHex32(out, static_cast<std::uint32_t>(*time), true);
        out += '\n';
    }
    if (const std::string* klass = k.klass()) {
        out += "#class=\"";
        appendEscapedName(out, *klass, '"');
        out += "\"\n";
    }
    if (k.link) out += "#link\n";
    for (const Value& v : k.values()) appendValue(out, v);
    appendLines(out, k.unreadLines());
}

// The text goes out in pieces of about this size, so that writing a big
// hive needs no buffer of its size.
constexpr std::size_t kPieceBytes = 1 << 20;

// Returns false when `write` refused a piece.
bool appendTree(std::string& out, const Key& k, std::string& path, const HiveWriter& write) {
    // A key with nothing but subkeys gets no section of its own, since its children's paths name
    // it anyway.
    if (!k.values().empty() || k.subkeys().empty() || k.klass() || k.link || !k.unreadLines().empty())
        appendSection(out, k, path);
    // This check runs only between sections, so a piece can exceed kPieceBytes by one section.
    if (out.size() >= kPieceBytes) {
        if (!write(out)) return false;
        out.clear();
    }
    const std::size_t keep = path.size();
    for (const auto& sub : k.subkeys()) {
        // The root's path is empty, so no separator comes before the first name; the separator is
        // two backslashes, Wine's escaped backslash.
        if (keep) path += "\\\\";
        appendEscapedName(path, sub->name(), '[');
        if (!appendTree(out, *sub, path, write)) return false;
        // Cutting the path back to `keep` restores the parent's path for the next sibling.
        path.resize(keep);
    }
    return true;
}

} // namespace

std::string formatHive(const HiveTree& tree) {
    std::string all;
    // This writer always accepts, so the whole text accumulates in `all`.
    formatHive(tree, [&](std::string_view piece) {
        all += piece;
        return true;
    });
    return all;
}

bool formatHive(const HiveTree& tree, const HiveWriter& write) {
    std::string out;
    // The extra room covers the section that pushes the buffer past the flush size.
    out.reserve(kPieceBytes + (1 << 16));
    out += kHeader;
    out += '\n';
    out += kRelativeTo;
    out += tree.relativeTo;
    out += '\n';
    if (!tree.arch.empty()) {
        out += "\n#arch=";
        out += tree.arch;
        out += '\n';
    }
    appendLines(out, tree.unreadHead);
    std::string path;
    if (!appendTree(out, *tree.root, path, write)) return false;
    // The blank line comes only when there are tail lines to follow.
    if (!tree.unreadTail.empty()) out += '\n';
    appendLines(out, tree.unreadTail);
    // The last piece goes out even when it is short, and its result is the call's result.
    return write(out);
}

} // namespace winsys::reg
