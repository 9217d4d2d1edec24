#include "platform/registry/store.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <numeric>
#include <stdexcept>
#include <unordered_map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/text.h"
#include "platform/registry/hive.h"
#include "platform/registry/small_blocks.h"
#include "platform/registry/store_detail.h"

namespace fs = std::filesystem;

namespace winsys::reg {

namespace {

constexpr FileTime kUnixEpoch = 116444736000000000ull; // 1970-01-01 in FILETIME ticks
constexpr FileTime kTicksPerSecond = 10000000ull;

int compareKey(const KeyRef& k, std::string_view name) { return compareKeyNames(k->name(), name); }

// A key's subkeys and values are arrays known by their address and count
// alone: the room of one is always its count rounded up to a power of two
// (or more, after removals), so a key with one value holds exactly that
// value, and one without holds nothing. Each of these gives the new count.
// The counts share their words with the key's marks: kMaxItems is the most
// either holds.
constexpr std::uint32_t kMaxItems = (1u << 29) - 1;

template <class T>
std::uint32_t appendItem(T*& items, std::uint32_t count, T item) {
    if (count == kMaxItems) throw std::length_error("too many subkeys or values in one registry key");
    if (count == 0 || std::has_single_bit(count)) {
        const std::size_t room = count == 0 ? 1 : std::size_t{count} * 2;
        T* grown = static_cast<T*>(small::allocate(room * sizeof(T)));
        for (std::uint32_t i = 0; i < count; ++i) {
            ::new (grown + i) T(std::move(items[i]));
            items[i].~T();
        }
        small::release(items);
        items = grown;
    }
    ::new (items + count) T(std::move(item));
    return count + 1;
}

// Drops the items from `keep` on.
template <class T>
std::uint32_t truncateItems(T*& items, std::uint32_t count, std::uint32_t keep) {
    while (count > keep) items[--count].~T();
    if (count == 0) {
        small::release(items);
        items = nullptr;
    }
    return count;
}

template <class T>
std::uint32_t eraseItem(T*& items, std::uint32_t count, std::size_t at) {
    std::move(items + at + 1, items + count, items + at);
    return truncateItems(items, count, count - 1);
}

// Lower case of an upper-case folded unit: the candidates foldCase maps onto it.
char32_t lowerOfFolded(char32_t u) {
    if (u < 0x80) return u >= 'A' && u <= 'Z' ? u + 32 : u;
    if (u == 0x178) return 0xFF;
    for (char32_t cand : {u + 32, u + 1, u + 80})
        if (foldCase(cand) == u) return cand;
    return u;
}

char32_t orderOf(char32_t c) { return lowerOfFolded(foldCase(c)); }

} // namespace

int compareKeyNames(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    // Equal runs of plain ASCII, eight bytes at a time: the long shared
    // starts of class ids.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y || (x & 0x8080808080808080ull)) break;
    }
    for (; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x >= 0x80 || y >= 0x80) {
            // Wine compares UTF-16 units.
            const std::u16string wa = toUtf16KeepingSurrogates(a.substr(i)), wb = toUtf16KeepingSurrogates(b.substr(i));
            const std::size_t m = std::min(wa.size(), wb.size());
            for (std::size_t k = 0; k < m; ++k) {
                const char32_t p = orderOf(wa[k]), q = orderOf(wb[k]);
                if (p != q) return p < q ? -1 : 1;
            }
            return wa.size() == wb.size() ? 0 : wa.size() < wb.size() ? -1 : 1;
        }
        if (x == y) continue;
        const unsigned p = x >= 'A' && x <= 'Z' ? x + 32u : x;
        const unsigned q = y >= 'A' && y <= 'Z' ? y + 32u : y;
        if (p != q) return p < q ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

FileTime fileTimeNow() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return kUnixEpoch + static_cast<FileTime>(ns / 100);
}

std::uint32_t unixSeconds(FileTime t) {
    return t < kUnixEpoch ? 0 : static_cast<std::uint32_t>((t - kUnixEpoch) / kTicksPerSecond);
}

// ---- Names ----------------------------------------------------------------

CompactName::CompactName(std::string_view name) {
    if (name.size() < kLast + 1) {
        std::memcpy(room_, name.data(), name.size());
        room_[kLast] = static_cast<char>(name.size());
        return;
    }
    const Held h{static_cast<char*>(small::allocate(name.size())), static_cast<std::uint32_t>(name.size())};
    std::memcpy(h.bytes, name.data(), name.size());
    std::memcpy(room_, &h, sizeof h);
    room_[kLast] = static_cast<char>(kHeld);
}

CompactName& CompactName::operator=(const CompactName& other) {
    if (this != &other) *this = CompactName(other.view());
    return *this;
}

CompactName::CompactName(CompactName&& other) noexcept {
    std::memcpy(room_, other.room_, sizeof room_);
    other.room_[kLast] = 0;
}

CompactName& CompactName::operator=(CompactName&& other) noexcept {
    if (this != &other) {
        release();
        std::memcpy(room_, other.room_, sizeof room_);
        other.room_[kLast] = 0;
    }
    return *this;
}

void CompactName::release() {
    if (!held()) return;
    Held h;
    std::memcpy(&h, room_, sizeof h);
    small::release(h.bytes);
    room_[kLast] = 0;
}

std::string_view CompactName::view() const {
    if (!held()) return {room_, static_cast<std::size_t>(room_[kLast])};
    Held h;
    std::memcpy(&h, room_, sizeof h);
    return {h.bytes, h.size};
}

// ---- Keys -----------------------------------------------------------------

// The indexes use open addressing by a hash of the upper-cased name, at
// most half full.
struct Key::Extra {
    using TailSlot = LookupSlot;
    // The subkeys after the sorted ones, while allSlots is not made.
    std::vector<TailSlot> tailSlots;
    std::unordered_map<std::string, std::size_t> valueIndex;
    // Every subkey of a wide key that is looked up, so that a lookup costs
    // one hash instead of a binary search over (often long, alike) names:
    // made at the first lookup after the subkeys were put in order, and kept
    // up to date as keys are appended. While it is made it finds the
    // unsorted subkeys too, and tailSlots is let go.
    std::vector<TailSlot> allSlots;
    bool allValid = false;
    // While some subkeys are out of order: how many from the first are in order.
    std::uint32_t sorted = 0;
    // The rare parts of a hive section, made when met.
    std::optional<std::string> klass;
    std::vector<std::string> unreadLines;
};

Key::Extra& Key::extra() const {
    if (!extra_) extra_ = std::make_unique<Extra>();
    return *extra_;
}

std::uint32_t Key::sortedCount() const { return unsorted_ ? extra_->sorted : subkeyCount_; }

void Key::pushSubkey(KeyRef k) {
    if (subkeyCount_ == 0) {
        ::new (&subkeys_.one) KeyRef(std::move(k));
        subkeyCount_ = 1;
        return;
    }
    if (subkeyCount_ == 1) {
        // The one held in place moves into an array of two.
        auto* two = static_cast<KeyRef*>(small::allocate(2 * sizeof(KeyRef)));
        ::new (two) KeyRef(std::move(subkeys_.one));
        ::new (two + 1) KeyRef(std::move(k));
        subkeys_.one.~KeyRef();
        subkeys_.many = two;
        subkeyCount_ = 2;
        return;
    }
    subkeyCount_ = appendItem(subkeys_.many, subkeyCount_, std::move(k));
}

void Key::eraseSubkey(std::size_t at) {
    if (subkeyCount_ == 1) {
        clearSubkeys();
        return;
    }
    subkeyCount_ = eraseItem(subkeys_.many, subkeyCount_, at);
    if (subkeyCount_ == 1) {
        KeyRef last = std::move(subkeys_.many[0]);
        truncateItems(subkeys_.many, 1, 0);
        ::new (&subkeys_.one) KeyRef(std::move(last));
    }
}

void Key::clearSubkeys() {
    if (subkeyCount_ == 1) {
        subkeys_.one.~KeyRef();
        subkeys_.many = nullptr;
    } else {
        truncateItems(subkeys_.many, subkeyCount_, 0);
    }
    subkeyCount_ = 0;
    unsorted_ = false;
}

namespace {

// A key with this many subkeys finds them through the index of them all.
constexpr std::size_t kWideKey = 16;

// A slot's parts (see Key::LookupSlot). The positions fit: a key holds at
// most kMaxItems subkeys.
constexpr unsigned kTagShift = 29;
constexpr std::uint32_t kPositionBits = (1u << kTagShift) - 1;
static_assert(kMaxItems <= kPositionBits, "a slot holds any subkey's position");
std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 61); }
std::uint32_t positionIn(Key::LookupSlot slot) { return slot.bits & kPositionBits; } // plus one

void placeSlot(std::vector<Key::LookupSlot>& slots, std::uint64_t hash, std::size_t position) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = hash & mask;
    while (slots[i].bits) i = (i + 1) & mask;
    slots[i] = Key::LookupSlot{tagOf(hash) << kTagShift | static_cast<std::uint32_t>(position + 1)};
}

// The one of `subkeys` with that name that `slots` hold under its hash.
KeyRef findInSlots(const std::vector<Key::LookupSlot>& slots, const KeyRef* subkeys,
                                 std::string_view name, std::uint64_t hash) {
    const std::size_t mask = slots.size() - 1;
    const std::uint32_t tag = tagOf(hash);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Key::LookupSlot slot = slots[i];
        if (slot.bits == 0) return nullptr;
        if (slot.bits >> kTagShift == tag && compareKey(subkeys[positionIn(slot) - 1], name) == 0)
            return subkeys[positionIn(slot) - 1];
    }
}

} // namespace

namespace {

// Gives the table's memory back (assigning {} would only empty it).
void freeSlots(std::vector<Key::LookupSlot>& slots) { std::vector<Key::LookupSlot>().swap(slots); }

// An index of all `subkeys`, at most half full.
void indexAll(std::vector<Key::LookupSlot>& slots, std::span<const KeyRef> subkeys) {
    std::size_t size = 64;
    while (size < subkeys.size() * 2 + 2) size *= 2;
    slots.assign(size, Key::LookupSlot{});
    for (std::size_t i = 0; i < subkeys.size(); ++i) placeSlot(slots, hashNoCase(subkeys[i]->name()), i);
}

} // namespace

KeyRef Key::findHashed(std::string_view name, std::uint64_t hash) const {
    Extra& x = extra();
    if (!x.allValid) {
        indexAll(x.allSlots, {subkeyData(), subkeyCount_});
        x.allValid = true;
        freeSlots(x.tailSlots);
    }
    return findInSlots(x.allSlots, subkeyData(), name, hash);
}

void Key::appendedSubkey() {
    if (!extra_ || !extra_->allValid) return;
    Extra& x = *extra_;
    // Grown here rather than dropped: the unsorted subkeys have no other index.
    if (std::size_t{subkeyCount_} * 2 > x.allSlots.size()) indexAll(x.allSlots, {subkeyData(), subkeyCount_});
    else
        placeSlot(x.allSlots, hashNoCase(subkeyData()[subkeyCount_ - 1]->name()), subkeyCount_ - 1);
}

static_assert(sizeof(Key) == 72, "a key's fields take 72 bytes");

KeyRef KeyRef::make(std::string_view name, Key* parent) {
    KeyRef k;
    k.key_ = new Key(name, parent); // its count starts at one: this reference's
    return k;
}

void* Key::operator new(std::size_t size) { return small::allocate(size); }

void Key::operator delete(void* key) noexcept { small::release(key); }

Key::Key(std::string_view name, Key* parent) : name_(name), parent_(parent) {}

Key::~Key() {
    clearSubkeys();
    truncateItems(values_, valueCount_, 0);
}

const std::string* Key::klass() const { return extra_ && extra_->klass ? &*extra_->klass : nullptr; }

void Key::setClass(std::string klass) { extra().klass = std::move(klass); }

const std::vector<std::string>& Key::unreadLines() const {
    static const std::vector<std::string> kNone;
    return extra_ ? extra_->unreadLines : kNone;
}

void Key::keepUnreadLine(std::string line) { extra().unreadLines.push_back(std::move(line)); }

KeyRef Key::findInTail(std::string_view name, std::uint64_t hash) const {
    if (!extra_) return nullptr;
    if (extra_->allValid) return findInSlots(extra_->allSlots, subkeyData(), name, hash);
    if (extra_->tailSlots.empty()) return nullptr;
    return findInSlots(extra_->tailSlots, subkeyData(), name, hash);
}

void Key::addToTail(std::uint64_t hash, std::size_t position) {
    if (extra_ && extra_->allValid) return; // the index of all subkeys finds it
    auto& slots = extra().tailSlots;
    const std::size_t count = subkeyCount_ - sortedCount();
    if (count * 2 > slots.size()) {
        // Grown, each slot placed again by its subkey's hash (a slot keeps
        // only three bits of it).
        const std::vector<Extra::TailSlot> old = std::move(slots);
        slots.assign(std::max<std::size_t>(16, old.size() * 2), Extra::TailSlot{});
        for (const Extra::TailSlot& s : old)
            if (s.bits) placeSlot(slots, hashNoCase(subkeyData()[positionIn(s) - 1]->name()), positionIn(s) - 1);
    }
    placeSlot(slots, hash, position);
}

void Key::dropTail() const {
    if (extra_) freeSlots(extra_->tailSlots);
    dropAll();
}

void Key::dropAll() const {
    if (!extra_) return;
    freeSlots(extra_->allSlots);
    extra_->allValid = false;
}

KeyRef Key::findSorted(std::string_view name) const {
    const KeyRef* first = subkeyData();
    const KeyRef* sortedEnd = first + sortedCount();
    const KeyRef* it = std::lower_bound(first, sortedEnd, name,
                               [](const KeyRef& k, std::string_view n) { return compareKey(k, n) < 0; });
    return it != sortedEnd && compareKey(*it, name) == 0 ? *it : nullptr;
}

KeyRef Key::findSubkey(std::string_view name) const {
    if (subkeyCount_ >= kWideKey) return findHashed(name, hashNoCase(name));
    if (auto found = findSorted(name)) return found;
    return unsorted_ ? findInTail(name, hashNoCase(name)) : nullptr;
}

const KeyRef& Key::appendSubkey(std::string_view name) {
    pushSubkey(KeyRef::make(name, this));
    return subkeyData()[subkeyCount_ - 1];
}

KeyRef Key::addSubkey(std::string_view name, bool* created) {
    if (created) *created = false;
    // Hive files list keys in order, so most insertions go at the end.
    if (!unsorted_) {
        const int c = subkeyCount_ == 0 ? 1 : compareKeyNames(name, subkeyData()[subkeyCount_ - 1]->name());
        if (c == 0) return subkeyData()[subkeyCount_ - 1];
        if (c > 0) {
            if (created) *created = true;
            appendSubkey(name);
            appendedSubkey();
            return subkeyData()[subkeyCount_ - 1];
        }
    }
    if (auto found = findSorted(name)) return found;
    const std::uint64_t hash = hashNoCase(name);
    if (auto found = findInTail(name, hash)) return found;
    if (created) *created = true;
    if (!unsorted_) {
        extra().sorted = subkeyCount_;
        unsorted_ = true;
    }
    appendSubkey(name);
    addToTail(hash, subkeyCount_ - 1);
    appendedSubkey();
    return subkeyData()[subkeyCount_ - 1];
}

namespace {

// A name's place in the order of compareKeyNames as far as its first eight
// bytes tell: those bytes in lower case, big-endian, zero after the end.
// Two names whose numbers differ are ordered by them; equal numbers, or a
// name with a byte above 127 among its first eight (kNoPrefix), leave the
// order to the names themselves.
constexpr std::uint64_t kNoPrefix = ~std::uint64_t{0};

std::uint64_t orderPrefix(std::string_view name) {
    std::uint64_t p = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        unsigned c = i < name.size() ? static_cast<unsigned char>(name[i]) : 0u;
        if (c >= 0x80) return kNoPrefix;
        if (c >= 'A' && c <= 'Z') c += 32;
        p = (p << 8) | c;
    }
    return p;
}

} // namespace

void Key::sortSubkeys() const {
    const auto less = [](const KeyRef& a, const KeyRef& b) {
        return compareKeyNames(a->name(), b->name()) < 0;
    };
    // The tail is sorted by numbers held beside the keys: a wide tail's
    // names lie all over the heap, and most pairs differ in their first bytes.
    struct Entry {
        std::uint64_t prefix;
        Key* key;
        std::uint32_t position;
    };
    // Names that all begin alike (class ids of one maker, numbered keys) are
    // told apart by the bytes after their shared plain-ASCII start: those
    // bytes decide compareKeyNames' order when the starts are equal.
    // Only a key with two subkeys or more has some out of order: they are
    // in the array.
    KeyRef* const subkeys = subkeys_.many;
    const std::uint32_t sorted = sortedCount();
    std::size_t shared = sorted < subkeyCount_ ? subkeys[sorted]->name().size() : 0;
    for (std::size_t i = sorted + 1; i < subkeyCount_ && shared > 0; ++i) {
        const std::string_view first = subkeys[sorted]->name();
        const std::string_view name = subkeys[i]->name();
        std::size_t k = 0;
        const std::size_t n = std::min({shared, name.size(), first.size()});
        while (k < n) {
            const auto x = static_cast<unsigned char>(first[k]), y = static_cast<unsigned char>(name[k]);
            if (x >= 0x80 || y >= 0x80) break;
            if (x != y && (x | 0x20) != (y | 0x20)) break;
            if (x != y && !((x | 0x20) >= 'a' && (x | 0x20) <= 'z')) break;
            ++k;
        }
        shared = k;
    }
    std::vector<Entry> tail;
    tail.reserve(subkeyCount_ - sorted);
    for (std::size_t i = sorted; i < subkeyCount_; ++i)
        tail.push_back(Entry{orderPrefix(subkeys[i]->name().substr(shared)), subkeys[i].get(),
                             static_cast<std::uint32_t>(i)});
    std::sort(tail.begin(), tail.end(), [](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix && a.prefix != kNoPrefix && b.prefix != kNoPrefix) return a.prefix < b.prefix;
        return compareKeyNames(a.key->name(), b.key->name()) < 0;
    });
    std::vector<KeyRef> ordered;
    ordered.reserve(tail.size());
    for (const Entry& e : tail) ordered.push_back(std::move(subkeys[e.position]));
    std::move(ordered.begin(), ordered.end(), subkeys + sorted);
    std::inplace_merge(subkeys, subkeys + sorted, subkeys + subkeyCount_, less);
    unsorted_ = false;
    dropTail();
}

void Key::removeSubkey(const Key* child) {
    if (unsorted_) sortSubkeys();
    const KeyRef* first = subkeyData();
    const KeyRef* end = first + subkeyCount_;
    const KeyRef* it = std::lower_bound(first, end, child->name(),
                                        [](const KeyRef& k, std::string_view n) { return compareKey(k, n) < 0; });
    if (it == end || it->get() != child) return;
    const std::size_t at = static_cast<std::size_t>(it - first);
    KeyRef gone = std::move(subkeyData()[at]);
    eraseSubkey(at);
    dropAll();
    gone->markDeleted();
}

void Key::markDeleted() {
    // Iterative: a handle may keep any key of the subtree alive, so each is
    // cut loose from its parent and children on its own.
    std::vector<KeyRef> pending = takeSubkeys();
    deleted_ = true;
    parent_ = nullptr;
    while (!pending.empty()) {
        KeyRef k = std::move(pending.back());
        pending.pop_back();
        for (auto& sub : k->takeSubkeys()) pending.push_back(std::move(sub));
        k->deleted_ = true;
        k->parent_ = nullptr;
    }
}

std::vector<KeyRef> Key::takeSubkeys() {
    std::vector<KeyRef> taken(std::make_move_iterator(subkeyData()),
                              std::make_move_iterator(subkeyData() + subkeyCount_));
    clearSubkeys();
    dropTail();
    return taken;
}

std::optional<std::size_t> Key::valuePosition(std::string_view name) const {
    constexpr std::size_t kIndexFrom = 32;
    if (valueCount_ < kIndexFrom) {
        for (std::size_t i = 0; i < valueCount_; ++i)
            if (equalsNoCase(values_[i].name, name)) return i;
        return std::nullopt;
    }
    auto& index = extra().valueIndex;
    if (!indexed_) {
        index.clear();
        for (std::size_t i = 0; i < valueCount_; ++i) index.emplace(upperCase(values_[i].name), i);
        indexed_ = true;
    }
    const auto it = index.find(upperCase(name));
    if (it == index.end()) return std::nullopt;
    return it->second;
}

const Value* Key::findValue(std::string_view name) const {
    const auto at = valuePosition(name);
    return at ? &values_[*at] : nullptr;
}

bool Key::setValue(std::string_view name, win::DWORD type, const win::BYTE* data, std::size_t size) {
    if (const auto at = valuePosition(name)) {
        Value& v = values_[*at];
        if (v.type == type && v.data.equals(data, size)) return false;
        v.type = type;
        v.data.assign(data, size);
        return true;
    }
    appendValue(Value{CompactName(name), type, ValueData(data, size)});
    return true;
}

bool Key::setValue(std::string_view name, win::DWORD type, const ValueData& data) {
    if (const auto at = valuePosition(name)) {
        Value& v = values_[*at];
        if (v.type == type && v.data == data) return false;
        v.type = type;
        v.data = data;
        return true;
    }
    appendValue(Value{CompactName(name), type, data});
    return true;
}

void Key::appendValue(Value v) {
    valueCount_ = appendItem(values_, valueCount_, std::move(v));
    if (indexed_) extra_->valueIndex.emplace(upperCase(values_[valueCount_ - 1].name), valueCount_ - 1);
}

void Key::appendLoadedValue(Value v) {
    valueCount_ = appendItem(values_, valueCount_, std::move(v));
    indexed_ = false;
}

void Key::clearValues() {
    valueCount_ = truncateItems(values_, valueCount_, 0);
    indexed_ = false;
}

bool Key::deleteValue(std::string_view name) {
    const auto at = valuePosition(name);
    if (!at) return false;
    valueCount_ = eraseItem(values_, valueCount_, *at);
    indexed_ = false;
    return true;
}

void Key::dedupeLoadedValues() {
    const std::size_t n = valueCount_;
    if (n < 2) return;
    if (n <= 16) {
        bool dup = false;
        for (std::size_t i = 0; i < n && !dup; ++i)
            for (std::size_t j = i + 1; j < n && !dup; ++j) dup = equalsNoCase(values_[i].name, values_[j].name);
        if (!dup) return;
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compareNoCase(values_[a].name, values_[b].name) < 0; });
    std::vector<bool> drop(n, false);
    bool any = false;
    for (std::size_t i = 0; i + 1 < n;) {
        std::size_t j = i + 1;
        while (j < n && equalsNoCase(values_[order[i]].name, values_[order[j]].name)) ++j;
        if (j - i > 1) {
            // Keep the first one's place and name, take the last one's data.
            Value& keep = values_[order[i]];
            Value& last = values_[order[j - 1]];
            keep.type = last.type;
            keep.data = std::move(last.data);
            for (std::size_t k = i + 1; k < j; ++k) drop[order[k]] = true;
            any = true;
        }
        i = j;
    }
    if (!any) return;
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!drop[i]) {
            if (out != i) values_[out] = std::move(values_[i]);
            ++out;
        }
    valueCount_ = truncateItems(values_, valueCount_, static_cast<std::uint32_t>(out));
    indexed_ = false;
}

void Key::touch() {
    const FileTime now = fileTimeNow();
    setTime(now);
    seconds = unixSeconds(now);
}

std::optional<std::string> Key::linkTarget() const {
    if (!link) return std::nullopt;
    const Value* v = findValue("SymbolicLinkValue");
    if (!v || v->type != win::REG_LINK) return std::nullopt;
    std::string target = fromUtf16leBytes(v->data.bytes());
    while (!target.empty() && target.back() == '\0') target.pop_back();
    return target;
}

// ---- Loading and saving hives -----------------------------------------------

namespace {

struct HiveFileSpec {
    HiveId id;
    const char* fileName;
};
constexpr const char* kLockFileName = ".registry.lock";
constexpr HiveFileSpec kHiveFiles[] = {
    {HiveId::Machine, "system.reg"}, {HiveId::User, "user.reg"}, {HiveId::Default, "userdef.reg"}};

Result<std::string> readWholeFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return Error{err == ENOENT ? win::ERROR_FILE_NOT_FOUND : win::ERROR_CANTREAD,
                     "cannot read '" + file.string() + "': " + std::strerror(err)};
    }
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return Error{win::ERROR_CANTREAD, "cannot read '" + file.string() + "': " + std::strerror(err)};
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

void loadHive(Hive& h, const Machine& m, const std::string& machineRelativeTo) {
    h.stamp = stampOf(h.file);
    auto text = readWholeFile(h.file);
    if (!text) {
        if (text.error().code == win::ERROR_FILE_NOT_FOUND && h.id != HiveId::Machine) {
            // A missing user hive is an empty one; it is written on first change.
            // Its header names its place in the style of system.reg's.
            const bool wine8 = machineRelativeTo.rfind("REGISTRY", 0) == 0;
            h.tree.relativeTo = std::string(wine8 ? "REGISTRY" : "") + "\\\\User\\\\" +
                                (h.id == HiveId::User ? m.userSid() : std::string(".Default"));
            h.tree.arch = m.is64bit() ? "win64" : "win32";
            h.tree.root->touch();
            return;
        }
        h.failed = text.error();
        return;
    }
    auto parsed = parseHive(*text, h.file.string());
    if (!parsed) {
        h.failed = parsed.error();
        return;
    }
    h.tree = std::move(parsed->tree);
    h.warnings = std::move(parsed->warnings);
}

// ---- Test seam: failing writes ------------------------------------------------

std::atomic<testing::HiveWriteFault> g_fault{testing::HiveWriteFault::None};
std::atomic<std::size_t> g_faultBytes{0};
std::atomic<int> g_faultErr{EIO};
std::string g_faultFile; // empty: every hive
std::atomic<std::uint64_t> g_writesDone{0};

Error writeError(const fs::path& file, int err) {
    return Error{winErrorFromErrno(err), "cannot write '" + file.string() + "': " + std::strerror(err)};
}

} // namespace

win::DWORD winErrorFromErrno(int err) {
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return win::ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
        return win::ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
        return win::ERROR_PATH_NOT_FOUND;
    default:
        return win::ERROR_CANTWRITE;
    }
}

Result<StagedFile> stageFile(const fs::path& file, const FileProducer& produce) {
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::string tmp = (dir / (file.filename().string() + ".tmp.XXXXXX")).string();
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return writeError(file, errno);
    auto fail = [&](int err) -> Error {
        ::close(fd);
        ::unlink(tmp.c_str());
        return writeError(file, err);
    };

    // Keep the old file's permissions; mkstemp makes the file private.
    struct stat st {};
    const mode_t mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) return fail(errno);

    auto fault = g_fault.load();
    if (fault != testing::HiveWriteFault::None && !g_faultFile.empty() && file.filename() != g_faultFile)
        fault = testing::HiveWriteFault::None;
    const std::size_t limit =
        fault == testing::HiveWriteFault::AfterBytes ? g_faultBytes.load() : std::numeric_limits<std::size_t>::max();
    std::size_t written = 0;
    int err = 0;
    const bool whole = produce([&](std::string_view piece) {
        const std::size_t take = std::min(piece.size(), limit - written);
        for (std::size_t done = 0; done < take;) {
            const ssize_t n = ::write(fd, piece.data() + done, take - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                err = errno;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        written += take;
        return take == piece.size();
    });
    if (err) return fail(err);
    if (fault == testing::HiveWriteFault::AfterBytes) return fail(g_faultErr.load());
    if (!whole) return fail(EIO);
    if (::fsync(fd) != 0) return fail(errno);
    if (fault == testing::HiveWriteFault::BeforeRename) return fail(g_faultErr.load());
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        return writeError(file, e);
    }
    return StagedFile{file, tmp};
}

Result<StagedFile> stageFile(const fs::path& file, std::string_view bytes) {
    return stageFile(file, [&](const std::function<bool(std::string_view)>& write) { return write(bytes); });
}

Result<void> commitStaged(const StagedFile& staged) {
    if (::rename(staged.temporary.c_str(), staged.file.c_str()) != 0) {
        const int err = errno;
        ::unlink(staged.temporary.c_str());
        return writeError(staged.file, err);
    }
    ++g_writesDone;
    // The rename is durable only once the folder is.
    const fs::path dir = staged.file.parent_path().empty() ? fs::path(".") : staged.file.parent_path();
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return writeError(staged.file, errno);
    const int rc = ::fsync(dfd);
    const int err = errno;
    ::close(dfd);
    if (rc != 0 && err != EINVAL) return writeError(staged.file, err);
    return {};
}

void dropStaged(const StagedFile& staged) { ::unlink(staged.temporary.c_str()); }

Result<void> writeFileAtomically(const fs::path& file, std::string_view bytes) {
    auto staged = stageFile(file, bytes);
    if (!staged) return staged.error();
    return commitStaged(*staged);
}

// ---- The store ----------------------------------------------------------------

std::uint64_t Store::nextStamp() {
    static std::atomic<std::uint64_t> clock{0};
    return ++clock;
}

namespace {

// Temporary files of a writer that was killed before its rename: only ever
// removed under the writers' lock, when no writer can own them.
void removeStaleTemporaries(const fs::path& prefix) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(prefix, ec)) {
        const std::string name = entry.path().filename().string();
        for (const HiveFileSpec& spec : kHiveFiles)
            if (name.rfind(std::string(spec.fileName) + ".tmp.", 0) == 0) fs::remove(entry.path(), ec);
    }
}

} // namespace

std::unique_ptr<Store> Store::load(const Machine& m) {
    std::unique_ptr<Store> s(new Store);
    s->serial_ = m.serial();
    s->is64bit_ = m.is64bit();
    s->userSid_ = m.userSid();
    s->changes_ = nextStamp();
    s->lockFd_ = ::open((m.prefix() / kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const bool locked = static_cast<bool>(s->lockWriters());
    if (locked) removeStaleTemporaries(m.prefix());
    for (const HiveFileSpec& spec : kHiveFiles) {
        Hive& h = s->hive(spec.id);
        h.id = spec.id;
        h.file = m.prefix() / spec.fileName;
        loadHive(h, m, s->hive(HiveId::Machine).tree.relativeTo);
    }
    if (locked) s->unlockWriters();
    return s;
}

Store::~Store() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

Result<void> Store::lockWriters() {
    if (lockDepth_++ > 0) return {};
    if (lockFd_ < 0) {
        --lockDepth_;
        return Error{win::ERROR_ACCESS_DENIED, "cannot open the registry's lock file in the prefix"};
    }
    while (::flock(lockFd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        --lockDepth_;
        return Error{win::ERROR_LOCK_VIOLATION, std::string("cannot lock the registry: ") + std::strerror(errno)};
    }
    return {};
}

void Store::unlockWriters() {
    if (lockDepth_ == 0 || --lockDepth_ > 0) return;
    ::flock(lockFd_, LOCK_UN);
}

void Store::reloadHive(Hive& h) {
    auto text = readWholeFile(h.file);
    auto parsed = text ? parseHive(*text, h.file.string()) : Result<ParsedHive>(text.error());
    h.stamp = stampOf(h.file);
    h.dirty = false;
    replaced_.push_back(h.tree.root);
    if (!text && text.error().code == win::ERROR_FILE_NOT_FOUND && h.id != HiveId::Machine) {
        // A user hive never written yet: empty again.
        h.tree.root = KeyRef::make("", nullptr);
        h.tree.root->touch();
    } else if (!parsed) {
        // The file went bad or away under us: nothing more is written to it.
        h.failed = parsed.error();
    } else {
        h.tree = std::move(parsed->tree);
        h.warnings = std::move(parsed->warnings);
    }
    changes_ = nextStamp();
}

HiveMask Store::refresh() {
    HiveMask reloaded = 0;
    for (Hive& h : hives_) {
        if (h.failed || stampOf(h.file) == h.stamp) continue;
        reloadHive(h);
        reloaded |= maskOf(h.id);
    }
    return reloaded;
}

void Store::rebindNode(Node& n) const {
    if (!n || n.key->deleted()) return;
    std::vector<const Key*> chain;
    const Key* top = n.key.get();
    for (; top->parent(); top = top->parent()) chain.push_back(top);
    if (top == n.hive->tree.root.get()) return;
    KeyRef cur = n.hive->tree.root;
    for (auto it = chain.rbegin(); it != chain.rend() && cur; ++it) cur = cur->findSubkey((*it)->name());
    if (cur) n.key = cur;
    else n.key->markDeleted();
}

void Store::rebind(Location& at) const {
    rebindNode(at.named);
    rebindNode(at.user);
    rebindNode(at.machine);
}

Result<void> Store::flush(HiveMask which) {
    std::vector<std::pair<Hive*, StagedFile>> staged;
    std::optional<Error> first;
    for (Hive& h : hives_) {
        if (!(which & maskOf(h.id)) || !h.dirty || h.failed) continue;
        auto s = stageFile(h.file, [&](const HiveWriter& write) { return formatHive(h.tree, write); });
        if (!s) {
            first = s.error();
            break;
        }
        staged.emplace_back(&h, std::move(*s));
    }
    if (first) {
        // No file was replaced: forget every change that was to be written.
        for (const auto& [h, s] : staged) dropStaged(s);
        discard(which);
        return *first;
    }
    for (const auto& [h, s] : staged) {
        if (first) {
            dropStaged(s);
            reloadHive(*h);
            continue;
        }
        auto r = commitStaged(s);
        if (r) {
            h->dirty = false;
            h->stamp = stampOf(h->file);
            continue;
        }
        first = r.error();
        // The file holds whatever the rename left: read it again.
        reloadHive(*h);
    }
    if (first) return *first;
    return {};
}

void Store::discard(HiveMask which) {
    for (Hive& h : hives_)
        if ((which & maskOf(h.id)) && h.dirty && !h.failed) reloadHive(h);
}

Result<std::string> Store::keyName(const Location& at) {
    if (auto c = check(at); !c) return c.error();
    auto nameOf = [&](const Node& n) {
        if (!n) return std::string();
        std::vector<const Key*> chain;
        for (const Key* k = n.key.get(); k->parent(); k = k->parent()) chain.push_back(k);
        std::string name = n.hive->id == HiveId::Machine ? "\\Registry\\Machine"
                           : n.hive->id == HiveId::User  ? "\\Registry\\User\\" + userSid_
                                                         : std::string("\\Registry\\User\\.Default");
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) name.append(1, '\\').append((*it)->name());
        return name;
    };
    switch (at.kind) {
    case Location::Kind::Key: {
        // A 32-bit view without its Wow6432Node child still names its key.
        const Node e = readNode(at.named, at.view32);
        return e ? nameOf(e) : nameOf(at.named) + "\\" + std::string(detail::kWow64Node);
    }
    case Location::Kind::Classes:
        return "\\Registry\\Classes(" + nameOf(detail::live(at.user)) + "|" + nameOf(detail::live(at.machine)) + ")";
    case Location::Kind::Users:
        return std::string("\\Registry\\User");
    case Location::Kind::Empty:
        break;
    }
    return std::string();
}

std::vector<std::string> Store::warnings() const {
    std::vector<std::string> all;
    for (const Hive& h : hives_) {
        if (h.failed) all.push_back(h.failed->message);
        all.insert(all.end(), h.warnings.begin(), h.warnings.end());
    }
    return all;
}

} // namespace winsys::reg

namespace winsys::testing {

void failHiveWrites(HiveWriteFault where, std::size_t afterBytes, int err, std::string onlyFile) {
    reg::g_faultBytes = afterBytes;
    reg::g_faultErr = err;
    reg::g_faultFile = std::move(onlyFile);
    reg::g_fault = where;
}

std::uint64_t hiveWritesDone() { return reg::g_writesDone.load(); }

} // namespace winsys::testing
