/*
 * Reads a version resource block as a tree of nodes, each holding a 6-byte header, a NUL-ended
 * UTF-16 key, a value and children, with every offset checked against the node's and its parent's
 * end. VerQueryValue follows a backslash path from the root to one node and hands back a pointer
 * into the block. queryVersionStrings and queryFirstTranslationStrings look several string values
 * up in one pass over a string table. parseVersionInfo copies out the fixed info, every string
 * table and the translations. The look-ups copy nothing, so their results point into the caller's
 * block.
 */
#include "platform/pe/version.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/core/lasterror.h"
#include "platform/core/text.h"
#include "platform/core/bytes.h"

namespace {

using namespace winsys::bytes;
using Bytes = std::span<const std::uint8_t>;
using win::WORD;

constexpr WORD kTextValue = 1;
constexpr std::size_t kHeaderSize = 6; // wLength, wValueLength, wType

// One node, every offset relative to the block and inside [start, end).
struct Node {
    // The node's bounds; the key span excludes its NUL, the value span is clamped to the node, and
    // childrenAt is where the first child may begin.
    std::size_t start = 0, end = 0;
    std::size_t keyAt = 0, keyBytes = 0;
    WORD type = 0;
    std::size_t valueAt = 0, valueBytes = 0;
    std::size_t childrenAt = 0;
};

std::optional<Node> readNode(Bytes b, std::size_t at, std::size_t limit) {
    // The header must fit before the limit, and a length under 6 bytes is refused. Every node
    // therefore spans at least its header, and a walk over siblings always moves forward.
    if (at > limit || limit - at < kHeaderSize) return std::nullopt;
    const std::size_t length = u16(b, at);
    if (length < kHeaderSize) return std::nullopt;
    Node n;
    n.start = at;
    // A node that claims more than its parent allows is cut at the parent's end.
    n.end = at + std::min(length, limit - at);
    const WORD valueLength = u16(b, at + 2);
    n.type = u16(b, at + 4);
    n.keyAt = at + kHeaderSize;
    std::size_t p = n.keyAt;
    for (;; p += 2) {
        // A key without a NUL inside the node makes the whole node unreadable.
        if (p + 2 > n.end) return std::nullopt; // the key must end inside the node
        if (u16(b, p) == 0) break;
    }
    n.keyBytes = p - n.keyAt;
    // Example: the root key "VS_VERSION_INFO" has 15 units, so its NUL ends at 38 and its value
    // starts at 40.
    n.valueAt = std::min(align4(p + 2), n.end);
    // A text value's length counts UTF-16 units; any other value's length counts bytes.
    const std::size_t declared = n.type == kTextValue ? std::size_t{valueLength} * 2 : valueLength;
    n.valueBytes = std::min(declared, n.end - n.valueAt);
    // Children start after the declared value length even when the value was cut short, and all
    // three offsets stay within the node.
    n.childrenAt = std::min(align4(n.valueAt + declared), n.end);
    return n;
}

std::string key(Bytes b, const Node& n) { return winsys::fromUtf16leBytes(b.data() + n.keyAt, n.keyBytes); }

// Whether the node's key equals `name` without regard to case. Keys are
// plain ASCII as a rule and are then compared as they stand, without a
// decoded copy; no other character folds to a plain ASCII one, so an ASCII
// code point against any other tells them apart.
bool keyIs(Bytes b, const Node& n, std::string_view name) {
    const auto upper = [](unsigned c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    const std::size_t units = n.keyBytes / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned u = u16(b, n.keyAt + 2 * i);
        // Any non-ASCII unit sends the comparison to the full case-insensitive one on the decoded
        // key.
        if (u >= 0x80) return winsys::equalsNoCase(key(b, n), name);
        if (i >= name.size()) return false;
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80 || upper(u) != upper(c)) return false;
    }
    // After every unit matches, the lengths must also agree, so a key that is only a prefix of the
    // name, or the reverse, does not match.
    return units == name.size();
}

// Calls f(child) for each child in order until f returns false.
template <class F>
void forEachChild(Bytes b, const Node& parent, F f) {
    std::size_t at = parent.childrenAt;
    while (auto child = readNode(b, at, parent.end)) {
        if (!f(*child)) return;
        at = align4(child->end);
    }
}

std::optional<Node> child(Bytes b, const Node& parent, std::string_view name) {
    std::optional<Node> found;
    forEachChild(b, parent, [&](const Node& c) {
        // The first child with the key is taken, and the walk stops there.
        if (keyIs(b, c, name)) found = c;
        return !found;
    });
    return found;
}

// A text value, cut at its first NUL.
std::string text(Bytes b, const Node& n) {
    std::size_t units = 0;
    while (units * 2 + 2 <= n.valueBytes && u16(b, n.valueAt + units * 2) != 0) ++units;
    return winsys::fromUtf16leBytes(b.data() + n.valueAt, units * 2);
}

// What VerQueryValue gives as `len` for a node's value.
win::UINT valueLength(const Node& n) {
    // Text values are measured in units and others in bytes, as VerQueryValue reports them.
    return static_cast<win::UINT>(n.type == kTextValue ? n.valueBytes / 2 : n.valueBytes);
}

std::optional<win::VS_FIXEDFILEINFO> fixedInfo(Bytes b, const Node& root) {
    using F = win::VS_FIXEDFILEINFO;
    static constexpr win::DWORD F::*kFields[] = {
        &F::dwSignature,     &F::dwStrucVersion,     &F::dwFileVersionMS, &F::dwFileVersionLS, &F::dwProductVersionMS,
        &F::dwProductVersionLS, &F::dwFileFlagsMask, &F::dwFileFlags,     &F::dwFileOS,        &F::dwFileType,
        &F::dwFileSubtype,   &F::dwFileDateMS,       &F::dwFileDateLS,
    };
    // Ensures the list covers the whole struct as thirteen four-byte fields.
    static_assert(sizeof kFields / sizeof kFields[0] * 4 == sizeof(F));
    // The value must hold the whole struct and begin with the signature; otherwise there is no
    // fixed info.
    if (root.valueBytes < sizeof(F) || u32(b, root.valueAt) != win::VS_FFI_SIGNATURE) return std::nullopt;
    F f;
    for (std::size_t i = 0; i < std::size(kFields); ++i) f.*kFields[i] = u32(b, root.valueAt + 4 * i);
    return f;
}

} // namespace

namespace win {

BOOL VerQueryValue(std::span<const BYTE> block, std::string_view subBlock, const void** buffer, UINT* len) {
    auto node = readNode(block, 0, block.size());
    bool isRoot = true;
    while (node && !subBlock.empty()) {
        // The path is split at backslashes. Empty components, as from a leading or doubled
        // backslash, are skipped, so "\" names the root.
        const std::size_t cut = std::min(subBlock.find('\\'), subBlock.size());
        const std::string_view part = subBlock.substr(0, cut);
        subBlock.remove_prefix(std::min(cut + 1, subBlock.size()));
        if (part.empty()) continue;
        node = child(block, *node, part);
        isRoot = false;
    }
    // The root itself is an answer only when it holds fixed info.
    if (!node || (isRoot && !fixedInfo(block, *node))) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    // The pointer and length refer to the caller's block; a null out-parameter is simply not
    // filled.
    if (buffer) *buffer = block.data() + node->valueAt;
    if (len) *len = valueLength(*node);
    return 1;
}

} // namespace win

namespace winsys {

std::string translationKey(Translation t) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The language goes in the high half and the code page in the low: language 0x0409 and code
    // page 0x04B0 give "040904B0".
    const std::uint32_t both = std::uint32_t{t.language} << 16 | t.codePage;
    std::string out(8, '0');
    for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = kHex[(both >> (28 - 4 * i)) & 0xF];
    return out;
}

namespace {

// The values of `names` in the table node `table` (none where it is missing).
std::vector<std::optional<VersionValue>> tableStrings(Bytes block, const std::optional<Node>& table,
                                                      std::span<const char* const> names) {
    std::vector<std::optional<VersionValue>> found(names.size());
    if (!table) return found;
    std::vector<std::size_t> lengths(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) lengths[i] = std::strlen(names[i]);
    // Counts the names not yet found, so the walk stops once every name has a value.
    std::size_t left = names.size();
    forEachChild(block, *table, [&](const Node& c) {
        // A key of plain ASCII is no name of another length (keyIs), so
        // those names are passed over without comparing.
        const std::size_t units = c.keyBytes / 2;
        bool ascii = true;
        for (std::size_t k = 0; ascii && k < units; ++k) ascii = u16(block, c.keyAt + 2 * k) < 0x80;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // A name already found keeps its first match; later children with the same key are
            // passed over.
            if (found[i] || (ascii && lengths[i] != units) || !keyIs(block, c, names[i])) continue;
            found[i] = VersionValue{block.data() + c.valueAt, valueLength(c)};
            --left;
        }
        return left > 0;
    });
    return found;
}

} // namespace

std::vector<std::optional<VersionValue>> queryVersionStrings(std::span<const std::uint8_t> block,
                                                             std::string_view table,
                                                             std::span<const char* const> names) {
    auto root = readNode(block, 0, block.size());
    if (root) root = child(block, *root, "StringFileInfo");
    if (root) root = child(block, *root, table);
    return tableStrings(block, root, names);
}

std::vector<std::optional<VersionValue>> queryFirstTranslationStrings(std::span<const std::uint8_t> block,
                                                                     std::span<const char* const> names) {
    // The first section of each name, as a look-up of either from the
    // start of the list would find it.
    std::optional<Node> strings, vars;
    if (const auto root = readNode(block, 0, block.size()))
        forEachChild(block, *root, [&](const Node& c) {
            if (!strings && keyIs(block, c, "StringFileInfo")) strings = c;
            else if (!vars && keyIs(block, c, "VarFileInfo")) vars = c;
            // The walk stops once one section of each kind is found.
            return !strings || !vars;
        });
    std::optional<Node> translation;
    if (vars) translation = child(block, *vars, "Translation");
    // Without a Translation value of at least four, every name is reported missing.
    if (!translation || valueLength(*translation) < 4) return std::vector<std::optional<VersionValue>>(names.size());
    // The first pair holds the language, then the code page.
    const Translation first{u16(block, translation->valueAt), u16(block, translation->valueAt + 2)};
    std::optional<Node> table;
    if (strings) table = child(block, *strings, translationKey(first));
    return tableStrings(block, table, names);
}

const std::string* VersionInfo::find(std::string_view tableKey, std::string_view name) const {
    for (const auto& t : tables) {
        // A table with the key but without the name lets the search go on to later tables with the
        // same key.
        if (!equalsNoCase(t.key, tableKey)) continue;
        for (const auto& [n, value] : t.strings)
            if (equalsNoCase(n, name)) return &value;
    }
    return nullptr;
}

Result<VersionInfo> parseVersionInfo(std::span<const std::uint8_t> block) {
    auto root = readNode(block, 0, block.size());
    if (!root) return Error{win::ERROR_RESOURCE_TYPE_NOT_FOUND, "unreadable version resource"};
    VersionInfo info;
    info.fixed = fixedInfo(block, *root);
    forEachChild(block, *root, [&](const Node& section) {
        const std::string name = key(block, section);
        // Every StringFileInfo section is read, not only the first. Each table keeps its strings
        // in block order, duplicates included.
        if (equalsNoCase(name, "StringFileInfo")) {
            forEachChild(block, section, [&](const Node& table) {
                StringTable& t = info.tables.emplace_back();
                t.key = key(block, table);
                forEachChild(block, table, [&](const Node& s) {
                    t.strings.emplace_back(key(block, s), text(block, s));
                    return true;
                });
                return true;
            });
        } else if (equalsNoCase(name, "VarFileInfo")) {
            if (auto var = child(block, section, "Translation"))
                for (std::size_t i = 0; i + 4 <= var->valueBytes; i += 4)
                    info.translations.push_back({u16(block, var->valueAt + i), u16(block, var->valueAt + i + 2)});
        }
        return true;
    });
    return info;
}

} // namespace winsys
