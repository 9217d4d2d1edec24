// CParams: a named-value record, each CParam held under its name, so names
// are unique without regard to case; CParam: one named value, its value the
// first of its Values.
//
// A catalogue holds a dozen parameters for each of up to a hundred thousand
// add-ons, and most are written once and read as values, never as objects.
// So a record keeps its parameters compactly: per parameter a name (one
// shared copy for the names records use again and again, else in the
// record's own text) and the value (a number in place, a text in the
// record's text, an object by reference). The CParam object of a parameter
// is made when someone asks for it (Add, Item, for-each, Save) and the
// record then holds it, so the object stays the parameter: every caller
// holding it sees the same object and what is done to it. When the record
// is again the only holder and the object still is just its name and its
// one value, the value goes back into the record and the object goes: no
// one can tell, as no one holds it. An object whose Values list was made,
// or whose name changed, stays.

#include "common/records_factory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "common/ccollection.h"
#include "common/server.h"
#include "platform/com/enum_variant.h"
#include "platform/com/object.h"
#include "platform/com/property_bag.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/core/guid.h"
#include "platform/core/text.h"

namespace halvenlib {

using namespace win;
using namespace winsys::com;

namespace {

constexpr const char* kParamSource = "Halvenlib.CParam";
constexpr const char* kSource = "Halvenlib.CParams";

class CParams;

// ---- CParam ------------------------------------------------------------------

class CParam final : public DispatchObject<_CParam, IPersistPropertyBag> {
public:
    CParam() = default;
    explicit CParam(std::string name) : name_(std::move(name)) {}
    CParam(std::string name, VARIANT first) : name_(std::move(name)), first_(std::move(first)), hasFirst_(true) {}

    // The record that holds this object and takes its value back when it is
    // the last holder (null: none).
    CParams* owner_ = nullptr;
    // Where the record held the text value before this object was made for
    // it: the same text, taken back, goes back there when the record still
    // holds those bytes there.
    std::optional<std::uint64_t> textPlace_;

    ULONG Release() override;

    HRESULT get_Name(std::string* name) override {
        if (!name) return E_POINTER;
        *name = name_;
        return S_OK;
    }
    HRESULT put_Name(const std::string& name) override {
        name_ = name;
        return S_OK;
    }
    HRESULT get_Values(_CCollection** values) override {
        if (!values) return E_POINTER;
        *values = ComPtr<_CCollection>(list()).detach();
        return S_OK;
    }
    HRESULT Reserved() override { return E_NOTIMPL; }
    // Nothing gives a new empty list: Values is never missing.
    HRESULT putref_Values(_CCollection* values) override {
        values_ = values ? ComPtr<_CCollection>(values) : newCollection();
        dropFirst();
        return S_OK;
    }
    HRESULT get_Value(VARIANT* value) override {
        if (!value) return E_POINTER;
        if (!values_) return hasFirst_ ? VariantCopy(value, &first_) : raiseListError(9, kParamSource);
        LONG n = 0;
        if (HRESULT h = values_->get_Count(&n); FAILED(h)) return h;
        if (n < 1) return raiseListError(9, kParamSource);
        VARIANT first = makeLong(1);
        return values_->get_Item(&first, value);
    }

    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_CParam;
        return S_OK;
    }
    HRESULT InitNew() override {
        name_.clear();
        values_ = nullptr;
        dropFirst();
        return S_OK;
    }
    HRESULT Save(IPropertyBag* bag, BOOL, BOOL) override {
        HRESULT h = writeTextProperty(bag, "N", name_);
        if (SUCCEEDED(h)) h = writeProperty(bag, "V", makeObject(list().get()));
        return h;
    }
    HRESULT Load(IPropertyBag* bag, IErrorLog*) override {
        std::string name;
        HRESULT h = readTextProperty(bag, "N", &name);
        if (FAILED(h)) return h;
        ComPtr<_CCollection> values;
        if (h = readRecordList(bag, "V", &values, &newCollection, kParamSource); FAILED(h)) return h;
        name_ = std::move(name);
        values_ = std::move(values);
        dropFirst();
        return S_OK;
    }

    // What a record takes back: the name and the one value, when nothing
    // else was made of the object.
    bool plain() const { return !values_; }
    const std::string& name() const { return name_; }
    bool hasFirst() const { return hasFirst_; }
    VARIANT& first() { return first_; }

private:
    // The Values list, made on first use with the value held in place.
    const ComPtr<_CCollection>& list() {
        if (!values_) {
            values_ = newCollection();
            if (hasFirst_) {
                values_->Add(&first_, nullptr, nullptr, nullptr);
                dropFirst();
            }
        }
        return values_;
    }
    void dropFirst() {
        VariantClear(&first_);
        hasFirst_ = false;
    }

    std::string name_;
    VARIANT first_; // the value while values_ is not made
    bool hasFirst_ = false;
    ComPtr<_CCollection> values_; // null until asked for or given
};

// ---- Names and texts that records share ------------------------------------

// Names records use again and again ("dLL", "originalName"), each kept once
// for the process with its hash; and texts that records repeat under the
// same name (the key every toolbar is registered under, a scope, a status
// line, the server file of many classes), kept once too. A text is shared
// once it was given under a name twice, not only in a row: classes are
// listed in the order of their ids, so the classes of one file come apart.
// The texts that differ from record to record (names, ids) are noted by
// hash only and never looked for. Only short ones and only so many: beyond
// them a record keeps its own copy. Neither is ever taken back,
// so a record reads them without a lock; none moves. A name once placed is
// found without the lock too: its slot is published after the name is
// written.
//
// Each shared name also keeps the size of the last record that began with
// it: records of one listing are made alike, one after another, so a new
// record takes room for as much at once rather than growing a step at a
// time.
class Shared {
public:
    static constexpr std::uint32_t kNone = ~0u;
    // Asked for at every parameter added or looked for: all but the first
    // call cost the check of the guard, in place.
    static Shared& instance() {
        static Shared* const shared = make(); // never destroyed: records may outlive statics
        return *shared;
    }
    // The name's index, added when there is room; kNone otherwise. `hash`
    // is the name's hashNoCase.
    std::uint32_t nameIndex(std::string_view name, std::uint64_t hash) {
        if (name.size() > kLongest) return kNone;
        if (const std::uint32_t found = probe(name, hash); found != kNone) return found;
        std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t mask = kSlots - 1;
        std::size_t i = hash & mask;
        for (std::uint32_t slot; (slot = slots_[i].load(std::memory_order_relaxed)) != 0; i = (i + 1) & mask) {
            const Name& n = names_[slot - 1];
            if (n.hash == hash && n.text == name) return slot - 1;
        }
        if (names_.size() == kMost) return kNone;
        names_.push_back({std::string(name), hash});
        const auto count = static_cast<std::uint32_t>(names_.size());
        slots_[i].store(count, std::memory_order_release);
        return count - 1;
    }
    // The kept copy of `text` given under the shared name `name`, or null
    // when the record keeps its own.
    // What was given is noted as a hash of the name and the text, in a
    // table where a later one takes the slot: texts that merely hash alike
    // are at worst shared once too early, which changes nothing a reader
    // sees. A slot keeps the text shared from it, so a text met again finds
    // its copy there; only making a copy takes the lock, and once the copies
    // are all made a text given twice costs its hash and two looks.
    const std::string* text(std::uint32_t name, std::string_view text) {
        if (text.size() > kLongest || text.empty()) return nullptr;
        std::atomic<const std::string*>& last = lastShared_[name];
        if (const std::string* s = last.load(std::memory_order_acquire); s && *s == text) return s;
        const std::uint64_t hash = (std::hash<std::string_view>{}(text) ^ (name * 0x9E3779B97F4A7C15ull)) | 1;
        const std::size_t slot = hash % kGiven;
        if (given_[slot].exchange(hash, std::memory_order_relaxed) != hash) return nullptr;
        // Given twice: shared from now on.
        std::atomic<const std::string*>& copy = sharedFrom_[slot];
        const std::string* kept = copy.load(std::memory_order_acquire);
        if (!kept || *kept != text) {
            if (full_.load(std::memory_order_relaxed)) return nullptr;
            std::lock_guard<std::mutex> lock(mutex_);
            if (sharedTexts_.size() == sharedTexts_.capacity()) {
                full_.store(true, std::memory_order_relaxed);
                return nullptr;
            }
            kept = &sharedTexts_.emplace_back(text);
            copy.store(kept, std::memory_order_release);
        }
        last.store(kept, std::memory_order_release);
        return kept;
    }
    std::string_view name(std::uint32_t index) const { return placed_[index].text; }
    std::uint64_t hash(std::uint32_t index) const { return placed_[index].hash; }

    // The size of the last record that began with the name: its parameters
    // and its text in bytes (none: 0 and 0).
    struct Size {
        std::uint32_t params, text;
    };
    Size lastRecord(std::uint32_t name) const {
        const std::uint64_t v = lastRecords_[name].load(std::memory_order_relaxed);
        return {static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v)};
    }
    void setLastRecord(std::uint32_t name, std::uint32_t params, std::uint32_t text) {
        lastRecords_[name].store(static_cast<std::uint64_t>(params) << 32 | text, std::memory_order_relaxed);
    }

private:
    static constexpr std::size_t kLongest = 64;
    static constexpr std::size_t kMost = 4096;
    struct Name {
        std::string text;
        std::uint64_t hash;
    };
    static constexpr std::size_t kGiven = 4093; // prime: a hash's low bits alone do not place it

    [[gnu::noinline]] static Shared* make() { return new Shared; }
    Shared()
        : slots_(std::make_unique<std::atomic<std::uint32_t>[]>(kSlots)),
          lastRecords_(std::make_unique<std::atomic<std::uint64_t>[]>(kMost)),
          lastShared_(std::make_unique<std::atomic<const std::string*>[]>(kMost)),
          given_(std::make_unique<std::atomic<std::uint64_t>[]>(kGiven)),
          sharedFrom_(std::make_unique<std::atomic<const std::string*>[]>(kGiven)) {
        names_.reserve(kMost); // never grown past: nothing moves
        placed_ = names_.data();
        sharedTexts_.reserve(kMost);
    }

    // The name's index when it is placed; kNone otherwise. Takes no lock: a
    // slot is set only once its name is written.
    std::uint32_t probe(std::string_view name, std::uint64_t hash) const {
        const std::size_t mask = kSlots - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const std::uint32_t slot = slots_[i].load(std::memory_order_acquire);
            if (slot == 0) return kNone;
            const Name& n = placed_[slot - 1];
            if (n.hash == hash && n.text == name) return slot - 1;
        }
    }

    static constexpr std::size_t kSlots = 2 * kMost; // at most half full
    std::mutex mutex_;
    std::vector<Name> names_;
    const Name* placed_; // names_' elements, read without the lock
    std::unique_ptr<std::atomic<std::uint32_t>[]> slots_; // names_ by hash: index + 1, 0 for a free slot
    std::unique_ptr<std::atomic<std::uint64_t>[]> lastRecords_; // by name index: parameters << 32 | text
    std::unique_ptr<std::atomic<const std::string*>[]> lastShared_; // by name index: the text last shared under it
    std::unique_ptr<std::atomic<std::uint64_t>[]> given_; // hashes of a name and a text given, odd; 0 for none
    std::unique_ptr<std::atomic<const std::string*>[]> sharedFrom_; // by slot of given_: the text shared from it
    std::atomic<bool> full_{false}; // no room for another shared text
    std::vector<std::string> sharedTexts_; // reserved once: the copies never move
};

// ---- CParams -----------------------------------------------------------------

class CParams final : public DispatchObject<_CParams, IPersistPropertyBag, IParamsDirect> {
public:
    CParams() = default;
    ~CParams() override { clearAll(); }

    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(count_);
        return S_OK;
    }

    HRESULT Add(VARIANT* name, VARIANT* value, _CParam** param) override {
        if (!name || !param) return E_POINTER;
        *param = nullptr;
        std::string text;
        if (FAILED(toText(deref(*name), &text))) return raise(13);
        std::optional<VARIANT> first;
        if (!omitted(value)) {
            first.emplace();
            if (HRESULT h = VariantCopyInd(&*first, value); FAILED(h)) return h;
        }
        if (findKey(text)) return raise(457);
        ComPtr<CParam> p = first ? create<CParam>(text, std::move(*first)) : create<CParam>(text);
        // Asked for as an object: the record holds the object from the start.
        const std::size_t at = append(text); // first: it may move the block
        Param& e = params()[at];
        e.kind = Made;
        e.made = ComPtr<CParam>(p).detach();
        e.made->owner_ = this;
        *param = static_cast<_CParam*>(p.detach());
        return S_OK;
    }

    HRESULT Remove(VARIANT* index) override {
        if (!index) return E_POINTER;
        std::size_t at = 0;
        if (HRESULT h = locate(*index, &at); FAILED(h)) return h;
        Param gone = params()[at];
        std::memmove(params() + at, params() + at + 1, (count_ - at - 1) * sizeof(Param));
        --count_;
        forgetText(gone);
        if (this->index()) rebuildIndex();
        releaseValue(gone);
        return S_OK;
    }

    HRESULT get_Item(VARIANT* index, _CParam** param) override {
        if (!index || !param) return E_POINTER;
        *param = nullptr;
        std::size_t at = 0;
        if (HRESULT h = locate(*index, &at); FAILED(h)) return h;
        _CParam* p = objectAt(at);
        if (!p) return raise(13);
        p->AddRef();
        *param = p;
        return S_OK;
    }

    HRESULT Clear() override {
        clearAll();
        return S_OK;
    }

    HRESULT NewEnum(IUnknown** enumerator) override {
        return enumerateItems(count_, [&](std::size_t k) { return makeObject(objectAt(k)); }, enumerator);
    }

    HRESULT IsInCollection(const std::string& name, VARIANT_BOOL* present) override {
        if (!present) return E_POINTER;
        *present = toVariantBool(findKey(name).has_value());
        return S_OK;
    }

    // ---- IParamsDirect

    HRESULT AddValue(const std::string& name, VARIANT* value) override {
        if (!value) return E_POINTER;
        VARIANT copied;
        if (value->vt & VT_BYREF) {
            if (HRESULT h = VariantCopyInd(&copied, value); FAILED(h)) return h;
            value = &copied;
        }
        const std::uint64_t hash = winsys::hashNoCase(name);
        if (findKey(name, hash)) return raise(457);
        storeValue(append(name, hash), *value);
        return S_OK;
    }

    HRESULT ValueOf(const std::string& name, VARIANT* value) override {
        if (!value) return E_POINTER;
        const auto at = findKey(name);
        if (!at) return raise(5);
        return valueAt(*at, value);
    }

    HRESULT FindValue(const std::string& name, VARIANT* value) override {
        if (!value) return E_POINTER;
        const auto at = findKey(name);
        if (!at) return S_FALSE;
        return valueAt(*at, value);
    }

    HRESULT AddValueOf(const std::string& name, IParamsDirect* fromDirect, const std::string& fromName) override {
        if (!fromDirect) return E_POINTER;
        auto* from = static_cast<CParams*>(fromDirect); // only a CParams answers for IParamsDirect
        return addValueFrom(name, *from, from->findKey(fromName), fromName);
    }

    HRESULT AddValueOfPresent(const std::string& name, IParamsDirect* fromDirect,
                              const std::string& fromName) override {
        if (!fromDirect) return E_POINTER;
        auto* from = static_cast<CParams*>(fromDirect);
        const std::optional<std::size_t> source = from->findKey(fromName);
        if (!source) return S_FALSE;
        return addValueFrom(name, *from, source, fromName);
    }

    // ---- IPersistPropertyBag

    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_CParams;
        return S_OK;
    }
    HRESULT InitNew() override { return Clear(); }
    // "n" and "i1" ... "i<n>", the parameters as objects; names are not saved apart.
    HRESULT Save(IPropertyBag* bag, BOOL, BOOL) override {
        // Each object made for its line may go back into the record after
        // it: nothing of the storage is held across the call.
        return saveItems(bag, count_, [&](std::size_t k) { return makeObject(objectAt(k)); });
    }
    HRESULT Load(IPropertyBag* bag, IErrorLog*) override {
        std::vector<VARIANT> values;
        if (HRESULT h = ItemList::loadValues(bag, &values); FAILED(h)) return h;
        std::vector<std::pair<std::string, _CParam*>> loaded;
        std::unordered_multimap<std::uint64_t, std::size_t> byHash;
        const auto releaseLoaded = [&] {
            for (auto& [name, p] : loaded) p->Release();
        };
        for (const VARIANT& v : values) {
            ComPtr<_CParam> p;
            if ((v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) || !v.punkVal ||
                FAILED(v.punkVal->QueryInterface(_CParam::iid, p.putVoid()))) {
                releaseLoaded();
                return raise(13);
            }
            std::string name;
            p->get_Name(&name);
            const std::uint64_t hash = winsys::hashNoCase(name);
            for (auto [i, last] = byHash.equal_range(hash); i != last; ++i)
                if (winsys::equalsNoCase(loaded[i->second].first, name)) {
                    releaseLoaded();
                    return raise(457);
                }
            byHash.emplace(hash, loaded.size());
            loaded.emplace_back(std::move(name), p.detach());
        }
        clearAll();
        for (auto& [name, p] : loaded) {
            const std::size_t at = append(name); // first: it may move the block
            Param& e = params()[at];
            e.kind = Other;
            e.other = p;
        }
        return S_OK;
    }

    // From CParam::Release: `p`, which this record holds, has no other
    // holder. Takes its value back when it is plain; `p` may be gone after.
    void takeBack(CParam* p) {
        std::size_t at = count_;
        for (std::size_t k = 0; k < count_; ++k)
            if (params()[k].kind == Made && params()[k].made == p) {
                at = k;
                break;
            }
        if (at == count_ || !p->plain() || p->name() != nameOf(params()[at])) return;
        p->owner_ = nullptr;
        if (p->hasFirst()) {
            const VARIANT& v = p->first();
            const std::uint64_t place = p->textPlace_.value_or(0);
            const auto length = static_cast<std::uint32_t>(place & 0xFFFFFFFFu);
            if (p->textPlace_ && v.vt == VT_BSTR && v.bstrVal.size() == length &&
                (place >> 32) + length <= textLength_ && textAt(place) == v.bstrVal) {
                params()[at].vt = VT_BSTR;
                params()[at].kind = Text;
                params()[at].text = place;
                garbage_ -= std::min(garbage_, length); // given up when the object was made
            } else {
                storeValue(at, p->first());
            }
        } else {
            params()[at].kind = NoValue;
            params()[at].raw = 0;
        }
        p->Release(); // the record's reference: the last one
    }

private:
    // How a parameter's value is held.
    enum Kind : std::uint8_t {
        NoValue, // added without a value
        Plain,   // a number, date, Boolean, error, Empty or Null: `raw`
        Text,    // VT_BSTR: `text` places it in the record's text
        ClassId, // VT_BSTR, a class id in its usual form: `text` places its 16 bytes
        SharedText, // VT_BSTR kept by Shared: `shared`
        Object,  // VT_DISPATCH or VT_UNKNOWN: `unk`, one reference
        Boxed,   // anything else (an array): `boxed`, owned
        Made,    // the CParam object made for it: `made`, one reference
        Other,   // a _CParam that a bag loaded: `other`, one reference
    };
    static constexpr std::uint32_t kSharedBit = 0x80000000u;
    struct Param {
        // kSharedBit | index of a Shared name, or where the text holds the name's
        // length (four bytes) and then the name.
        std::uint32_t name;
        VARTYPE vt;
        Kind kind;
        // Eight bits of the name's hash: a short record looks for a name
        // among those that match them, without reaching for the others'.
        std::uint8_t tag;
        union {
            std::int64_t raw;
            std::uint64_t text; // offset << 32 | length
            const std::string* shared;
            IUnknown* unk;
            VARIANT* boxed;
            CParam* made;
            _CParam* other;
        };
    };
    static_assert(sizeof(Param) == 16);

    HRESULT raise(LONG number) const { return raiseListError(number, kSource); }

    // ValueOf for the parameter at `at`.
    HRESULT valueAt(std::size_t at, VARIANT* value) const {
        const Param& e = params()[at];
        switch (e.kind) {
        case Made: return e.made->get_Value(value);
        case Other: return e.other->get_Value(value);
        case NoValue: return raiseListError(9, kParamSource);
        case Boxed: return VariantCopy(value, e.boxed);
        default: *value = valueCopy(e); return S_OK;
        }
    }

    // AddValueOf with `fromName` looked up in `from` already (`source`).
    // A text or a number goes from record to record without a variant between.
    HRESULT addValueFrom(const std::string& name, CParams& from, std::optional<std::size_t> source,
                         const std::string& fromName) {
        const Kind kind = source ? from.params()[*source].kind : NoValue;
        const bool plain = kind == Plain && !(from.params()[*source].vt & VT_BYREF);
        if (&from == this || (kind != Text && kind != SharedText && kind != ClassId && !plain)) {
            VARIANT value;
            if (HRESULT h = source ? from.valueAt(*source, &value) : from.ValueOf(fromName, &value); FAILED(h))
                return h;
            return AddValue(name, &value);
        }
        const Param e = from.params()[*source];
        const std::uint64_t hash = winsys::hashNoCase(name);
        if (findKey(name, hash)) return raise(457);
        const std::size_t at = append(name, hash);
        if (kind == Plain) {
            params()[at].vt = e.vt;
            params()[at].kind = Plain;
            params()[at].raw = e.raw;
        } else if (kind == ClassId) {
            storeClassId(at, from.textAt(e.text));
        } else {
            storeText(at, kind == Text ? from.textAt(e.text) : std::string_view(*e.shared));
        }
        return S_OK;
    }

    // ---- The text: names and text values, appended; what is given up is
    // counted and taken out once it is half of it.

    std::uint32_t appendText(std::string_view s) {
        if (textLength_ + s.size() > textCapacity_) {
            compactText();
            if (textLength_ + s.size() > textCapacity_) {
                // A short text takes what it needs; a long one grows by half.
                const std::size_t slack = textCapacity_ < 256 ? 0 : textCapacity_ / 2;
                const std::size_t wanted = textLength_ + s.size() + slack;
                reshape(capacity_, static_cast<std::uint32_t>(wanted));
            }
        }
        const std::uint32_t at = textLength_;
        if (!s.empty()) std::memcpy(text() + at, s.data(), s.size());
        textLength_ += static_cast<std::uint32_t>(s.size());
        if (count_) noteSize();
        return at;
    }
    std::string_view textAt(std::uint64_t place) const {
        const auto length = static_cast<std::size_t>(place & 0xFFFFFFFFu);
        if (length == 0) return {};
        return {text() + (place >> 32), length};
    }
    std::string_view nameOf(const Param& e) const {
        if (e.name & kSharedBit) return Shared::instance().name(e.name & ~kSharedBit);
        std::uint32_t length = 0;
        std::memcpy(&length, text() + e.name, sizeof length);
        return {text() + e.name + sizeof length, length};
    }
    // The text of `e` given up (it leaves or its value changes).
    void forgetText(const Param& e) {
        if (!(e.name & kSharedBit)) garbage_ += static_cast<std::uint32_t>(sizeof(std::uint32_t) + nameOf(e).size());
        forgetValueText(e);
    }
    // (A text that another parameter holds too stays.)
    void forgetValueText(const Param& e) {
        if (e.kind != Text && e.kind != ClassId) return;
        for (std::size_t k = 0; k < count_ && count_ <= kIndexedFrom; ++k) {
            const Param& other = params()[k];
            if (&other != &e && other.kind == e.kind && other.text == e.text) return;
        }
        garbage_ += static_cast<std::uint32_t>(e.text & 0xFFFFFFFFu);
    }
    // Writes the live text again, in order, when half of it is given up; a
    // text that parameters share stays shared.
    void compactText() {
        if (garbage_ == 0 || garbage_ * 2 < textLength_) return;
        auto fresh = std::make_unique_for_overwrite<char[]>(textLength_);
        std::uint64_t oldTexts[kIndexedFrom] = {}; // where the first parameters' texts were
        std::uint32_t length = 0;
        const auto move = [&](std::uint32_t from, std::size_t n) {
            std::memcpy(fresh.get() + length, text() + from, n);
            const std::uint32_t at = length;
            length += static_cast<std::uint32_t>(n);
            return at;
        };
        for (std::size_t k = 0; k < count_; ++k) {
            Param& e = params()[k];
            if (!(e.name & kSharedBit)) {
                std::uint32_t n = 0;
                std::memcpy(&n, text() + e.name, sizeof n);
                e.name = move(e.name, sizeof n + n);
            }
            if (e.kind == Text || e.kind == ClassId) {
                const auto n = static_cast<std::uint32_t>(e.text & 0xFFFFFFFFu);
                const std::uint64_t old = e.text;
                std::optional<std::uint64_t> moved;
                for (std::size_t j = 0; j < k && count_ <= kIndexedFrom && !moved; ++j)
                    if (params()[j].kind == e.kind && oldTexts[j] == old) moved = params()[j].text;
                e.text = moved ? *moved : static_cast<std::uint64_t>(move(static_cast<std::uint32_t>(old >> 32), n)) << 32 | n;
                if (count_ <= kIndexedFrom) oldTexts[k] = old;
            }
        }
        if (length) std::memcpy(text(), fresh.get(), length);
        textLength_ = length;
        garbage_ = 0;
    }

    // ---- Values

    // A text longer than this is held as a variant of its own.
    static constexpr std::size_t kLongestText = 1u << 30;

    // Takes the value (`v` is left empty or as a copy of it) into the
    // parameter at `at`.
    void storeValue(std::size_t at, VARIANT& v) {
        const VARTYPE vt = v.vt;
        if (vt == VT_BSTR && v.bstrVal.size() <= kLongestText) {
            storeText(at, v.bstrVal);
            return;
        }
        Param& e = params()[at];
        e.vt = vt;
        if ((!(vt & VT_BYREF) && (vt & VT_ARRAY)) || vt == VT_BSTR) {
            e.kind = Boxed;
            e.boxed = new VARIANT(std::move(v));
        } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
            e.kind = Object;
            e.unk = v.punkVal; // the reference moves over
            v.vt = VT_EMPTY;
            v.raw_ = 0;
        } else {
            e.kind = Plain;
            e.raw = v.raw_;
        }
    }
    // A text value (VT_BSTR) of at most kLongestText bytes, not in this
    // record's own text, into the parameter at `at`.
    void storeText(std::size_t at, std::string_view s) {
        const std::uint32_t name = params()[at].name;
        if (name & kSharedBit) {
            if (const std::string* shared = Shared::instance().text(name & ~kSharedBit, s)) {
                Param& e = params()[at];
                e.vt = VT_BSTR;
                e.kind = SharedText;
                e.shared = shared;
                return;
            }
        }
        if (const std::optional<GUID> id = winsys::guidFromExactString(s)) {
            storeClassId(at, {reinterpret_cast<const char*>(&*id), sizeof *id});
            return;
        }
        // The same text as another parameter's (a name given as the search
        // name and the display name too) is held once; else it is placed
        // before the parameter is written: the block may move.
        const std::optional<std::uint32_t> same = sameText(s);
        const std::uint32_t place = same ? *same : appendText(s);
        Param& e = params()[at];
        e.vt = VT_BSTR;
        e.kind = Text;
        e.text = static_cast<std::uint64_t>(place) << 32 | s.size();
    }
    // A class id's 16 bytes into the parameter at `at`: the record of
    // every add-on registered as a class holds its id, kept so when its
    // text is the one those bytes give back (braces, upper-case digits).
    void storeClassId(std::size_t at, std::string_view bytes) {
        const std::uint32_t place = appendText(bytes); // first: the block may move
        Param& e = params()[at];
        e.vt = VT_BSTR;
        e.kind = ClassId;
        e.text = static_cast<std::uint64_t>(place) << 32 | bytes.size();
    }
    std::string classIdText(std::uint64_t place) const {
        GUID id;
        std::memcpy(&id, textAt(place).data(), sizeof id);
        return winsys::guidToString(id);
    }
    // Where a short record holds `s` as a text value already.
    std::optional<std::uint32_t> sameText(std::string_view s) const {
        if (s.empty() || count_ > kIndexedFrom) return std::nullopt;
        for (std::size_t k = 0; k < count_; ++k) {
            const Param& e = params()[k];
            if (e.kind == Text && (e.text & 0xFFFFFFFFu) == s.size() && textAt(e.text) == s)
                return static_cast<std::uint32_t>(e.text >> 32);
        }
        return std::nullopt;
    }
    // A copy of a value held as Plain, Text, Shared, ClassId or Object.
    VARIANT valueCopy(const Param& e) const {
        VARIANT v;
        v.vt = e.vt;
        switch (e.kind) {
        case Text: v.bstrVal.assign(textAt(e.text)); break;
        case SharedText: v.bstrVal = *e.shared; break;
        case ClassId: v.bstrVal = classIdText(e.text); break;
        case Object:
            v.punkVal = e.unk;
            if (e.unk) e.unk->AddRef();
            break;
        default: v.raw_ = e.raw; break;
        }
        return v;
    }
    // Releases what `e` holds of its value (the text is counted apart).
    void releaseValue(Param& e) {
        switch (e.kind) {
        case Object:
            if (e.unk) e.unk->Release();
            break;
        case Boxed: delete e.boxed; break;
        case Made: {
            CParam* p = e.made;
            if (p->owner_ == this) p->owner_ = nullptr;
            p->Release();
            break;
        }
        case Other: e.other->Release(); break;
        default: break;
        }
        e.kind = NoValue;
        e.raw = 0;
    }

    // The parameter's object, made now when it is held compactly. Held by
    // the record: no reference is added for the caller.
    _CParam* objectAt(std::size_t at) {
        Param& e = params()[at];
        if (e.kind == Other) return e.other;
        if (e.kind != Made) {
            std::string name(nameOf(e));
            ComPtr<CParam> p;
            if (e.kind == NoValue) {
                p = create<CParam>(std::move(name));
            } else {
                VARIANT v;
                if (e.kind == Boxed) {
                    v = std::move(*e.boxed);
                    delete e.boxed;
                } else if (e.kind == Object) {
                    v.vt = e.vt;
                    v.punkVal = e.unk; // the reference moves over
                } else {
                    v = valueCopy(e);
                    forgetValueText(e);
                }
                p = create<CParam>(std::move(name), std::move(v));
                if (e.kind == Text) p->textPlace_ = e.text;
            }
            e.kind = Made;
            e.made = p.detach();
            e.made->owner_ = this;
        }
        return e.made;
    }

    // ---- The list

    // A new last parameter named `name`, without a value yet.
    // Its position. (Placing text may move the block: no reference to a
    // parameter is held across appendText.)
    std::size_t append(std::string_view name) { return append(name, winsys::hashNoCase(name)); }
    std::size_t append(std::string_view name, std::uint64_t hash) {
        Shared& shared = Shared::instance();
        std::uint32_t nameRef = shared.nameIndex(name, hash);
        if (count_ == capacity_) {
            if (capacity_ == 0 && nameRef != Shared::kNone) {
                // Room for what the last record that began so held.
                const Shared::Size last = shared.lastRecord(nameRef);
                reshape(std::clamp<std::uint32_t>(last.params, 1, kMostReserved),
                        std::max(textCapacity_, std::min(last.text, kMostReservedText)));
            } else {
                // One more while short, then by half: a record is made
                // once and read many times, so a short one has no room
                // to spare.
                reshape(capacity_ < kIndexedFrom ? capacity_ + 1 : capacity_ + capacity_ / 2, textCapacity_);
            }
        }
        if (nameRef != Shared::kNone) {
            nameRef |= kSharedBit;
        } else {
            const auto length = static_cast<std::uint32_t>(name.size());
            std::string prefixed(sizeof length, '\0');
            std::memcpy(prefixed.data(), &length, sizeof length);
            prefixed.append(name);
            nameRef = appendText(prefixed);
        }
        Param& e = params()[count_];
        e.name = nameRef;
        e.vt = VT_EMPTY;
        e.kind = NoValue;
        e.tag = tagOf(hash);
        e.raw = 0;
        ++count_;
        noteSize();
        if (std::vector<std::uint64_t>* slots = index()) {
            if ((count_ * 2) > slots->size()) rebuildIndex();
            else placeInIndex(count_ - 1);
        } else if (count_ >= kIndexedFrom) {
            rebuildIndex();
        }
        return count_ - 1;
    }

    // The most a new record takes at once from the last one's size.
    static constexpr std::uint32_t kMostReserved = 64;
    static constexpr std::uint32_t kMostReservedText = 1024;
    // Keeps the record's size as the last of those that begin with its first name.
    void noteSize() const {
        const std::uint32_t first = params()[0].name;
        if (first & kSharedBit) Shared::instance().setLastRecord(first & ~kSharedBit, count_, textLength_);
    }

    void clearAll() {
        // Each released in turn: a release may reach code that reads the record.
        while (count_ > 0) {
            Param gone = params()[count_ - 1];
            --count_;
            releaseValue(gone);
        }
        delete index();
        block_.reset();
        capacity_ = 0;
        textLength_ = textCapacity_ = garbage_ = 0;
    }

    std::uint64_t hashOf(const Param& e) const {
        if (e.name & kSharedBit) return Shared::instance().hash(e.name & ~kSharedBit);
        return winsys::hashNoCase(nameOf(e));
    }

    std::optional<std::size_t> findKey(std::string_view key) const { return findKey(key, winsys::hashNoCase(key)); }
    std::optional<std::size_t> findKey(std::string_view key, std::uint64_t hash) const {
        if (const std::vector<std::uint64_t>* index = this->index()) {
            const std::vector<std::uint64_t>& slots = *index;
            const std::size_t mask = slots.size() - 1;
            const std::uint64_t half = hash & kHashHalf;
            for (std::size_t i = hash & mask; slots[i] != 0; i = (i + 1) & mask) {
                if ((slots[i] & kHashHalf) != half) continue;
                const std::size_t position = static_cast<std::size_t>(slots[i] & ~kHashHalf) - 1;
                if (sameName(nameOf(params()[position]), key)) return position;
            }
            return std::nullopt;
        }
        const std::uint8_t tag = tagOf(hash);
        for (std::size_t k = 0; k < count_; ++k) {
            const Param& e = params()[k];
            if (e.tag == tag && sameName(nameOf(e), key)) return k;
        }
        return std::nullopt;
    }
    static std::uint8_t tagOf(std::uint64_t hash) { return static_cast<std::uint8_t>(hash >> 56); }

    // Names are the same without regard to case; most are asked for as written.
    static bool sameName(std::string_view name, std::string_view key) {
        return name == key || winsys::equalsNoCase(name, key);
    }

    HRESULT locate(const VARIANT& index, std::size_t* position) const {
        return locateItem(
            index, count_, [&](const std::string& key) { return findKey(key); }, kSource, position);
    }

    // A long record (records are a dozen parameters; a stranger's may be
    // more) finds its names through an index by hash: open addressing, each
    // slot the hash's upper half and the position + 1, at most half full.
    static constexpr std::size_t kIndexedFrom = 16;
    static constexpr std::uint64_t kHashHalf = 0xFFFFFFFF00000000ull;
    void placeInIndex(std::size_t position) {
        std::vector<std::uint64_t>& slots = *index();
        const std::uint64_t hash = hashOf(params()[position]);
        const std::size_t mask = slots.size() - 1;
        std::size_t i = hash & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = (hash & kHashHalf) | (position + 1);
    }
    void rebuildIndex() {
        if (count_ < kIndexedFrom) {
            delete index();
            setIndex(nullptr);
            return;
        }
        std::size_t size = 64;
        while (size < count_ * 2 + 2) size *= 2;
        if (!index()) setIndex(new std::vector<std::uint64_t>);
        index()->assign(size, 0);
        for (std::size_t k = 0; k < count_; ++k) placeInIndex(k);
    }

    // ---- The block: one allocation holding the index's address (null for
    // a short record), the parameters and the text.

    static constexpr std::size_t kHead = sizeof(void*);
    Param* params() const { return reinterpret_cast<Param*>(block_.get() + kHead); }
    char* text() const { return block_.get() + kHead + capacity_ * sizeof(Param); }
    std::vector<std::uint64_t>* index() const {
        std::vector<std::uint64_t>* slots = nullptr;
        if (block_) std::memcpy(&slots, block_.get(), sizeof slots);
        return slots;
    }
    void setIndex(std::vector<std::uint64_t>* slots) { std::memcpy(block_.get(), &slots, sizeof slots); }
    // A new block for `capacity` parameters and `textCapacity` bytes of
    // text, holding what the old one held.
    void reshape(std::size_t capacity, std::uint32_t textCapacity) {
        auto fresh = std::make_unique_for_overwrite<char[]>(kHead + capacity * sizeof(Param) + textCapacity);
        std::vector<std::uint64_t>* slots = index();
        std::memcpy(fresh.get(), &slots, sizeof slots);
        if (block_) {
            if (count_) std::memcpy(fresh.get() + kHead, params(), count_ * sizeof(Param));
            if (textLength_) std::memcpy(fresh.get() + kHead + capacity * sizeof(Param), text(), textLength_);
        }
        block_ = std::move(fresh);
        capacity_ = static_cast<std::uint32_t>(capacity);
        textCapacity_ = textCapacity;
    }

    // Members ordered to fill the base's tail.
    std::uint32_t count_ = 0, capacity_ = 0;
    std::uint32_t textLength_ = 0, textCapacity_ = 0, garbage_ = 0;
    std::unique_ptr<char[]> block_;
};

ULONG CParam::Release() {
    const ULONG n = dropRef();
    if (n == 0) {
        delete this;
        return 0;
    }
    if (n == 1 && owner_) owner_->takeBack(this); // may delete this
    return n;
}

HRESULT createCParam(REFIID riid, void** ppv) { return createAs<CParam>(riid, ppv); }
HRESULT createCParams(REFIID riid, void** ppv) { return createAs<CParams>(riid, ppv); }

const ClassRegistration kParamReg{{CLSID_CParam, "CParam", "Halvenlib.CParam", 0, &createCParam},
                                  {{_CParam::iid, "_CParam"}}};
const ClassRegistration kReg{{CLSID_CParams, "CParams", "Halvenlib.CParams", 0, &createCParams},
                             {{_CParams::iid, "_CParams"}}};

} // namespace

ComPtr<_CParams> newParams() { return create<CParams>().as<_CParams>(); }

ComPtr<_CParam> newParam() { return create<CParam>().as<_CParam>(); }

ComPtr<_CParam> newParam(std::string name, VARIANT value) {
    return create<CParam>(std::move(name), std::move(value)).as<_CParam>();
}

} // namespace halvenlib
