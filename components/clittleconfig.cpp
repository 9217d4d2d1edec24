#include "components/clittleconfig.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "components/server.h"
#include "platform/com/class_registry.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"
#include "platform/core/text.h"

namespace quarncust {

using namespace win;
using namespace winsys::com;

namespace {

constexpr const char* kSource = "Quarncust.CLittleConfig";

// An entry's position error, as a list of the common library raises it.
HRESULT positionError() { return raiseError(9, "Subscript out of range", "Halvenlib.CCollection"); }

struct FileEntry {
    std::string path;
    VARIANT flag; // as given; read as a Boolean
    std::uint64_t hash() const { return winsys::hashNoCase(path); }
    bool repeats(const FileEntry& o) const { return winsys::equalsNoCase(path, o.path); }
};
struct SubkeyEntry {
    LONG root;
    std::string subkey;
    std::uint64_t hash() const { return winsys::hashNoCase(subkey) * 31 + static_cast<std::uint32_t>(root); }
    bool repeats(const SubkeyEntry& o) const { return root == o.root && winsys::equalsNoCase(subkey, o.subkey); }
};
struct ValueEntry {
    LONG root;
    std::string subkey, name;
    std::uint64_t hash() const {
        return (winsys::hashNoCase(subkey) * 31 + winsys::hashNoCase(name)) * 31 + static_cast<std::uint32_t>(root);
    }
    bool repeats(const ValueEntry& o) const {
        return root == o.root && winsys::equalsNoCase(subkey, o.subkey) && winsys::equalsNoCase(name, o.name);
    }
};

// One kind's entries in the order added, each once: a repeat is one whose
// parts all match, texts without regard to case. A record holds one to
// three entries and is searched in place; a merged record of many add-ons
// keeps an index by hash once it is long enough.
template <class Entry>
class EntryList {
public:
    std::size_t size() const { return entries_.size(); }
    // Entry `index` (from 1), or null outside 1 to the count.
    const Entry* at(LONG index) const {
        return index >= 1 && static_cast<std::size_t>(index) <= entries_.size() ? &entries_[index - 1] : nullptr;
    }
    void add(Entry e) {
        const std::uint64_t hash = e.hash();
        if (!index_) {
            for (const Entry& x : entries_)
                if (x.repeats(e)) return;
        } else {
            for (auto [i, last] = index_->equal_range(hash); i != last; ++i)
                if (entries_[i->second].repeats(e)) return;
        }
        entries_.push_back(std::move(e));
        if (index_) {
            index_->emplace(hash, entries_.size() - 1);
        } else if (entries_.size() == kIndexedFrom) {
            index_ = std::make_unique<Index>();
            for (std::size_t k = 0; k < entries_.size(); ++k) index_->emplace(entries_[k].hash(), k);
        }
    }

private:
    static constexpr std::size_t kIndexedFrom = 16;
    using Index = std::unordered_multimap<std::uint64_t, std::size_t>;
    std::vector<Entry> entries_;
    std::unique_ptr<Index> index_; // made once the list is long
};

class CLittleConfig final : public DispatchObject<_CLittleConfig> {
public:
    HRESULT AddLittleConfig(_CLittleConfig** LittleConfig) override {
        if (LittleConfig && *LittleConfig) merge(*LittleConfig);
        clearErrorInfo();
        return S_OK;
    }

    HRESULT AddFileOrFolder(const std::string& FileOrFolder, VARIANT* x64bitSystem32) override {
        VARIANT flag;
        if (x64bitSystem32) VariantCopyInd(&flag, x64bitSystem32);
        files_.add({FileOrFolder, std::move(flag)});
        return S_OK;
    }

    HRESULT AddRegistrySubkey(LONG key, const std::string& Subkey) override {
        subkeys_.add({key, Subkey});
        return S_OK;
    }

    HRESULT AddRegistryValue(LONG key, const std::string& Subkey, const std::string& ValueName) override {
        values_.add({key, Subkey, ValueName});
        return S_OK;
    }

    HRESULT get_FileOrFoldersCount(LONG* count) override { return sizeOf(files_, count); }
    HRESULT get_RegistrySubkeysCount(LONG* count) override { return sizeOf(subkeys_, count); }
    HRESULT get_RegistryValuesCount(LONG* count) override { return sizeOf(values_, count); }

    HRESULT get_FileOrFolder(LONG index, std::string* path) override {
        return read(files_, index, path, [](const FileEntry& e) { return e.path; });
    }
    HRESULT get_FileOrFolderx64bitSystem32(LONG index, VARIANT_BOOL* flag) override {
        if (!flag) return E_POINTER;
        const FileEntry* e = files_.at(index);
        if (!e) return positionError();
        bool b = false;
        if (FAILED(toBool(e->flag, &b))) return raiseError(13, "Type mismatch", kSource);
        *flag = toVariantBool(b);
        return S_OK;
    }
    HRESULT get_RegistrySubkeyKey(LONG index, LONG* key) override {
        return read(subkeys_, index, key, [](const SubkeyEntry& e) { return e.root; });
    }
    HRESULT get_RegistrySubkeySubkey(LONG index, std::string* subkey) override {
        return read(subkeys_, index, subkey, [](const SubkeyEntry& e) { return e.subkey; });
    }
    HRESULT get_RegistryValueKey(LONG index, LONG* key) override {
        return read(values_, index, key, [](const ValueEntry& e) { return e.root; });
    }
    HRESULT get_RegistryValueSubkey(LONG index, std::string* subkey) override {
        return read(values_, index, subkey, [](const ValueEntry& e) { return e.subkey; });
    }
    HRESULT get_RegistryValueValueName(LONG index, std::string* name) override {
        return read(values_, index, name, [](const ValueEntry& e) { return e.name; });
    }

private:
    template <class Entry>
    static HRESULT sizeOf(const EntryList<Entry>& list, LONG* count) {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(list.size());
        return S_OK;
    }
    // One part of entry `index` (from 1); error 9 outside 1 to the count.
    template <class Entry, class T, class Part>
    static HRESULT read(const EntryList<Entry>& list, LONG index, T* out, Part part) {
        if (!out) return E_POINTER;
        const Entry* e = list.at(index);
        if (!e) return positionError();
        *out = part(*e);
        return S_OK;
    }

    // Stops at the first failure; what was merged so far stays.
    HRESULT merge(_CLittleConfig* other) {
        LONG n = 0;
        if (HRESULT h = other->get_FileOrFoldersCount(&n); FAILED(h)) return h;
        for (LONG i = 1; i <= n; ++i) {
            std::string path;
            VARIANT_BOOL flag = VARIANT_FALSE;
            if (HRESULT h = other->get_FileOrFolder(i, &path); FAILED(h)) return h;
            if (HRESULT h = other->get_FileOrFolderx64bitSystem32(i, &flag); FAILED(h)) return h;
            VARIANT f = makeBool(flag != VARIANT_FALSE);
            if (HRESULT h = AddFileOrFolder(path, &f); FAILED(h)) return h;
        }
        if (HRESULT h = other->get_RegistrySubkeysCount(&n); FAILED(h)) return h;
        for (LONG i = 1; i <= n; ++i) {
            LONG key = 0;
            std::string subkey;
            if (HRESULT h = other->get_RegistrySubkeyKey(i, &key); FAILED(h)) return h;
            if (HRESULT h = other->get_RegistrySubkeySubkey(i, &subkey); FAILED(h)) return h;
            if (HRESULT h = AddRegistrySubkey(key, subkey); FAILED(h)) return h;
        }
        if (HRESULT h = other->get_RegistryValuesCount(&n); FAILED(h)) return h;
        for (LONG i = 1; i <= n; ++i) {
            LONG key = 0;
            std::string subkey, name;
            if (HRESULT h = other->get_RegistryValueKey(i, &key); FAILED(h)) return h;
            if (HRESULT h = other->get_RegistryValueSubkey(i, &subkey); FAILED(h)) return h;
            if (HRESULT h = other->get_RegistryValueValueName(i, &name); FAILED(h)) return h;
            if (HRESULT h = AddRegistryValue(key, subkey, name); FAILED(h)) return h;
        }
        return S_OK;
    }

    EntryList<FileEntry> files_;
    EntryList<SubkeyEntry> subkeys_;
    EntryList<ValueEntry> values_;
};

const ClassRegistration kRegistration{
    {CLSID_CLittleConfig, "CLittleConfig", "Quarncust.CLittleConfig", 0, &createCLittleConfig},
    {{_CLittleConfig::iid, "_CLittleConfig"}}};

} // namespace

HRESULT createCLittleConfig(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return create<CLittleConfig>()->QueryInterface(riid, ppv);
}

} // namespace quarncust
