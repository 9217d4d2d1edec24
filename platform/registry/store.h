#pragma once
// The registry store: the key trees of the machine's three hives and the
// rules that join them into the registry a 32-bit program sees.
//
//   system.reg   HKLM
//   user.reg     the current user: HKCU and HKU\<SID>
//   userdef.reg  HKU\.Default
//
// Keys keep their subkeys sorted without regard to case, in Wine's order
// (found by binary search), and their values in creation order. A Location is what a key
// handle stands for: one key, the merged classes key of HKCR (user over
// machine), the HKU root, or an empty key (HKEY_PERFORMANCE_DATA).
//
// 32-bit view on 64-bit Windows: below HKLM\Software (but for Classes and
// Wow6432Node) names are looked up in the Wow6432Node child, and the key
// itself reads as that child. Below HKLM\Software\Classes and the users'
// Software\Classes only the names that their Wow6432Node child holds are
// redirected; any other name is shared by both views (and a new one is made
// in the shared place), as Windows 7 shares its class keys. Link keys ("#link" with a REG_LINK SymbolicLinkValue
// naming \Registry\Machine\... or \Registry\User\<SID>\...) are followed.
//
// The store is not thread-safe; registry.cpp serialises all calls.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <ext/atomicity.h>

#include "platform/core/machine.h"
#include "platform/core/result.h"
#include "platform/core/wintypes.h"
#include "platform/files/hostfile.h"
#include "platform/registry/value_data.h"

namespace winsys::reg {

// FILETIME ticks: 100 ns since 1601-01-01 UTC.
using FileTime = std::uint64_t;
FileTime fileTimeNow();
// Whole seconds since 1970, as the number after a hive's key line.
std::uint32_t unixSeconds(FileTime t);

// The order of subkeys: without regard to case, as Wine orders them (by
// lower-case letters, so "_x" comes before "a"); equal exactly when
// equalsNoCase says so.
int compareKeyNames(std::string_view a, std::string_view b);
struct LessKeyName {
    bool operator()(std::string_view a, std::string_view b) const { return compareKeyNames(a, b) < 0; }
};

// A key's or value's name in 16 bytes: up to 15 bytes in place (the last
// byte holding the length), a longer one in a block of its size rounded to
// eight bytes, from the store's slabs (small_blocks.h) when it is short.
// A hive holds hundreds of thousands of names, most of them short.
class CompactName {
public:
    CompactName() { room_[kLast] = 0; }
    explicit CompactName(std::string_view name);
    CompactName(const CompactName& other) : CompactName(other.view()) {}
    CompactName& operator=(const CompactName& other);
    CompactName(CompactName&& other) noexcept;
    CompactName& operator=(CompactName&& other) noexcept;
    ~CompactName() { release(); }

    std::string_view view() const;
    operator std::string_view() const { return view(); }
    bool empty() const { return view().empty(); }
    friend bool operator==(const CompactName& a, const CompactName& b) { return a.view() == b.view(); }
    friend bool operator==(const CompactName& a, std::string_view b) { return a.view() == b; }

private:
    static constexpr std::size_t kLast = 15;
    static constexpr unsigned char kHeld = 0xFF; // in the last byte: the bytes are on the heap
    struct Held {
        char* bytes;
        std::uint32_t size;
    };
    bool held() const { return static_cast<unsigned char>(room_[kLast]) == kHeld; }
    void release();

    alignas(8) char room_[16];
};

struct Value {
    CompactName name; // UTF-8; empty for the default value
    win::DWORD type = win::REG_NONE;
    ValueData data;
};

class Key;

// A counted reference to a key. The count lives in the key, so that a key
// is one allocation of its own size and a reference is one pointer: a hive
// holds hundreds of thousands of keys, each held by its parent's array.
class KeyRef {
public:
    KeyRef() = default;
    KeyRef(std::nullptr_t) {}
    KeyRef(const KeyRef& other);
    KeyRef(KeyRef&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    KeyRef& operator=(KeyRef other) noexcept {
        std::swap(key_, other.key_);
        return *this;
    }
    ~KeyRef();

    // A new key, held by this reference alone.
    static KeyRef make(std::string_view name, Key* parent);

    Key* get() const { return key_; }
    Key* operator->() const { return key_; }
    Key& operator*() const { return *key_; }
    explicit operator bool() const { return key_ != nullptr; }
    friend bool operator==(const KeyRef& a, const KeyRef& b) { return a.key_ == b.key_; }
    friend bool operator==(const KeyRef& a, std::nullptr_t) { return a.key_ == nullptr; }

private:
    Key* key_ = nullptr;
};

class Key {
public:
    Key(std::string_view name, Key* parent);
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    std::string_view name() const { return name_.view(); }
    Key* parent() const { return parent_; }
    bool deleted() const { return deleted_; }

    // Sorted by compareKeyNames.
    std::span<const KeyRef> subkeys() const {
        if (unsorted_) sortSubkeys();
        return {subkeyData(), subkeyCount_};
    }
    KeyRef findSubkey(std::string_view name) const;
    // Finds `name` or inserts a new key by that name (case as given).
    KeyRef addSubkey(std::string_view name, bool* created = nullptr);
    // Unlinks `child` and marks it and everything below it deleted.
    void removeSubkey(const Key* child);

    // In creation order.
    std::span<const Value> values() const { return {values_, valueCount_}; }
    const Value* findValue(std::string_view name) const;
    // Returns false when the value already held exactly this type and data.
    bool setValue(std::string_view name, win::DWORD type, const win::BYTE* data, std::size_t size);
    bool setValue(std::string_view name, win::DWORD type, const ValueData& data);
    // The loader's path: values are appended as read, and a section's
    // repeated names are folded afterwards (the last data win).
    void appendLoadedValue(Value v);
    void dedupeLoadedValues();
    bool deleteValue(std::string_view name);
    void clearValues();

    // What the hive file keeps of a key beyond names and values.
    // "#time=", when the section had one.
    std::optional<FileTime> time() const { return hasTime_ ? std::optional<FileTime>(time_) : std::nullopt; }
    void setTime(std::optional<FileTime> t) {
        hasTime_ = t.has_value();
        time_ = t.value_or(0);
    }
    // "#class=" (UTF-8); null when the key has none.
    const std::string* klass() const;
    void setClass(std::string klass);
    // Lines of the key's section that the loader could not read (or that are
    // Wine's own options), written back as they stood.
    const std::vector<std::string>& unreadLines() const;
    void keepUnreadLine(std::string line);

    // Stamps the key as changed now.
    void touch();
    // The link's target path when this is a followable link key.
    std::optional<std::string> linkTarget() const;
    // Marks this key and everything below it deleted (its hive's file, read
    // again, no longer holds it).
    void markDeleted();

    // A slot of a subkey index: the subkey's position among the subkeys,
    // plus one (0 for a free slot), in the low 29 bits, and the top three
    // bits of its name's hash above them, which the slot's place does not
    // tell. Four bytes: a key of 100,000 class ids has an index of 262,144
    // slots.
    struct LookupSlot {
        std::uint32_t bits = 0;
    };

private:
    friend class KeyRef;
    // Keys, like their long names and short arrays, live in the store's
    // slabs (small_blocks.h).
    static void* operator new(std::size_t size);
    static void operator delete(void* key) noexcept;

    // The fields are laid out so that a key takes as few bytes as it can
    // (72): a hive may hold hundreds of thousands of keys. Subkeys and
    // values are arrays known by their address and count alone (see
    // store.cpp), so that a key with one value holds that value in a block
    // of its own size and a key without subkeys holds none. A key with one
    // subkey holds it in place of the array's address: every key of a class
    // id has its one InProcServer32.
    CompactName name_;
    Key* parent_;
    union Subkeys {
        KeyRef* many; // subkeyCount_ != 1
        KeyRef one;   // subkeyCount_ == 1
        Subkeys() : many(nullptr) {}
        ~Subkeys() {}
    } subkeys_;
    Value* values_ = nullptr;
    // What only some keys need, made on demand so that the many small keys
    // do not carry it: the subkeys' and values' indexes of wide keys, a
    // section's class and unread lines, and how many subkeys are in order
    // while some are not.
    struct Extra;
    mutable std::unique_ptr<Extra> extra_;
    FileTime time_ = 0;
    // KeyRef's count, changed as shared_ptr changes its own: atomically
    // once the process has a second thread.
    _Atomic_word refs_ = 1;

public:
    std::uint32_t seconds = 0; // number on the key line

private:
    // The counts leave room for the key's marks beside them (no key holds
    // half a billion subkeys or values), so that the key takes 72 bytes.
    std::uint32_t subkeyCount_ : 29 = 0;
    bool hasTime_ : 1 = false;
    bool deleted_ : 1 = false;
    // Some subkeys came out of order: the first Extra::sorted of them are in
    // order, those after them are found through a hashed index until the
    // next listing sorts them in, so that filling a wide key in any order
    // takes n log n time rather than a move of the array per key.
    mutable bool unsorted_ : 1 = false;
    std::uint32_t valueCount_ : 30 = 0;
    mutable bool indexed_ : 1 = false; // the value index is up to date

public:
    bool link : 1 = false; // "#link"

private:
    const KeyRef* subkeyData() const { return subkeyCount_ == 1 ? &subkeys_.one : subkeys_.many; }
    KeyRef* subkeyData() { return subkeyCount_ == 1 ? &subkeys_.one : subkeys_.many; }
    // How many subkeys from the first are in order.
    std::uint32_t sortedCount() const;
    void pushSubkey(KeyRef k);
    void eraseSubkey(std::size_t at);
    void clearSubkeys();
    Extra& extra() const;
    KeyRef findSorted(std::string_view name) const;
    // Through the index of all subkeys (made when missing), for a wide key.
    KeyRef findHashed(std::string_view name, std::uint64_t hash) const;
    // A new subkey by that name after the others.
    const KeyRef& appendSubkey(std::string_view name);
    // Keeps that index true after a subkey was appended.
    void appendedSubkey();
    void dropAll() const;
    KeyRef findInTail(std::string_view name, std::uint64_t hash) const;
    void addToTail(std::uint64_t hash, std::size_t position);
    void sortSubkeys() const;
    void dropTail() const;
    // Takes the subkeys away, leaving none.
    std::vector<KeyRef> takeSubkeys();
    void appendValue(Value v);
    // Position of a value by its upper-cased name, indexed on demand for
    // keys with many values so that filling a wide key is not quadratic.
    std::optional<std::size_t> valuePosition(std::string_view name) const;
};

inline KeyRef::KeyRef(const KeyRef& other) : key_(other.key_) {
    if (key_) __gnu_cxx::__atomic_add_dispatch(&key_->refs_, 1);
}

inline KeyRef::~KeyRef() {
    if (key_ && __gnu_cxx::__exchange_and_add_dispatch(&key_->refs_, -1) == 1) delete key_;
}

// One hive file's contents.
struct HiveTree {
    std::string relativeTo;  // header text after ";; All keys relative to "
    std::string arch;        // "win64", "win32", or empty when the file had no #arch line
    KeyRef root = KeyRef::make("", nullptr);
    // Lines the loader could not read, written back as they stood: those
    // before the first key, and the sections whose key line is bad.
    std::vector<std::string> unreadHead, unreadTail;
};

enum class HiveId { Machine = 0, User = 1, Default = 2 };
using HiveMask = unsigned; // bit (1 << HiveId)
inline HiveMask maskOf(HiveId h) { return 1u << static_cast<unsigned>(h); }
inline constexpr HiveMask kAllHives = 7;

struct Hive {
    HiveId id = HiveId::Machine;
    std::filesystem::path file;
    HiveTree tree;
    FileStamp stamp; // of the file when last read or written: another process's write changes it
    bool dirty = false;
    std::optional<Error> failed;       // the file could not be loaded: never touched
    std::vector<std::string> warnings; // bad lines skipped while loading
};

// A key of a hive; null key for "no such key".
struct Node {
    KeyRef key;
    Hive* hive = nullptr;
    explicit operator bool() const { return key != nullptr; }
};

// The predefined keys, in the order of their HKEY values (0x80000000 + n).
enum class RootKey { ClassesRoot, CurrentUser, LocalMachine, Users, PerformanceData, CurrentConfig, DynData };

// A key handle's target. In the 32-bit view a redirected key's contents are
// found at each use (Wow6432Node children, shared class names).
struct Location {
    enum class Kind { Key, Classes, Users, Empty };
    Kind kind = Kind::Key;
    bool view32 = false;      // resolved in the 32-bit view
    Node named;               // Key: the key the path names
    Node user, machine;       // Classes: the two keys merged (either may be null)
    std::string classesPath;  // Classes: the path below HKCR
    std::uint64_t resolvedAt = 0; // Classes: the store's change stamp when user and machine were found
};

// Enumeration of a merged key lists names computed once per store change.
// They are the keys' and values' own names, seen in place (a merged CLSID
// key lists 100,000 of them): the store checks the stamp before each use.
struct EnumCache {
    std::uint64_t stamp = ~std::uint64_t{0};
    std::vector<std::string_view> names;
};

class Store {
public:
    // Loads the machine's hives. A hive whose file cannot be read or has a
    // bad header is marked failed: its keys give ERROR_REGISTRY_CORRUPT and
    // its file is never written.
    static std::unique_ptr<Store> load(const Machine& m);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store();

    std::uint64_t machineSerial() const { return serial_; }
    // Unique across stores; a new one at every change of the trees.
    std::uint64_t changeStamp() const { return changes_; }
    bool is64bit() const { return is64bit_; }
    Hive& hive(HiveId id) { return hives_[static_cast<int>(id)]; }

    // `view32` asks for the 32-bit view; it means nothing on 32-bit Windows.
    Result<Location> root(RootKey which, bool view32);
    Result<Location> open(const Location& from, std::string_view path, bool view32, bool openLink);
    // Opens or creates; `created` tells which. Changed hives go into `changed`.
    // An existing key is opened exactly as open() opens it, changing nothing.
    Result<Location> create(const Location& from, std::string_view path, bool view32, bool openLink, bool* created,
                            HiveMask& changed);

    // Fails with ERROR_KEY_DELETED when the location's key is gone.
    Result<void> check(const Location& at) const;
    Result<const Value*> queryValue(const Location& at, std::string_view name);
    Result<void> setValue(const Location& at, std::string_view name, win::DWORD type, const win::BYTE* data,
                          std::size_t size, HiveMask& changed);
    // A merged key loses the value in both places.
    Result<void> deleteValue(const Location& at, std::string_view name, HiveMask& changed);
    // The name stays valid while the store is unchanged.
    Result<std::string_view> enumSubkey(const Location& at, std::size_t index, EnumCache& cache);
    Result<const Value*> enumValue(const Location& at, std::size_t index, EnumCache& cache);
    // Numbers of subkeys and values.
    Result<std::pair<std::size_t, std::size_t>> countInfo(const Location& at, EnumCache& keys, EnumCache& values);
    bool hasValues(const Location& at);

    // Deletes a key without subkeys (ERROR_ACCESS_DENIED otherwise, and for
    // a hive's root); an empty path names `from` itself. A link key is
    // deleted, not its target; a merged key goes from both places.
    Result<void> deleteKey(const Location& from, std::string_view path, bool view32, HiveMask& changed);
    // Deletes a key with everything below it; an empty path empties `from`.
    Result<void> deleteTree(const Location& from, std::string_view path, bool view32, HiveMask& changed);

    // Copies the values and subkeys of `path` below `from` into `to`; a link
    // key is copied as a link and never descended through. A merged classes
    // key is copied machine first, then user, so the user's values win.
    Result<void> copyTree(const Location& from, std::string_view path, const Location& to, HiveMask& changed);

    // The hives a location reads from or writes to.
    HiveMask hivesOf(const Location& at) const;
    // Writes the dirty hives in `which`, all or none: every temporary file is
    // written and flushed before the first rename. When one fails, the dirty
    // hives of `which` are read again from their files, so that what the
    // store holds is what the disk holds, and the first error is returned.
    Result<void> flush(HiveMask which);
    // Drops the unwritten changes of the hives in `which`: each dirty one is
    // read again from its file (locations move over with rebind()).
    void discard(HiveMask which);
    // Reads again each hive whose file another process changed since this
    // store read or wrote it; returns those hives. Locations of their old
    // trees are moved over with rebind().
    HiveMask refresh();
    // Points a location's keys of reloaded hives at the same keys of the new
    // trees (or at deleted keys when the file no longer holds them).
    void rebind(Location& at) const;
    // Frees the trees that reloading replaced. Until then they stay whole,
    // since rebind() finds a key's place in the new tree through its old
    // parents; call it once every location has been rebound.
    void releaseReplacedTrees() { replaced_.clear(); }

    // Serialises the writers of one prefix across processes: an exclusive
    // lock on a file in the prefix, held from reading a hive to writing it.
    Result<void> lockWriters();
    void unlockWriters();
    // The full name of the key a location stands for, after links and the
    // view's redirection ("\\Registry\\Machine\\Software\\X"): two
    // locations of one key give the same name. Merged classes keys name both
    // of their keys.
    Result<std::string> keyName(const Location& at);

    // Bad lines skipped and hives that failed, for people.
    std::vector<std::string> warnings() const;

private:
    Store() = default;

    enum class Redirect { None, Software, Classes };
    struct WalkMode {
        bool view32;
        bool openLink; // the last name is not followed when it is a link
        bool create;
    };

    // Change stamps are unique across stores, so that no enumeration cache
    // of a dropped store looks fresh.
    static std::uint64_t nextStamp();
    Redirect redirectOf(const Node& n) const;
    // True when the 32-bit view looks `next` up in cur's Wow6432Node child.
    bool hopsBefore(const Node& cur, std::string_view next) const;
    void noteChange(Hive* h, HiveMask* changed);
    Result<Node> hiveRoot(HiveId id);
    Result<Node> userHive(std::string_view name);
    Result<KeyRef> addKey(const Node& parent, std::string_view name, HiveMask* changed);
    // The key that holds a named key's contents in the view.
    Node effective(const Node& named, bool view32, bool create, HiveMask* changed);
    Node readNode(const Node& named, bool view32);
    Result<Node> writeNode(const Location& at, HiveMask& changed);
    // Follows a path's names from `from`. Without `mode.create` a missing
    // key gives a null node rather than an error: lookups that miss are many.
    Result<Node> walk(Node from, std::string_view path, const WalkMode& mode, bool* created, HiveMask* changed,
                      int& hops);
    Result<Node> followLink(const std::string& target, bool create, HiveMask* changed, int& hops);
    Result<Location> classes(std::string_view path, bool view32, bool openLink);
    // A path below a merged classes key, in the view it was opened in.
    Result<Location> classesBelow(const Location& from, std::string_view path, bool openLink);
    int existingClassesDepth(HiveId id, std::string_view path, bool view32);
    bool mergesClasses(const Node& e, bool view32) const;
    // The names a key lists in the view, sorted: its subkeys' own, valid
    // while the tree is unchanged.
    std::vector<std::string_view> viewSubkeyNames(const Node& e, bool view32) const;
    void refreshKeyNames(const Node& e, bool view32, EnumCache& cache);
    void refreshClassesKeys(const Location& at, EnumCache& cache);
    void refreshClassesValues(const Location& at, EnumCache& cache);
    Result<std::vector<Node>> deletionTargets(const Location& from, std::string_view path, bool view32);
    void unlink(const Node& n, HiveMask& changed);
    Result<void> copyKeyInto(const Key& source, const Node& into, HiveMask& changed);

    void reloadHive(Hive& h);
    void rebindNode(Node& n) const;

    std::uint64_t serial_ = 0;
    int lockFd_ = -1;
    int lockDepth_ = 0;
    bool is64bit_ = true;
    std::string userSid_;
    Hive hives_[3];
    std::vector<KeyRef> replaced_; // old roots awaiting releaseReplacedTrees()
    std::uint64_t changes_ = 0; // stamp of the last change; merged enumerations compare against it
};

// Writes `bytes` to `file` atomically: a temporary file in the same folder,
// fsync, rename over the old file, fsync of the folder. On failure the old
// file is untouched and the temporary file removed.
Result<void> writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// The two halves of writeFileAtomically, for writing several files together:
// stageFile writes and flushes the temporary file (removing it on failure);
// commitStaged renames it over the file and flushes the folder; dropStaged
// removes it unused.
struct StagedFile {
    std::filesystem::path file, temporary;
};
Result<StagedFile> stageFile(const std::filesystem::path& file, std::string_view bytes);
// The file's bytes given in pieces: `produce` hands each to its argument in
// order, and gives false when it could not make them all.
using FileProducer = std::function<bool(const std::function<bool(std::string_view)>&)>;
Result<StagedFile> stageFile(const std::filesystem::path& file, const FileProducer& produce);
Result<void> commitStaged(const StagedFile& staged);
void dropStaged(const StagedFile& staged);

// Win32 error number for an errno value of a failed write.
win::DWORD winErrorFromErrno(int err);

} // namespace winsys::reg

namespace winsys::testing {

// Makes hive writes fail, to test that an interrupted write leaves the old
// file whole: after `afterBytes` bytes of the temporary file, or just before
// the rename. The failure reports `err`. With `onlyFile` ("user.reg") only
// that hive's writes fail. HiveWriteFault::None restores. Set it while no
// other thread writes.
enum class HiveWriteFault { None, AfterBytes, BeforeRename };
void failHiveWrites(HiveWriteFault where, std::size_t afterBytes = 0, int err = EIO, std::string onlyFile = {});

// The hive files this process has written (renamed into place) so far.
std::uint64_t hiveWritesDone();

} // namespace winsys::testing
