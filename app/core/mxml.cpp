/*
 * Case-insensitive lookups in XML node lists and attribute lists. Each search lowers the wanted
 * name once with lowerCase, then tests every candidate through lowersTo. When the wanted name is
 * plain ASCII, that test needs no lowered copy of each candidate. The first match in list order
 * wins, and a search that finds nothing returns an empty node or empty text.
 */
#include "app/core/mxml.h"

#include <string_view>

#include "platform/core/text.h"

namespace sorlix::MXML {

using winsys::lowerCase;
using winsys::xml::Node;
using winsys::xml::NodeList;

namespace {

// Only A to Z change; bytes above 0x7F are left as they are.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Whether lowerCase(text) == lowered. Lower-casing keeps plain ASCII plain
// and anything else outside it, so a plain ASCII `lowered` is compared in
// place, byte by byte; any other goes through lowerCase.
bool lowersTo(std::string_view text, std::string_view lowered, bool loweredIsAscii) {
    if (!loweredIsAscii) return lowerCase(text) == lowered;
    if (text.size() != lowered.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80 || asciiLower(text[i]) != lowered[i]) return false;
    return true;
}

} // namespace

Node FindChildNodeByName(const NodeList& Nodes, const std::string& Name) {
    const std::string name = lowerCase(Name);
    const bool ascii = winsys::isPlainAscii(name);
    for (const Node& n : Nodes)
        if (lowersTo(n.baseName(), name, ascii)) return n;
    return {};
}

std::string GetAttributeValue(const Node& Node, const std::string& AttributeName) {
    const std::string name = lowerCase(AttributeName);
    const bool ascii = winsys::isPlainAscii(name);
    for (const winsys::xml::Attribute& a : Node.attributes())
        if (lowersTo(a.name, name, ascii)) return a.value;
    return {};
}

Node FindChildNodeByAttribute(const NodeList& Nodes, const std::string& Name, const std::string& AttributeName,
                              const std::string& AttributeValue) {
    const std::string name = lowerCase(Name);
    const bool ascii = winsys::isPlainAscii(name), attributeAscii = winsys::isPlainAscii(AttributeName);
    for (const Node& n : Nodes) {
        if (!lowersTo(n.baseName(), name, ascii)) continue;
        for (const winsys::xml::Attribute& a : n.attributes())
            if (lowersTo(a.name, AttributeName, attributeAscii) && a.value == AttributeValue) return n;
    }
    return {};
}

} // namespace sorlix::MXML
