// CCollection: the general keyed list, and the inner list that it shares
// with CParams and CNodes.

#include "common/ccollection.h"

#include "common/interfaces/records.h"
#include "common/records_factory.h"
#include "common/server.h"
#include "platform/com/enum_variant.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"
#include "platform/core/text.h"

#include <functional>
#include <string_view>

namespace halvenlib {

using namespace win;
using namespace winsys::com;

// An argument counts as left out when its pointer is null or when, once any by-reference wrapping
// is removed, it holds the missing marker.
bool omitted(const VARIANT* v) { return !v || isMissing(deref(*v)); }

// Maps the list's error numbers to their message text. Any number not listed here gets the generic
// application-defined text, and every number is passed on with the given source.
HRESULT raiseListError(LONG number, const std::string& source) {
    const char* text = "Application-defined or object-defined error";
    switch (number) {
    case 5: text = "Invalid procedure call or argument"; break;
    case 9: text = "Subscript out of range"; break;
    case 13: text = "Type mismatch"; break;
    case 457: text = "This key is already associated with an element of this collection"; break;
    }
    return raiseError(number, text, source);
}

HRESULT ItemList::raise(LONG number) const { return raiseListError(number, source_); }

namespace {

// Each index slot packs the upper 32 bits of a key's hash with the item's position plus one in the
// lower 32 bits. A slot of zero therefore marks an empty slot.
constexpr std::uint64_t kHashHalf = 0xFFFFFFFF00000000ull;

std::size_t positionIn(std::uint64_t slot) { return static_cast<std::size_t>(slot & ~kHashHalf) - 1; }

} // namespace

// With an index, probing starts at the hash's home slot and stops at the first empty slot. The
// upper hash halves are compared before the case-insensitive text. Without an index, every item is
// scanned, comparing the full hash first.
std::optional<std::size_t> ItemList::findKey(std::string_view key, std::uint64_t hash) const {
    if (!slots_.empty()) {
        const std::size_t mask = slots_.size() - 1;
        const std::uint64_t half = hash & kHashHalf;
        for (std::size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
            if ((slots_[i] & kHashHalf) != half) continue;
            const std::size_t position = positionIn(slots_[i]);
            if (winsys::equalsNoCase(items_[position].keyText(), key)) return position;
        }
        return std::nullopt;
    }
    for (std::size_t k = 0; k < items_.size(); ++k)
        if (items_[k].hashOfKey() == hash && winsys::equalsNoCase(items_[k].keyText(), key)) return k;
    return std::nullopt;
}

std::optional<std::size_t> ItemList::findKey(std::string_view key) const { return findKey(key, keyHash(key)); }

std::uint64_t ItemList::keyHash(std::string_view key) {
    // Bit 63 is always set, so a keyed hash is never zero, which is the hash that add gives an
    // item without a key. The kKeyIsText bit is cleared so that it stays free as a flag.
    return (winsys::hashNoCase(key) & ~kKeyIsText) | (1ull << 63);
}

void ItemList::placeInIndex(std::size_t position) {
    const std::size_t hash = items_[position].hashOfKey();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    // The position is stored plus one so that an item at position 0 never yields an empty slot.
    slots_[i] = (static_cast<std::uint64_t>(hash) & kHashHalf) | (position + 1);
    ++keyed_;
}

void ItemList::rebuildIndex() {
    // Sized for the room the list has, so that a list given its room at
    // first builds its index once.
    std::size_t size = 64;
    while (size < items_.capacity() * 2) size *= 2;
    slots_.assign(size, 0);
    keyed_ = 0;
    for (std::size_t k = 0; k < items_.size(); ++k)
        if (items_[k].keyed()) placeInIndex(k);
}

// Assumes the position is in the index; the probe runs until it meets the slot holding that
// position.
std::size_t ItemList::slotOf(std::size_t hash, std::size_t position) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (positionIn(slots_[i]) != position) i = (i + 1) & mask;
    return i;
}

void ItemList::takeFromIndex(std::size_t position) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = slotOf(items_[position].hashOfKey(), position);
    // Linear probing keeps no gaps inside a run: each later slot of the run
    // that may stand at the hole moves into it.
    for (std::size_t j = (hole + 1) & mask; slots_[j] != 0; j = (j + 1) & mask) {
        const std::size_t home = items_[positionIn(slots_[j])].hashOfKey() & mask;
        // Moves the entry only if the hole lies cyclically between its home and j. For example,
        // with hole 10 and j 12, an entry homed at 9 (3 >= 2) moves, and one homed at 11 (1 < 2)
        // stays.
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = 0;
    --keyed_;
}

void ItemList::renumberFrom(std::size_t from, bool movedUp) {
    // In the order that never meets a position another item holds already.
    const auto renumber = [&](std::size_t k) {
        if (!items_[k].keyed()) return;
        // After an insert, the item now at k was indexed as k-1; after a removal, it was indexed
        // as k+1. The slot is rewritten to hold k+1, which is position k plus one.
        const std::size_t i = slotOf(items_[k].hashOfKey(), movedUp ? k - 1 : k + 1);
        slots_[i] = (slots_[i] & kHashHalf) | (k + 1);
    };
    if (movedUp) {
        // Descending here, and ascending below, ensures that the slot being searched for has not
        // just been rewritten to that same position.
        for (std::size_t k = items_.size(); k-- > from;) renumber(k);
    } else {
        for (std::size_t k = from; k < items_.size(); ++k) renumber(k);
    }
}

void ItemList::indexAdded(std::size_t at, bool appended) {
    if (slots_.empty()) {
        // Small lists keep no index and use the linear scan until they reach kIndexedFrom items.
        if (items_.size() >= kIndexedFrom) rebuildIndex();
        return;
    }
    // Keeps at most half the slots filled. A rebuild also covers the new item and the shifted
    // positions, so nothing else is needed.
    if (items_[at].keyed() && (keyed_ + 1) * 2 > slots_.size()) {
        rebuildIndex();
        return;
    }
    // The shifted items are renumbered before the new item is placed, so that its position is not
    // confused with the old one of its neighbour.
    if (!appended) renumberFrom(at + 1, true);
    if (items_[at].keyed()) placeInIndex(at);
}

HRESULT ItemList::locate(const VARIANT& index, std::size_t* position) const {
    return locateItem(
        index, items_.size(), [&](const std::string& key) { return findKey(key); }, source_, position);
}

HRESULT ItemList::add(VARIANT value, std::optional<std::string> key, const VARIANT* before, const VARIANT* after) {
    const bool hasBefore = !omitted(before), hasAfter = !omitted(after);
    // Error 5 is raised when both before and after are given.
    if (hasBefore && hasAfter) return raise(5);
    const std::uint64_t hash = key ? keyHash(*key) : 0;
    // The duplicate check runs before locating, so a duplicate key raises 457 even if before or
    // after is invalid.
    if (key && findKey(*key, hash)) return raise(457);
    std::size_t at = items_.size();
    if (hasBefore || hasAfter) {
        if (HRESULT h = locate(hasBefore ? *before : *after, &at); FAILED(h)) return h;
        // Inserting after an item means inserting at the next position.
        if (hasAfter) ++at;
    }
    place(at, std::move(value), key, hash);
    return S_OK;
}

void ItemList::appendNewText(std::string_view key, std::string_view text) {
    // Appends with no duplicate-key check; callers must supply distinct keys.
    place(items_.size(), makeText(std::string(text)), key, keyHash(key));
}

void ItemList::place(std::size_t at, VARIANT value, std::optional<std::string_view> key, std::uint64_t hash) {
    Entry e{std::string(), hash, std::move(value)};
    if (key) {
        // When keyIsText accepts the value and key, only a flag in the hash is kept and no copy of
        // the key is stored.
        if (keyIsText(e.value, *key)) e.hash |= kKeyIsText;
        else e.key.assign(*key);
    }
    const bool appended = at == items_.size();
    if (appended) items_.push_back(std::move(e));
    else items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(e));
    indexAdded(at, appended);
}

HRESULT ItemList::item(const VARIANT& index, VARIANT* out) const {
    std::size_t at = 0;
    if (HRESULT h = locate(index, &at); FAILED(h)) return h;
    return VariantCopy(out, &items_[at].value);
}

HRESULT ItemList::remove(const VARIANT& index) {
    std::size_t at = 0;
    if (HRESULT h = locate(index, &at); FAILED(h)) return h;
    // The entry leaves the index before the erase, because takeFromIndex reads the hashes and
    // positions as they stand before the shift.
    if (!slots_.empty() && items_[at].keyed()) takeFromIndex(at);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    if (!slots_.empty()) renumberFrom(at, false);
    return S_OK;
}

HRESULT ItemList::newEnum(IUnknown** enumerator) const {
    return enumerateItems(items_.size(), [&](std::size_t k) { return items_[k].value; }, enumerator);
}

HRESULT ItemList::save(IPropertyBag* bag) const {
    return saveItems(bag, items_.size(), [&](std::size_t k) { return items_[k].value; });
}

HRESULT ItemList::loadValues(IPropertyBag* bag, std::vector<VARIANT>* values) {
    const VARIANT zero = makeLong(0);
    VARIANT v;
    LONG n = 0;
    // The count "n" defaults to 0 when absent, and the items are read as "i1" through "in". The
    // loop stops at the first failure and returns it, and values read before that failure stay in
    // the vector.
    HRESULT h = readProperty(bag, "n", &v, &zero);
    if (SUCCEEDED(h)) h = toLong(v, &n);
    for (LONG k = 1; SUCCEEDED(h) && k <= n; ++k) {
        VARIANT item;
        h = readProperty(bag, "i" + std::to_string(k), &item);
        if (SUCCEEDED(h)) values->push_back(std::move(item));
    }
    return h;
}

namespace {

constexpr const char* kSource = "Halvenlib.CCollection";

class CCollection final : public ListObject<_CCollection, CLSID_CCollection> {
public:
    CCollection() : ListObject(kSource) {}

    void reserve(std::size_t items) { list_.reserve(items); }
    void appendNewText(std::string_view key, std::string_view text) { list_.appendNewText(key, text); }

    HRESULT Add(VARIANT* item, VARIANT* key, VARIANT* before, VARIANT* after) override {
        if (!item) return E_POINTER;
        std::optional<std::string> k;
        if (!omitted(key)) {
            std::string text;
            // A key that cannot be turned into text raises error 13, Type mismatch.
            if (FAILED(toText(deref(*key), &text))) return list_.raise(13);
            k = std::move(text);
        }
        VARIANT v;
        // VariantCopyInd strips any by-reference wrapping, so the list stores the value itself.
        if (HRESULT h = VariantCopyInd(&v, item); FAILED(h)) return h;
        return list_.add(std::move(v), std::move(k), before, after);
    }

    HRESULT Remove(VARIANT* index) override {
        if (!index) return E_POINTER;
        return list_.remove(*index);
    }

    HRESULT get_Item(VARIANT* index, VARIANT* item) override {
        if (!index || !item) return E_POINTER;
        return list_.item(*index, item);
    }

    HRESULT IsInCollection(const std::string& key, VARIANT_BOOL* present) override {
        if (!present) return E_POINTER;
        *present = list_.contains(key) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    HRESULT keyOf(const VARIANT&, std::optional<std::string>* key) const override {
        // Returning no key means a reloaded collection has only unkeyed items.
        key->reset(); // a saved collection keeps its order, not its keys
        return S_OK;
    }
};

HRESULT createCCollection(REFIID riid, void** ppv) { return createAs<CCollection>(riid, ppv); }

const ClassRegistration kReg{{CLSID_CCollection, "CCollection", "Halvenlib.CCollection", 0, &createCCollection},
                             {{_CCollection::iid, "_CCollection"}}};

} // namespace

ComPtr<_CCollection> newCollection() { return create<CCollection>().as<_CCollection>(); }

ComPtr<_CCollection> newCollection(std::size_t items) {
    ComPtr<CCollection> c = create<CCollection>();
    // Reserving first lets the index, once built, be sized for every item to come.
    c->reserve(items);
    return c.as<_CCollection>();
}

ComPtr<_CCollection> newKeyedTexts(std::span<const KeyedText> items) {
    ComPtr<CCollection> c = create<CCollection>();
    c->reserve(items.size());
    // Items are appended in order, without checking for duplicate keys.
    for (const KeyedText& item : items) c->appendNewText(item.key, item.text);
    return c.as<_CCollection>();
}

} // namespace halvenlib
