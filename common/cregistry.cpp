// CRegistry over the layer's registry calls. Plain roots reach the
// process's default (32-bit) view; the two pseudo-roots the 64-bit view.
// Listings and copies take values of any size whole and end only at "no
// more items"; every other failure is reported with its reason, since the
// backup engine deletes a key once CopySubKey says it was copied.

#include <algorithm>
#include <cstring>

#include "common/cregistry_keys.h"
#include "common/interfaces/registry.h"
#include "common/mcommon.h"
#include "common/records_factory.h"
#include "common/regexport.h"
#include "common/server.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/core/text.h"

namespace halvenlib {

using namespace win;
using namespace winsys::com;
using regkeys::OpenKey;
using regkeys::CreateKeyAnyOS;

namespace {

constexpr LSTATUS kNotFound = static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);

HRESULT invalidArgument(const char* member) {
    return raiseError(E_INVALIDARG, "The parameter is incorrect.", std::string("CRegistry.") + member);
}

// A listing that failed inside an open key reaches the caller as its code.
HRESULT listingFailed(LSTATUS code, const char* member) {
    return raiseError(HRESULT_FROM_WIN32(static_cast<DWORD>(code)), FormatSystemMessage(static_cast<DWORD>(code)),
                      std::string("CRegistry.") + member);
}

// The byte array a by-reference argument holds, or null when it holds none.
SAFEARRAY* byteArrayOf(VARIANT* value) {
    if (!value) return nullptr;
    VARIANT& v = deref(*value);
    SAFEARRAY* a = nullptr;
    if (v.vt == (VT_ARRAY | VT_UI1)) a = v.parray;
    else if (v.vt == (VT_BYREF | VT_ARRAY | VT_UI1) && v.pparray) a = *v.pparray;
    return a && SafeArrayGetDim(a) > 0 ? a : nullptr;
}

// UTF-16LE text up to its first NUL (or its last whole unit), in UTF-8.
// Plain ASCII, nearly every registry text, is copied as it stands.
std::string textUpToNul(const std::vector<BYTE>& data) {
    const std::size_t whole = data.size() / 2;
    std::string ascii;
    ascii.reserve(whole);
    std::size_t units = 0;
    for (; units < whole; ++units) {
        const BYTE low = data[2 * units], high = data[2 * units + 1];
        if (!low && !high) return ascii;
        if (high || low >= 0x80) break;
        ascii.push_back(static_cast<char>(low));
    }
    if (units == whole) return ascii;
    while (units < whole && (data[2 * units] || data[2 * units + 1])) ++units;
    return winsys::fromUtf16leBytes(data.data(), 2 * units);
}

// Where the start of whole keys that two paths share ends (the place of
// the backslash after it), or 0 when they share none. Their first `known`
// characters are the same, a start that ends before them. Beyond a known
// start only paths that differ in their last names (the keys of a listing,
// one after another) share a longer one: paths that part further up, or
// one that goes on below the other (a class's name, then its server), would
// open a key for a read or two.
std::size_t sharedStartOf(std::string_view path, std::string_view last, std::size_t known) {
    const std::size_t n = std::min(path.size(), last.size());
    std::size_t differ = known;
    for (; differ + 8 <= n; differ += 8) // eight characters at a time: paths share long starts
        if (std::memcmp(path.data() + differ, last.data() + differ, 8) != 0) break;
    while (differ < n && path[differ] == last[differ]) ++differ;
    const std::size_t knownEnd = known == 0 ? 0 : known - 1;
    // Only a backslash after the known part can make the start longer.
    if (path.find('\\', known) >= differ) return knownEnd;
    if (known > 0 && (path.find('\\', differ) != std::string_view::npos ||
                      last.find('\\', differ) != std::string_view::npos))
        return knownEnd;
    return path.rfind('\\', differ - 1);
}

void add(_CCollection* c, const std::string& name, bool keyed) {
    VARIANT item = makeText(name), key = keyed ? makeText(name) : makeMissing(), none = makeMissing();
    c->Add(&item, &key, &none, &none);
}

std::string removeTrailingBackslash(std::string path) {
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

class CRegistry final : public DispatchObject<_CRegistry> {
public:
    HRESULT GetKeyName(LONG key, std::string* name) override {
        *name = regkeys::GetKeyName(key);
        return S_OK;
    }

    HRESULT QuerySTRING(LONG* key, std::string* SubKey, std::string* ValueName, std::string* Value,
                        VARIANT_BOOL* ok) override {
        Value->clear();
        std::vector<BYTE> data;
        const bool read = query(*key, *SubKey, *ValueName, &data);
        if (read) *Value = textUpToNul(data);
        *ok = toVariantBool(read);
        return S_OK;
    }

    HRESULT QueryDWORD(LONG* key, std::string* SubKey, std::string* ValueName, LONG* Value,
                       VARIANT_BOOL* ok) override {
        std::vector<BYTE> data;
        const bool read = query(*key, *SubKey, *ValueName, &data) && data.size() <= sizeof(LONG);
        if (read) std::memcpy(Value, data.data(), data.size()); // only the bytes read change
        *ok = toVariantBool(read);
        return S_OK;
    }

    HRESULT QueryBINARY(LONG* key, std::string* SubKey, std::string* ValueName, VARIANT* Value, LONG* Length,
                        VARIANT_BOOL* ok) override {
        SAFEARRAY* a = byteArrayOf(Value);
        if (!a) return invalidArgument("QueryBINARY");
        const std::size_t size = elementCount(a);
        if (size == 0) return raiseError(9, "Subscript out of range", "CRegistry.QueryBINARY");
        *Length = static_cast<LONG>(size);
        std::vector<BYTE> data;
        const bool read = query(*key, *SubKey, *ValueName, &data) && data.size() <= size;
        if (read) {
            void* p = nullptr;
            if (HRESULT h = SafeArrayAccessData(a, &p); FAILED(h)) return h;
            if (!data.empty()) std::memcpy(p, data.data(), data.size());
            SafeArrayUnaccessData(a);
            *Length = static_cast<LONG>(data.size());
        }
        *ok = toVariantBool(read);
        return S_OK;
    }

    HRESULT SetSTRING(LONG* key, std::string* SubKey, std::string* ValueName, std::string* Value,
                      VARIANT_BOOL* ok) override {
        *ok = toVariantBool(set(*key, *SubKey, *ValueName, REG_SZ, winsys::toUtf16leBytes(*Value, true)));
        return S_OK;
    }

    HRESULT SetDWORD(LONG* key, std::string* SubKey, std::string* ValueName, LONG* Value,
                     VARIANT_BOOL* ok) override {
        std::vector<BYTE> data(sizeof(LONG));
        std::memcpy(data.data(), Value, sizeof(LONG));
        *ok = toVariantBool(set(*key, *SubKey, *ValueName, REG_DWORD, data));
        return S_OK;
    }

    HRESULT SetBINARY(LONG* key, std::string* SubKey, std::string* ValueName, VARIANT* Value, LONG* Length,
                      VARIANT_BOOL* ok) override {
        SAFEARRAY* a = byteArrayOf(Value);
        if (!a || *Length < 0 || static_cast<std::size_t>(*Length) > elementCount(a))
            return invalidArgument("SetBINARY");
        void* p = nullptr;
        if (HRESULT h = SafeArrayAccessData(a, &p); FAILED(h)) return h;
        const auto* bytes = static_cast<const BYTE*>(p);
        std::vector<BYTE> data(bytes, bytes + *Length);
        SafeArrayUnaccessData(a);
        *ok = toVariantBool(set(*key, *SubKey, *ValueName, REG_BINARY, data));
        return S_OK;
    }

    HRESULT DeleteValue(LONG* key, std::string* SubKey, std::string* Value, VARIANT_BOOL* ok) override {
        UniqueHKey k;
        const LSTATUS s = OpenKey(*key, *SubKey, false, &k);
        if (s != ERROR_SUCCESS) {
            *ok = toVariantBool(s == kNotFound); // nothing to delete; any other failure is one
            return S_OK;
        }
        *ok = toVariantBool(RegDeleteValue(k.get(), *Value) == ERROR_SUCCESS);
        return S_OK;
    }

    HRESULT DeleteKey(LONG* key, std::string* SubKey, VARIANT_BOOL* ok) override {
        std::string reason;
        return deleteTree(*key, *SubKey, &reason, ok, "DeleteKey");
    }

    HRESULT DeleteKeyEx(LONG key, const std::string& SubKey, std::string* FalseCause, VARIANT_BOOL* ok) override {
        return deleteTree(key, SubKey, FalseCause, ok, "DeleteKeyEx");
    }

    HRESULT EnumKey(LONG* key, std::string* SubKey, _CCollection** names) override {
        UniqueHKey k;
        ComPtr<_CCollection> c;
        if (OpenKey(*key, *SubKey, true, &k) == ERROR_SUCCESS) {
            // Each name goes into the collection as it is listed, into room
            // made for them all: a key of 100,000 subkeys needs no second
            // list of them. A failure drops the collection.
            DWORD subkeys = 0; // left so when the count cannot be read
            RegQueryInfoKey(k.get(), &subkeys, nullptr);
            c = newCollection(subkeys);
            std::string name;
            for (DWORD i = 0;; ++i) {
                const LSTATUS s = RegEnumKeyEx(k.get(), i, &name);
                if (s == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) break;
                if (s != ERROR_SUCCESS) return listingFailed(s, "EnumKey");
                add(c.get(), name, true);
            }
        }
        if (!c) c = newCollection();
        *names = c.detach();
        return S_OK;
    }

    HRESULT IsKeyExist(LONG key, const std::string& SubKey, VARIANT_BOOL* exists) override {
        UniqueHKey k;
        *exists = toVariantBool(OpenKey(key, SubKey, true, &k) == ERROR_SUCCESS);
        return S_OK;
    }

    HRESULT EnumValuesEx(LONG key, const std::string& SubKey, _CCollection** Result, std::string* FalseCause,
                         VARIANT_BOOL* ok) override {
        ComPtr<_CCollection> c = valueNames(key, SubKey, FalseCause);
        *ok = toVariantBool(c != nullptr);
        if (!c) c = newCollection();
        if (*Result) (*Result)->Release();
        *Result = c.detach();
        return S_OK;
    }

    HRESULT EnumValues(LONG* key, std::string* SubKey, _CCollection** names) override {
        std::string reason;
        ComPtr<_CCollection> c = valueNames(*key, *SubKey, &reason);
        if (!c) c = newCollection();
        *names = c.detach();
        return S_OK;
    }

    HRESULT SaveAsReg50(LONG* key, std::string* SubKey, std::string* text) override {
        if (!regexport::headerName(*key))
            return raiseError(E_NOTIMPL, "Not implemented", "CRegistry.SaveAsReg50");
        text->clear();
        if (auto e = regexport::exportTree(*key, *SubKey, text)) return listingFailed(e->code, "SaveAsReg50");
        return S_OK;
    }

    HRESULT CopySubKey(LONG key, const std::string& SubKey, LONG ToKey, const std::string& PutToSubKey,
                       std::string* FalseCause, VARIANT_BOOL* ok) override {
        *ok = toVariantBool(copyTree(key, SubKey, ToKey, PutToSubKey, FalseCause));
        return S_OK;
    }

    HRESULT CopySingleValue(LONG key, const std::string& SubKey, const std::string& ValueName, LONG ToKey,
                            const std::string& ToSubKey, std::string* FalseCause, VARIANT_BOOL* ok) override {
        *ok = toVariantBool(copyValue(key, SubKey, ValueName, ToKey, ToSubKey, FalseCause));
        return S_OK;
    }

    HRESULT SaveSingleValueAsReg50(LONG key, const std::string& SubKey, const std::string& ValueName,
                                   std::string* text) override {
        if (!regexport::headerName(key))
            return raiseError(E_NOTIMPL, "Not implemented", "CRegistry.SaveSingleValueAsReg50");
        text->clear();
        if (auto e = regexport::exportSingleValue(key, SubKey, ValueName, text))
            return listingFailed(e->code, "SaveSingleValueAsReg50");
        return S_OK;
    }

    HRESULT EnumClassesOfCategory(const std::string& CatID, VARIANT_BOOL Include32bitComponents,
                                  VARIANT_BOOL Include64bitComponents, _CCollection** classes) override {
        const bool part32 = Include32bitComponents != VARIANT_FALSE;
        const bool part64 = Include64bitComponents != VARIANT_FALSE && IsWow64Now();
        const bool both = part32 && part64;
        ComPtr<_CCollection> c = newCollection();
        const std::string below = kCategoriesKey + ("\\" + CatID);
        auto scan = [&](LONG root, bool skipListed) -> HRESULT {
            UniqueHKey clsids;
            if (OpenKey(root, "CLSID", true, &clsids) != ERROR_SUCCESS) return S_OK;
            const REGSAM sam = KEY_READ | (regkeys::rootOf(root).view64 ? KEY_WOW64_64KEY : 0);
            std::string path; // reused for every class
            // Keys are opened below the CLSID key: the same keys, found
            // without a second walk from the root.
            const auto consider = [&](const std::string& name) {
                VARIANT_BOOL listed = VARIANT_FALSE;
                if (skipListed && SUCCEEDED(c->IsInCollection(name, &listed)) && listed != VARIANT_FALSE)
                    return; // found in the other view already
                path.assign(name).append(below);
                UniqueHKey k;
                if (RegOpenKeyEx(clsids.get(), path, 0, sam, k.put()) == ERROR_SUCCESS) add(c.get(), name, both);
            };
            Categorized& known = categorized_[regkeys::rootOf(root).view64 ? 1 : 0];
            const std::uint64_t stamp = winsys::registryChangeStamp();
            if (known.root == root && known.stamp == stamp) {
                for (const std::string& name : known.classes) consider(name);
                return S_OK;
            }
            known = Categorized{};
            std::vector<std::string> found;
            std::string name;
            for (DWORD i = 0;; ++i) {
                if (LSTATUS s = RegEnumKeyEx(clsids.get(), i, &name)) {
                    if (s != static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS))
                        return listingFailed(s, "EnumClassesOfCategory");
                    known = Categorized{root, stamp, std::move(found)};
                    return S_OK;
                }
                // A class without the key of its categories has none of them.
                path.assign(name).append(kCategoriesKey);
                UniqueHKey k;
                if (RegOpenKeyEx(clsids.get(), path, 0, sam, k.put()) != ERROR_SUCCESS) continue;
                found.push_back(name);
                consider(name);
            }
        };
        if (part32)
            if (HRESULT h = scan(halvenlib::HKEY_CLASSES_ROOT, false); FAILED(h)) return h;
        if (part64)
            if (HRESULT h = scan(halvenlib::HKEY_CLASSES_ROOT_64BIT, both); FAILED(h)) return h;
        *classes = c.detach();
        return S_OK;
    }

private:
    bool query(LONG key, const std::string& subKey, const std::string& name, std::vector<BYTE>* data) {
        return read(key, subKey, name, data) == ERROR_SUCCESS;
    }

    // A listing of many add-ons reads a value of each of thousands of keys
    // that share their path's start (a helper object's key, a class's
    // server), and each read would walk the whole path from the root again.
    // So the keys that two reads in a row share are kept open, one for each
    // root read from, while the registry stays unchanged, and the rest of
    // the path is read from there: the key it reaches is the one the whole
    // path names from the root (the walk passes through the shared keys).
    struct SharedStart {
        LONG root = 0;
        std::uint64_t stamp = 0;
        std::string lastPath; // of the last read below this root
        std::string start;    // the open key's path; empty when none is open
        UniqueHKey key;
    };
    static constexpr std::size_t kRootsKept = 4;

    // Value `name` of `subKey` below `key`, read as an opened key would give it.
    LSTATUS read(LONG key, const std::string& subKey, const std::string& name, std::vector<BYTE>* data) {
        const regkeys::Root root = regkeys::rootOf(key);
        DWORD type = 0;
        if (root.view64 && !IsWow64()) { // fails as it says
            UniqueHKey k;
            if (LSTATUS s = OpenKey(key, subKey, true, &k)) return s;
            return RegQueryValueEx(k.get(), name, &type, data);
        }
        const REGSAM sam = root.view64 ? KEY_READ | KEY_WOW64_64KEY : regkeys::kMaximumAllowed;
        const std::uint64_t stamp = winsys::registryChangeStamp();
        SharedStart* s = nullptr;
        for (SharedStart& c : starts_)
            if (c.root == key && c.stamp == stamp) s = &c;
        if (!s) {
            s = &starts_[nextStart_++ % kRootsKept];
            *s = SharedStart{key, stamp, {}, {}, {}};
        }
        const bool below = !s->start.empty() && subKey.size() > s->start.size() + 1 &&
                           subKey.compare(0, s->start.size(), s->start) == 0 && subKey[s->start.size()] == '\\';
        if (!below) {
            s->key.reset();
            s->start.clear();
        }
        // A read below the open key that shares more with the last read
        // opens that longer start in its place: reads below one key that
        // began below a shorter start would otherwise walk the difference
        // every time. When it cannot be opened the open key stays. (The last
        // path is below the open key too.)
        const std::size_t end = sharedStartOf(subKey, s->lastPath, below ? s->start.size() + 1 : 0);
        if (end > s->start.size() && subKey.front() != '\\') {
            UniqueHKey k;
            if (RegOpenKeyEx(root.handle, subKey.substr(0, end), 0, sam, k.put()) == ERROR_SUCCESS) {
                s->start = subKey.substr(0, end);
                s->key = std::move(k);
            }
        }
        s->lastPath = subKey;
        if (s->start.empty()) return winsys::queryRegistryValue(root.handle, subKey, sam, name, &type, data);
        const std::string_view rest = std::string_view(subKey).substr(s->start.size() + 1);
        const LSTATUS r = winsys::queryRegistryValue(s->key.get(), rest, sam, name, &type, data);
        if (r == ERROR_SUCCESS || r == kNotFound) return r;
        s->key.reset(); // the open key went bad: the whole path, as ever
        s->start.clear();
        return winsys::queryRegistryValue(root.handle, subKey, sam, name, &type, data);
    }

    SharedStart starts_[kRootsKept];
    std::size_t nextStart_ = 0;

    // The classes of a view that have a key of categories, in enumeration
    // order, while the registry stays unchanged: the categories of explorer
    // bars are asked for one after the other, and the classes without any
    // (nearly all of them) need no look-up after the first.
    struct Categorized {
        LONG root = 0;
        std::uint64_t stamp = 0;
        std::vector<std::string> classes;
    };
    static constexpr const char* kCategoriesKey = "\\Implemented Categories";
    Categorized categorized_[2]; // by view: plain, 64-bit

    static bool set(LONG key, const std::string& subKey, const std::string& name, DWORD type,
                    const std::vector<BYTE>& data) {
        UniqueHKey k;
        return CreateKeyAnyOS(key, subKey, &k) == ERROR_SUCCESS &&
               RegSetValueEx(k.get(), name, type, data) == ERROR_SUCCESS;
    }

    HRESULT deleteTree(LONG key, const std::string& subKey, std::string* falseCause, VARIANT_BOOL* ok,
                       const char* member) {
        falseCause->clear();
        const std::string path = removeTrailingBackslash(subKey);
        if (path.empty()) return invalidArgument(member); // a root is never deleted, "\" included
        *ok = toVariantBool(deleteKeyAndBelow(key, path, falseCause));
        return S_OK;
    }

    // One call of the layer deletes the whole tree, writing its hive once;
    // a link key in it is deleted itself, never the keys it points at.
    static bool deleteKeyAndBelow(LONG key, const std::string& path, std::string* falseCause) {
        const regkeys::Root root = regkeys::rootOf(key);
        if (root.view64 && !IsWow64()) {
            *falseCause = "64-bit key on 32-bit OS.";
            return false;
        }
        const std::size_t cut = path.rfind('\\');
        const std::string parent = cut == std::string::npos ? std::string() : path.substr(0, cut);
        UniqueHKey k;
        LSTATUS s = OpenKey(key, parent, false, &k);
        if (s == ERROR_SUCCESS) s = RegDeleteTree(k.get(), cut == std::string::npos ? path : path.substr(cut + 1));
        if (s == ERROR_SUCCESS || s == kNotFound) return true;
        *falseCause = DescribeApiError(static_cast<DWORD>(s));
        return false;
    }

    // The names of the key's values in order, each put into the collection
    // as it is listed, into room made for them all (the values' data is not
    // read); null, with the reason, when the key cannot be opened or listed.
    static ComPtr<_CCollection> valueNames(LONG key, const std::string& subKey, std::string* falseCause) {
        UniqueHKey k;
        if (OpenKey(key, subKey, true, &k, falseCause) != ERROR_SUCCESS) return nullptr;
        DWORD values = 0; // left so when the count cannot be read
        RegQueryInfoKey(k.get(), nullptr, &values);
        ComPtr<_CCollection> c = newCollection(values);
        std::string name;
        for (DWORD i = 0;; ++i) {
            const LSTATUS s = RegEnumValue(k.get(), i, &name, nullptr, nullptr);
            if (s == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) return c;
            if (s != ERROR_SUCCESS) {
                *falseCause = DescribeApiError(static_cast<DWORD>(s));
                return nullptr;
            }
            add(c.get(), name, false);
        }
    }

    // One call of the layer copies the whole tree, writing its hive once; a
    // link key is copied as a link, so a restore puts back what was there.
    static bool copyTree(LONG key, const std::string& subKey, LONG toKey, const std::string& putTo,
                         std::string* falseCause) {
        falseCause->clear();
        const std::size_t cut = subKey.rfind('\\');
        const std::string last = subKey.substr(cut == std::string::npos ? 0 : cut + 1);
        const std::string parent = cut == std::string::npos ? std::string() : subKey.substr(0, cut);
        UniqueHKey to, from, above;
        if (CreateKeyAnyOS(toKey, regkeys::childPath(putTo, last), &to, falseCause) != ERROR_SUCCESS) return false;
        if (OpenKey(key, subKey, true, &from, falseCause) != ERROR_SUCCESS) return false;
        if (OpenKey(key, parent, true, &above, falseCause) != ERROR_SUCCESS) return false;
        if (LSTATUS s = RegCopyTree(above.get(), last, to.get())) {
            *falseCause = FormatSystemMessage(static_cast<DWORD>(s));
            return false;
        }
        return true;
    }

    static bool copyValue(LONG key, const std::string& subKey, const std::string& name, LONG toKey,
                          const std::string& toSubKey, std::string* falseCause) {
        falseCause->clear();
        DWORD type = 0;
        std::vector<BYTE> data;
        {
            UniqueHKey from;
            if (OpenKey(key, subKey, true, &from, falseCause) != ERROR_SUCCESS) return false;
            if (LSTATUS s = RegQueryValueEx(from.get(), name, &type, &data)) {
                *falseCause = FormatSystemMessage(static_cast<DWORD>(s));
                return false;
            }
        }
        UniqueHKey to;
        if (CreateKeyAnyOS(toKey, toSubKey, &to, falseCause) != ERROR_SUCCESS) return false;
        if (LSTATUS s = RegSetValueEx(to.get(), name, type, data)) {
            *falseCause = FormatSystemMessage(static_cast<DWORD>(s));
            return false;
        }
        return true;
    }
};

HRESULT createInstance(REFIID riid, void** ppv) { return createAs<CRegistry>(riid, ppv); }

const ClassRegistration kReg{{CLSID_CRegistry, "CRegistry", "Halvenlib.CRegistry", 0, &createInstance},
                             {{_CRegistry::iid, "_CRegistry"}, {GUID_enRegistryKey, "enRegistryKey"}}};

} // namespace

} // namespace halvenlib
