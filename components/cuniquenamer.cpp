#include "components/cuniquenamer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "common/interfaces/global.h"
#include "common/interfaces/records.h"
#include "components/server.h"
#include "platform/com/class_registry.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/core/text.h"
#include "platform/core/text_blocks.h"

namespace quarncust {

using namespace win;
using namespace winsys::com;
using halvenlib::_CParam;
using halvenlib::_CParams;

namespace {

constexpr const char* kSource = "Quarncust.CUniqueNamer";
constexpr const char* kNoName = "(noname)";

// Cut in place: a name without blanks around it is handed on as it is.
std::string trimBlanks(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1); // all of it when it is all blanks
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

// "%1 (%2)" filled by the common library's formatter.
HRESULT numbered(const std::string& name, LONG n, std::string* out) {
    ComPtr<halvenlib::_CGlobal> global;
    if (HRESULT h = getApplicationObject(halvenlib::CLSID_CGlobal, halvenlib::_CGlobal::iid, global.putVoid());
        FAILED(h))
        return h;
    SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    if (!args) return E_OUTOFMEMORY;
    const VARIANT values[] = {makeText(name), makeLong(n)};
    for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(args, &i, &values[i]);
    std::string pattern = "%1 (%2)";
    const HRESULT h = global->FormatString(&pattern, args, out);
    SafeArrayDestroy(args);
    return h;
}

// Trimmed names given out, each with how many were given under it. A
// listing names a hundred thousand add-ons, so a name is kept in a few
// bytes: its text in one of a few large blocks and a small entry, found
// through a table of positions by hash. Names compare without regard to
// case, as the keys of a collection do; the first spelling is kept.
class NameCounts {
public:
    // The count kept for `name`, and whether it was added now (at 1).
    std::pair<LONG*, bool> findOrAdd(std::string_view name) {
        const std::uint64_t hash = winsys::hashNoCase(name);
        if (entries_.size() * 2 >= slots_.size()) rehash();
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        for (; slots_[i] != 0; i = (i + 1) & mask) {
            Entry& e = entries_[slots_[i] - 1];
            if (winsys::equalsNoCase(e.view(), name)) return {&e.count, false};
        }
        entries_.push_back({texts_.keep(name), static_cast<std::uint32_t>(name.size()), 1});
        slots_[i] = static_cast<std::uint32_t>(entries_.size());
        return {&entries_.back().count, true};
    }

private:
    // No hash is kept: a table at most half full meets few others on the
    // way, and its growth hashes the names again.
    struct Entry {
        const char* text;
        std::uint32_t length;
        LONG count;
        std::string_view view() const { return {text, length}; }
    };

    void rehash() {
        slots_.assign(std::max<std::size_t>(16, slots_.size() * 2), 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            std::size_t i = winsys::hashNoCase(entries_[k].view()) & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = static_cast<std::uint32_t>(k + 1);
        }
    }

    std::deque<Entry> entries_; // in the order added; never moved
    std::vector<std::uint32_t> slots_; // entry + 1, 0 for a free slot; at most half full
    winsys::TextBlocks texts_; // the entries' names
};

// The record's shortcut when it is one of the common library's, else null.
ComPtr<halvenlib::IParamsDirect> direct(_CParams* record) {
    ComPtr<halvenlib::IParamsDirect> d;
    if (FAILED(record->QueryInterface(halvenlib::IParamsDirect::iid, d.putVoid()))) return nullptr;
    return d;
}

class CUniqueNamer final : public DispatchObject<_CUniqueNamer> {
public:
    HRESULT Rename(const std::string& s, std::string* result) override {
        if (!result) return E_POINTER;
        return renameTrimmed(trimBlanks(s), result);
    }

    HRESULT GenerateDisplayName(_CParams** oAddonInfo, std::string* result) override {
        if (!result) return E_POINTER;
        if (!oAddonInfo || !*oAddonInfo)
            return raiseError(91, "Object variable or With block variable not set", kSource);
        _CParams* record = *oAddonInfo;
        // A record that cannot take the name must not use up a number.
        VARIANT_BOOL named = VARIANT_FALSE;
        if (HRESULT h = record->IsInCollection("displayName", &named); FAILED(h)) return h;
        if (named)
            return raiseError(457, "This key is already associated with an element of this collection", kSource);
        const ComPtr<halvenlib::IParamsDirect> fast = direct(record);

        // The original name; the shortcut looks it up once.
        std::string original;
        VARIANT value;
        bool present = false;
        if (fast) {
            const HRESULT h = fast->FindValue("originalName", &value);
            if (FAILED(h)) return h;
            present = h == S_OK;
        } else {
            VARIANT_BOOL has = VARIANT_FALSE;
            if (HRESULT h = record->IsInCollection("originalName", &has); FAILED(h)) return h;
            if (has) {
                VARIANT index = makeText("originalName");
                ComPtr<_CParam> param;
                if (HRESULT h = record->get_Item(&index, param.put()); FAILED(h)) return h;
                if (HRESULT h = param->get_Value(&value); FAILED(h)) return h;
                present = true;
            }
        }
        if (present) {
            if (value.vt == VT_BSTR) original = std::move(value.bstrVal);
            else if (FAILED(toText(value, &original))) return raiseError(13, "Type mismatch", kSource);
        }
        std::string name = trimBlanks(std::move(original));
        if (name.empty()) name = kNoName;
        else if (HRESULT h = renameTrimmed(std::move(name), &name); FAILED(h)) return h;

        VARIANT display = makeText(name);
        if (fast) {
            if (HRESULT h = fast->AddValue("displayName", &display); FAILED(h)) return h;
        } else {
            VARIANT key = makeText("displayName");
            ComPtr<_CParam> added;
            if (HRESULT h = record->Add(&key, &display, added.put()); FAILED(h)) return h;
        }
        *result = std::move(name);
        return S_OK;
    }

private:
    // Rename of a name already trimmed.
    HRESULT renameTrimmed(std::string name, std::string* result) {
        const auto [count, first] = counts_.findOrAdd(name);
        if (first) {
            *result = std::move(name);
            return S_OK;
        }
        if (HRESULT h = numbered(name, *count + 1, result); FAILED(h)) return h;
        ++*count;
        return S_OK;
    }

    NameCounts counts_;
};

const ClassRegistration kRegistration{
    {CLSID_CUniqueNamer, "CUniqueNamer", "Quarncust.CUniqueNamer", 0, &createCUniqueNamer},
    {{_CUniqueNamer::iid, "_CUniqueNamer"}}};

} // namespace

HRESULT createCUniqueNamer(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return create<CUniqueNamer>()->QueryInterface(riid, ppv);
}

} // namespace quarncust
