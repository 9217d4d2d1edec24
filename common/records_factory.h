#pragma once
// New records and collections for use inside the library, without going
// through the class factory. Each holds its first reference.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/interfaces/records.h"
#include "platform/com/com_ptr.h"
#include "platform/core/guid.h"

namespace halvenlib {

winsys::com::ComPtr<_CCollection> newCollection();
// One with room for `items` items, for a caller that knows how many it adds:
// a list of 100,000 names then never holds its old and its grown array at once.
winsys::com::ComPtr<_CCollection> newCollection(std::size_t items);
// Texts, each under its key, in the order given, in one pass: no two keys
// may be the same without regard to case, as nothing is looked for.
struct KeyedText {
    std::string_view key, text;
};
winsys::com::ComPtr<_CCollection> newKeyedTexts(std::span<const KeyedText> items);
winsys::com::ComPtr<_CParams> newParams();
winsys::com::ComPtr<_CParam> newParam();
// A parameter named `name` whose one value is `value` (held as given, no reference followed).
winsys::com::ComPtr<_CParam> newParam(std::string name, win::VARIANT value);
winsys::com::ComPtr<_CNodes> newNodes();
winsys::com::ComPtr<_CNode> newNode();
// A new node, and the GUID that its new Id is the text of.
winsys::com::ComPtr<_CNode> newNode(win::GUID* id);

} // namespace halvenlib
