#include "components/clittleconfig.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "components/server.h"
#include "platform/com/class_registry.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"
#include "platform/core/guid.h"
#include "platform/core/text.h"

namespace quarncust {

using namespace win;
using namespace winsys::com;

namespace {

constexpr const char* kSource = "Quarncust.CLittleConfig";

// An entry's position error, as a list of the common library raises it.
HRESULT positionError() { return raiseError(9, "Subscript out of range", "Halvenlib.CCollection"); }

// The last part of a registry path, in the record itself when it is short
// or a class id (the usual last part, kept as its 16 bytes when its text
// is the one they give back): a removal record is made for each of up to a
// hundred thousand add-ons. Any other is kept in a block of exactly its
// bytes.
class LeafText {
public:
    explicit LeafText(std::string_view s) {
        if (s.size() <= kInPlace) {
            std::memcpy(bytes_, s.data(), s.size());
            bytes_[kInPlace] = static_cast<char>(s.size());
            return;
        }
        if (const std::optional<GUID> id = winsys::guidFromExactString(s)) {
            std::memcpy(bytes_, &*id, sizeof *id);
            bytes_[kInPlace] = kClassId;
            return;
        }
        // The block holds the length, then the text.
        char* block = new char[sizeof(std::size_t) + s.size()];
        const std::size_t length = s.size();
        std::memcpy(block, &length, sizeof length);
        std::memcpy(block + sizeof length, s.data(), length);
        std::memcpy(bytes_, &block, sizeof block);
        bytes_[kInPlace] = kElsewhere;
    }
    LeafText(LeafText&& o) noexcept {
        std::memcpy(bytes_, o.bytes_, sizeof bytes_);
        o.bytes_[kInPlace] = 0; // empty, in place: nothing left to free
    }
    LeafText& operator=(LeafText&& o) noexcept {
        if (this != &o) {
            release();
            std::memcpy(bytes_, o.bytes_, sizeof bytes_);
            o.bytes_[kInPlace] = 0;
        }
        return *this;
    }
    ~LeafText() { release(); }

    std::size_t size() const {
        switch (bytes_[kInPlace]) {
        case kClassId: return 38;
        case kElsewhere: {
            std::size_t length = 0;
            std::memcpy(&length, elsewhere(), sizeof length);
            return length;
        }
        default: return static_cast<std::size_t>(bytes_[kInPlace]);
        }
    }
    void appendTo(std::string& t) const {
        switch (bytes_[kInPlace]) {
        case kClassId: {
            GUID id;
            std::memcpy(&id, bytes_, sizeof id);
            t += winsys::guidToString(id);
            break;
        }
        case kElsewhere: {
            const char* block = elsewhere();
            std::size_t length = 0;
            std::memcpy(&length, block, sizeof length);
            t.append(block + sizeof length, length);
            break;
        }
        default: t.append(bytes_, static_cast<std::size_t>(bytes_[kInPlace])); break;
        }
    }

private:
    static constexpr std::size_t kInPlace = 23;
    static constexpr char kClassId = -2;
    static constexpr char kElsewhere = -1;
    char* elsewhere() const {
        char* block = nullptr;
        std::memcpy(&block, bytes_, sizeof block);
        return block;
    }
    void release() {
        if (bytes_[kInPlace] == kElsewhere) delete[] elsewhere();
    }

    // The text and, last, its length; the class id's bytes and kClassId; or
    // the block's address and kElsewhere.
    char bytes_[kInPlace + 1];
};

// A registry path kept as the part up to its last backslash and the rest.
// The first part is shared with the path made just before on the same
// thread when they are alike, as an enumeration makes one path after
// another under the same parent key.
class PathText {
public:
    explicit PathText(std::string_view path) : leaf_(leafOf(path)) {
        const std::size_t cut = path.rfind('\\');
        if (cut == std::string_view::npos) return;
        const std::string_view parent = path.substr(0, cut + 1);
        thread_local std::shared_ptr<const std::string> last;
        if (!last || *last != parent) last = std::make_shared<const std::string>(parent);
        parent_ = last;
    }
    std::string text() const {
        std::string t;
        t.reserve((parent_ ? parent_->size() : 0) + leaf_.size());
        if (parent_) t = *parent_;
        leaf_.appendTo(t);
        return t;
    }

private:
    static std::string_view leafOf(std::string_view path) {
        const std::size_t cut = path.rfind('\\');
        return cut == std::string_view::npos ? path : path.substr(cut + 1);
    }

    std::shared_ptr<const std::string> parent_; // null for a path without a backslash
    LeafText leaf_;
};

struct FileEntry {
    std::string path;
    VARIANT flag; // as given; read as a Boolean
    std::uint64_t hash() const { return winsys::hashNoCase(path); }
    bool repeats(const FileEntry& o) const { return winsys::equalsNoCase(path, o.path); }
};
struct SubkeyEntry {
    LONG root;
    PathText subkey;
    std::uint64_t hash() const { return winsys::hashNoCase(subkey.text()) * 31 + static_cast<std::uint32_t>(root); }
    bool repeats(const SubkeyEntry& o) const {
        return root == o.root && winsys::equalsNoCase(subkey.text(), o.subkey.text());
    }
};
struct ValueEntry {
    LONG root;
    PathText subkey;
    std::string name;
    std::uint64_t hash() const {
        return (winsys::hashNoCase(subkey.text()) * 31 + winsys::hashNoCase(name)) * 31 +
               static_cast<std::uint32_t>(root);
    }
    bool repeats(const ValueEntry& o) const {
        return root == o.root && winsys::equalsNoCase(name, o.name) &&
               winsys::equalsNoCase(subkey.text(), o.subkey.text());
    }
};

// One kind's entries in the order added, each once: a repeat is one whose
// parts all match, texts without regard to case. A short list is searched
// in place; a merged record of many add-ons keeps an index by hash once it
// is long enough.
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

// All entries of a record. Most records hold a single entry, kept alone:
// a subkey in the object itself, a file or a value beside it at its own
// size; the lists are made when a second one comes.
class Entries {
public:
    template <class Entry>
    std::size_t size() const {
        if (const auto* lists = std::get_if<std::unique_ptr<Lists>>(&held_)) return list<Entry>(**lists).size();
        return only<Entry>() ? 1 : 0;
    }
    template <class Entry>
    const Entry* at(LONG index) const {
        if (const auto* lists = std::get_if<std::unique_ptr<Lists>>(&held_)) return list<Entry>(**lists).at(index);
        return index == 1 ? only<Entry>() : nullptr;
    }
    template <class Entry>
    void add(Entry e) {
        if (!std::holds_alternative<std::unique_ptr<Lists>>(held_)) {
            if (std::holds_alternative<std::monostate>(held_)) {
                if constexpr (std::is_same_v<Entry, SubkeyEntry>) held_ = std::move(e);
                else held_ = std::make_unique<Entry>(std::move(e));
                return;
            }
            if (const Entry* first = only<Entry>(); first && first->repeats(e)) return;
            auto lists = std::make_unique<Lists>();
            std::visit(
                [&](auto& first) {
                    using First = std::decay_t<decltype(first)>;
                    if constexpr (std::is_same_v<First, SubkeyEntry>) lists->subkeys.add(std::move(first));
                    else if constexpr (!std::is_same_v<First, std::monostate> &&
                                       !std::is_same_v<First, std::unique_ptr<Lists>>)
                        list<typename First::element_type>(*lists).add(std::move(*first));
                },
                held_);
            held_ = std::move(lists);
        }
        list<Entry>(*std::get<std::unique_ptr<Lists>>(held_)).add(std::move(e));
    }

private:
    struct Lists {
        EntryList<FileEntry> files;
        EntryList<SubkeyEntry> subkeys;
        EntryList<ValueEntry> values;
    };
    template <class Entry, class L>
    static auto& list(L& lists) {
        if constexpr (std::is_same_v<Entry, FileEntry>) return lists.files;
        else if constexpr (std::is_same_v<Entry, SubkeyEntry>) return lists.subkeys;
        else return lists.values;
    }
    // The only entry when it is of this kind, else null.
    template <class Entry>
    const Entry* only() const {
        if constexpr (std::is_same_v<Entry, SubkeyEntry>) {
            return std::get_if<SubkeyEntry>(&held_);
        } else {
            const auto* kept = std::get_if<std::unique_ptr<Entry>>(&held_);
            return kept ? kept->get() : nullptr;
        }
    }

    // The only entry, until there are two; then the lists.
    std::variant<std::monostate, std::unique_ptr<FileEntry>, SubkeyEntry, std::unique_ptr<ValueEntry>,
                 std::unique_ptr<Lists>>
        held_;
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
        entries_.add(FileEntry{FileOrFolder, std::move(flag)});
        return S_OK;
    }

    HRESULT AddRegistrySubkey(LONG key, const std::string& Subkey) override {
        entries_.add(SubkeyEntry{key, PathText(Subkey)});
        return S_OK;
    }

    HRESULT AddRegistryValue(LONG key, const std::string& Subkey, const std::string& ValueName) override {
        entries_.add(ValueEntry{key, PathText(Subkey), ValueName});
        return S_OK;
    }

    HRESULT get_FileOrFoldersCount(LONG* count) override { return sizeOf<FileEntry>(count); }
    HRESULT get_RegistrySubkeysCount(LONG* count) override { return sizeOf<SubkeyEntry>(count); }
    HRESULT get_RegistryValuesCount(LONG* count) override { return sizeOf<ValueEntry>(count); }

    HRESULT get_FileOrFolder(LONG index, std::string* path) override {
        return read<FileEntry>(index, path, [](const FileEntry& e) { return e.path; });
    }
    HRESULT get_FileOrFolderx64bitSystem32(LONG index, VARIANT_BOOL* flag) override {
        if (!flag) return E_POINTER;
        const FileEntry* e = entries_.at<FileEntry>(index);
        if (!e) return positionError();
        bool b = false;
        if (FAILED(toBool(e->flag, &b))) return raiseError(13, "Type mismatch", kSource);
        *flag = toVariantBool(b);
        return S_OK;
    }
    HRESULT get_RegistrySubkeyKey(LONG index, LONG* key) override {
        return read<SubkeyEntry>(index, key, [](const SubkeyEntry& e) { return e.root; });
    }
    HRESULT get_RegistrySubkeySubkey(LONG index, std::string* subkey) override {
        return read<SubkeyEntry>(index, subkey, [](const SubkeyEntry& e) { return e.subkey.text(); });
    }
    HRESULT get_RegistryValueKey(LONG index, LONG* key) override {
        return read<ValueEntry>(index, key, [](const ValueEntry& e) { return e.root; });
    }
    HRESULT get_RegistryValueSubkey(LONG index, std::string* subkey) override {
        return read<ValueEntry>(index, subkey, [](const ValueEntry& e) { return e.subkey.text(); });
    }
    HRESULT get_RegistryValueValueName(LONG index, std::string* name) override {
        return read<ValueEntry>(index, name, [](const ValueEntry& e) { return e.name; });
    }

private:
    template <class Entry>
    HRESULT sizeOf(LONG* count) const {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(entries_.size<Entry>());
        return S_OK;
    }
    // One part of entry `index` (from 1); error 9 outside 1 to the count.
    template <class Entry, class T, class Part>
    HRESULT read(LONG index, T* out, Part part) const {
        if (!out) return E_POINTER;
        const Entry* e = entries_.template at<Entry>(index);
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

    Entries entries_;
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
