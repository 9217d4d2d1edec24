// CNodes: the child list of a record tree, each CNode held under the Id it
// had when it was added. An enumerator's listing holds a node per add-on,
// and a listing may hold a hundred thousand, so an entry is kept small: the
// node and its key, which is GUID text for every node that Add makes (kept
// as the GUID's 16 bytes, found by value, which is without regard to the
// case of its digits) and any text for a node loaded from a bag.

#include "common/records_factory.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/ccollection.h"
#include "common/server.h"
#include "platform/com/enum_variant.h"
#include "platform/com/object.h"
#include "platform/com/property_bag.h"
#include "platform/com/variant.h"
#include "platform/core/guid.h"
#include "platform/core/text.h"

namespace halvenlib {

using namespace win;
using namespace winsys::com;

namespace {

constexpr const char* kSource = "Halvenlib.CNodes";

HRESULT asNode(const VARIANT& v, ComPtr<_CNode>* node) {
    if ((v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) || !v.punkVal) return E_NOINTERFACE;
    return v.punkVal->QueryInterface(_CNode::iid, node->putVoid());
}

// A key: GUID text as the GUID, any other text as it is.
struct Key {
    GUID guid{};
    std::unique_ptr<std::string> text; // null: the key is `guid`

    static Key of(std::string_view s) {
        Key k;
        if (const auto g = winsys::guidFromString(s)) k.guid = *g;
        else k.text = std::make_unique<std::string>(s);
        return k;
    }
    std::uint64_t hash() const {
        if (text) return winsys::hashNoCase(*text);
        std::uint64_t tail = 0;
        std::memcpy(&tail, guid.Data4.data(), sizeof tail);
        return (tail ^ (static_cast<std::uint64_t>(guid.Data1) << 32 | static_cast<std::uint64_t>(guid.Data2) << 16 |
                        guid.Data3)) *
               0x9E3779B97F4A7C15ull;
    }
    bool operator==(const Key& o) const {
        if (text || o.text) return text && o.text && winsys::equalsNoCase(*text, *o.text);
        return std::memcmp(&guid, &o.guid, sizeof guid) == 0;
    }
};

class CNodes final : public DispatchObject<_CNodes, IPersistPropertyBag> {
public:
    ~CNodes() override { clearAll(); }

    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(entries_.size());
        return S_OK;
    }

    HRESULT Add(_CNode** node) override {
        if (!node) return E_POINTER;
        *node = nullptr;
        Key key;
        ComPtr<_CNode> n = newNode(&key.guid);
        // A new GUID is no key the list holds: it is not looked for, so that
        // a listing that is only read in order never builds its index.
        append(std::move(key), ComPtr<_CNode>(n).detach());
        *node = n.detach();
        return S_OK;
    }

    HRESULT Remove(VARIANT* index) override {
        if (!index) return E_POINTER;
        std::size_t at = 0;
        if (HRESULT h = locate(*index, &at); FAILED(h)) return h;
        _CNode* gone = entries_[at].node;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
        slots_.clear();
        gone->Release();
        return S_OK;
    }

    HRESULT get_Item(VARIANT* index, _CNode** node) override {
        if (!index || !node) return E_POINTER;
        *node = nullptr;
        std::size_t at = 0;
        if (HRESULT h = locate(*index, &at); FAILED(h)) return h;
        _CNode* n = entries_[at].node;
        n->AddRef();
        *node = n;
        return S_OK;
    }

    HRESULT Clear() override {
        clearAll();
        return S_OK;
    }

    HRESULT NewEnum(IUnknown** enumerator) override {
        return enumerateItems(entries_.size(), [&](std::size_t k) { return makeObject(entries_[k].node); },
                              enumerator);
    }

    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_CNodes;
        return S_OK;
    }
    HRESULT InitNew() override { return Clear(); }
    // "n" and "i1" ... "i<n>"; keys are not saved.
    HRESULT Save(IPropertyBag* bag, BOOL, BOOL) override {
        return saveItems(bag, entries_.size(), [&](std::size_t k) { return makeObject(entries_[k].node); });
    }
    // Each loaded node is filed under the Id it has.
    HRESULT Load(IPropertyBag* bag, IErrorLog*) override {
        std::vector<VARIANT> values;
        if (HRESULT h = ItemList::loadValues(bag, &values); FAILED(h)) return h;
        // Filed in order as Add files them: the first item that is no node,
        // or whose key is met again, fails the whole load.
        std::vector<Entry> fresh;
        std::unordered_multimap<std::uint64_t, std::size_t> byHash;
        const auto dropFresh = [&] {
            for (Entry& e : fresh) e.node->Release();
        };
        for (const VARIANT& v : values) {
            ComPtr<_CNode> n;
            if (FAILED(asNode(v, &n))) {
                dropFresh();
                return raise(13);
            }
            std::string id;
            n->get_Id(&id);
            Key key = Key::of(id);
            const std::uint64_t hash = key.hash();
            for (auto [i, last] = byHash.equal_range(hash); i != last; ++i)
                if (fresh[i->second].key == key) {
                    dropFresh();
                    return raise(457);
                }
            byHash.emplace(hash, fresh.size());
            fresh.push_back(Entry{std::move(key), n.detach()});
        }
        clearAll();
        entries_ = std::move(fresh);
        return S_OK;
    }

private:
    struct Entry {
        Key key;
        _CNode* node; // one reference
    };

    HRESULT raise(LONG number) const { return raiseListError(number, kSource); }

    void append(Key key, _CNode* node) {
        entries_.push_back(Entry{std::move(key), node});
        if (slots_.empty()) return; // made at the first look-up
        if (entries_.size() * 2 > slots_.size()) rebuildIndex();
        else placeInIndex(entries_.size() - 1);
    }

    void clearAll() {
        std::vector<Entry> gone = std::move(entries_);
        entries_.clear();
        slots_.clear();
        for (Entry& e : gone) e.node->Release();
    }

    std::optional<std::size_t> find(const Key& key) const {
        if (slots_.empty() && entries_.size() >= kIndexedFrom) rebuildIndex();
        if (!slots_.empty()) {
            const std::uint64_t hash = key.hash();
            const std::size_t mask = slots_.size() - 1;
            const std::uint64_t half = hash & kHashHalf;
            for (std::size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
                if ((slots_[i] & kHashHalf) != half) continue;
                const std::size_t position = static_cast<std::size_t>(slots_[i] & ~kHashHalf) - 1;
                if (entries_[position].key == key) return position;
            }
            return std::nullopt;
        }
        for (std::size_t k = 0; k < entries_.size(); ++k)
            if (entries_[k].key == key) return k;
        return std::nullopt;
    }

    HRESULT locate(const VARIANT& index, std::size_t* position) const {
        return locateItem(
            index, entries_.size(), [&](const std::string& key) { return find(Key::of(key)); }, kSource,
            position);
    }

    // A long list finds its keys through an index by hash: open addressing,
    // each slot the hash's upper half and the position + 1, at most half full.
    static constexpr std::size_t kIndexedFrom = 16;
    static constexpr std::uint64_t kHashHalf = 0xFFFFFFFF00000000ull;
    void placeInIndex(std::size_t position) const {
        const std::uint64_t hash = entries_[position].key.hash();
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = (hash & kHashHalf) | (position + 1);
    }
    void rebuildIndex() const {
        if (entries_.size() < kIndexedFrom) {
            slots_.clear();
            slots_.shrink_to_fit();
            return;
        }
        std::size_t size = 64;
        while (size < entries_.size() * 2 + 2) size *= 2;
        slots_.assign(size, 0);
        for (std::size_t k = 0; k < entries_.size(); ++k) placeInIndex(k);
    }

    std::vector<Entry> entries_;
    mutable std::vector<std::uint64_t> slots_; // empty until a look-up of a long list
};

HRESULT createCNodes(REFIID riid, void** ppv) { return createAs<CNodes>(riid, ppv); }

const ClassRegistration kReg{{CLSID_CNodes, "CNodes", "Halvenlib.CNodes", 0, &createCNodes},
                             {{_CNodes::iid, "_CNodes"}}};

} // namespace

ComPtr<_CNodes> newNodes() { return create<CNodes>().as<_CNodes>(); }

} // namespace halvenlib
