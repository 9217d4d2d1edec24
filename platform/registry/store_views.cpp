// The registry a program sees, built on the three hive trees: the roots,
// path lookup with the 32-bit view's redirection and link keys, and the
// merged HKEY_CLASSES_ROOT and HKEY_USERS.
#include "platform/registry/store.h"

#include "platform/core/text.h"
#include "platform/registry/store_detail.h"

namespace winsys::reg {

using namespace detail;

namespace {

// Counts the links followed during one lookup, across nested walks that share one counter; the
// seventeenth link fails as a loop.
constexpr int kMaxLinkHops = 16;
constexpr std::size_t kMaxDepth = 512; // Windows' limit on key nesting
constexpr std::string_view kCurrentConfig = "System\\CurrentControlSet\\Hardware Profiles\\Current";

// An empty side adds no separator. Example: ("CLSID", "") gives "CLSID", and ("CLSID", "X") gives
// "CLSID\X".
std::string joinPath(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    std::string joined;
    joined.reserve(a.size() + 1 + b.size());
    return joined.append(a).append(1, '\\').append(b);
}

// A hive root is 0 deep and its children are 1 deep.
std::size_t depthOf(const Key* k) {
    std::size_t d = 0;
    for (; k->parent(); k = k->parent()) ++d;
    return d;
}

} // namespace

// ---- Redirection and lookup ---------------------------------------------------

Store::Redirect Store::redirectOf(const Node& n) const {
    // Redirection exists only on a 64-bit store. Software means the machine hive's direct child of
    // that name; Classes means a Software\Classes key under any hive's root. Names compare without
    // case.
    if (!is64bit_ || !n || n.key->deleted()) return Redirect::None;
    const Key* k = n.key.get();
    const Key* parent = k->parent();
    if (!parent) return Redirect::None;
    const Key* root = n.hive->tree.root.get();
    if (n.hive->id == HiveId::Machine && parent == root && equalsNoCase(k->name(), "Software")) return Redirect::Software;
    if (parent->parent() == root && equalsNoCase(parent->name(), "Software") && equalsNoCase(k->name(), "Classes"))
        return Redirect::Classes;
    return Redirect::None;
}

// Decides whether walk steps into Wow6432Node before looking up next. Under HKLM\Software every
// name except Classes and Wow6432Node is redirected, so Software\Foo becomes
// Software\Wow6432Node\Foo.
bool Store::hopsBefore(const Node& cur, std::string_view next) const {
    switch (redirectOf(cur)) {
    case Redirect::Software:
        return !equalsNoCase(next, "Classes") && !equalsNoCase(next, kWow64Node);
    case Redirect::Classes: {
        // Only the names Wow6432Node holds are redirected; the rest are shared.
        if (equalsNoCase(next, kWow64Node)) return false;
        const auto w = cur.key->findSubkey(kWow64Node);
        // A name is redirected only when Wow6432Node already holds it, so a lookup under classes
        // never makes Wow6432Node.
        return w && w->findSubkey(next);
    }
    case Redirect::None:
        break;
    }
    return false;
}

// The new stamp makes every EnumCache stale and tells classesBelow that Locations resolved before
// it may miss keys made since. The hive must be non-null; changed may be null.
void Store::noteChange(Hive* h, HiveMask* changed) {
    h->dirty = true;
    changes_ = nextStamp();
    if (changed) *changed |= maskOf(h->id);
}

Result<Node> Store::hiveRoot(HiveId id) {
    Hive& h = hive(id);
    // A hive that failed to load answers each lookup from its root with a corrupt-registry error.
    if (h.failed) return Error{win::ERROR_REGISTRY_CORRUPT, h.failed->message};
    return Node{h.tree.root, &h};
}

Result<KeyRef> Store::addKey(const Node& parent, std::string_view name, HiveMask* changed) {
    // A root is 0 deep, so a parent 511 deep may still take a child and one 512 deep may not.
    // depthOf walks every parent on each call.
    if (depthOf(parent.key.get()) + 1 > kMaxDepth)
        return Error{win::ERROR_INVALID_PARAMETER, "keys nest at most 512 deep"};
    auto k = parent.key->addSubkey(name);
    k->touch();
    parent.key->touch();
    noteChange(parent.hive, changed);
    return k;
}

Node Store::effective(const Node& named, bool view32, bool create, HiveMask* changed) {
    // Everything except HKLM\Software in the 32-bit view of a 64-bit store is its own effective
    // key.
    if (!view32 || redirectOf(named) != Redirect::Software) return named;
    auto w = named.key->findSubkey(kWow64Node);
    if (!w && create) {
        // Made with addSubkey directly; under HKLM\Software the child is only two deep, well
        // within the depth limit.
        w = named.key->addSubkey(kWow64Node);
        w->touch();
        named.key->touch();
        noteChange(named.hive, changed);
    }
    // A missing child that was not made gives an empty Node with no hive.
    return Node{w, w ? named.hive : nullptr};
}

Result<Node> Store::walk(Node cur, std::string_view path, const WalkMode& mode, bool* created, HiveMask* changed,
                         int& hops) {
    // created ends true only when this walk made the last name of the path.
    if (created) *created = false;
    for (PathNames names(path); !names.done();) {
        // A key deleted since the walk reached it ends the walk with an error.
        if (cur.key->deleted()) return keyDeleted();
        const std::string_view name = names.next();
        const bool last = names.done();
        if (mode.view32 && hopsBefore(cur, name)) {
            auto w = cur.key->findSubkey(kWow64Node);
            if (!w) {
                // When nothing may be made, a missing name gives an empty Node, not an error;
                // callers turn it into not found.
                if (!mode.create) return Node{};
                auto added = addKey(cur, kWow64Node, changed);
                if (!added) return added.error();
                w = *added;
            }
            cur.key = std::move(w);
        }
        auto next = cur.key->findSubkey(name);
        if (!next) {
            if (!mode.create) return Node{};
            auto added = addKey(cur, name, changed);
            if (!added) return added.error();
            next = *added;
            if (created && last) *created = true;
        }
        cur.key = std::move(next);
        // Links on the way are always followed. The last key's link is kept only when openLink is
        // set, so that key can be opened or deleted itself.
        if (!(last && mode.openLink)) {
            if (auto target = cur.key->linkTarget()) {
                auto linked = followLink(*target, mode.create, changed, hops);
                if (!linked) return linked.error();
                // A link whose target is missing reads as a missing key.
                if (!*linked) return Node{};
                cur = std::move(*linked);
            }
        }
    }
    return cur;
}

Result<Node> Store::followLink(const std::string& target, bool create, HiveMask* changed, int& hops) {
    // hops is shared with the walk that reached this link, so a chain of links counts toward one
    // limit.
    if (++hops > kMaxLinkHops) return Error{win::ERROR_CANTOPEN, "link keys form a loop: '" + target + "'"};
    std::string_view path(target);
    // One leading backslash is dropped, and a second one is refused as a bad path.
    if (path.rfind('\\', 0) == 0) path.remove_prefix(1);
    if (startsWithBackslash(path)) return badPath();
    // \Registry\Machine\... or \Registry\User\<SID or .Default>\...
    PathNames names(path);
    // A name the target lacks reads as empty and matches no hive below, so it fails as not found.
    // Example: \Registry\User\.Default\Control Panel picks the Default hive and walks Control
    // Panel from its root.
    const std::string_view top = names.done() ? std::string_view() : names.next();
    const std::string_view branch = names.done() ? std::string_view() : names.next();
    std::optional<HiveId> id;
    if (equalsNoCase(top, "Registry") && equalsNoCase(branch, "Machine")) {
        id = HiveId::Machine;
    } else if (equalsNoCase(top, "Registry") && equalsNoCase(branch, "User") && !names.done()) {
        const std::string_view user = names.next();
        if (equalsNoCase(user, userSid_)) id = HiveId::User;
        else if (equalsNoCase(user, ".Default")) id = HiveId::Default;
    }
    if (!id) return Error{win::ERROR_FILE_NOT_FOUND, "link to a place outside the hives: '" + target + "'"};
    auto root = hiveRoot(*id);
    if (!root) return root.error();
    // The rest is walked in the 64-bit view and follows a link even at its last name. create is
    // passed through, so a creating walk also makes the target's keys.
    return walk(*root, names.rest(), WalkMode{false, false, create}, nullptr, changed, hops);
}

Result<Location> Store::classes(std::string_view path, bool view32, bool openLink) {
    if (startsWithBackslash(path)) return badPath();
    Location loc;
    loc.kind = Location::Kind::Classes;
    loc.view32 = view32;
    loc.classesPath = std::string(path);
    // The stamp lets classesBelow tell whether a side found missing here may have been made since.
    loc.resolvedAt = changes_;
    const std::string full = classesKeyPath(path);
    for (HiveId id : {HiveId::User, HiveId::Machine}) {
        auto root = hiveRoot(id);
        if (!root) return root.error();
        int hops = 0;
        auto n = walk(*root, full, WalkMode{view32, openLink, false}, nullptr, nullptr, hops);
        // A not-found error, as from a link outside the hives, reads as a missing side; other
        // errors end the lookup.
        if (!n && n.error().code != win::ERROR_FILE_NOT_FOUND) return n.error();
        (id == HiveId::User ? loc.user : loc.machine) = n ? std::move(*n) : Node{};
    }
    // The HKCR root succeeds even with neither side, so a store with no classes still has it.
    if (!PathNames(path).done() && !loc.user && !loc.machine) return notFound();
    return loc;
}

Result<Location> Store::classesBelow(const Location& from, std::string_view path, bool openLink) {
    // A walk from a merged key's own keys ends where one from the hive roots
    // would (it passes through them); a side the key lacks (or lost) is
    // looked up from its root when the store changed since it was found
    // missing, since it may have been made since. Nothing is made for a
    // path that is in neither side: most lookups below HKCR\CLSID miss.
    const bool unchanged = from.resolvedAt == changes_;
    Node found[2];
    std::string full;
    for (const HiveId id : {HiveId::User, HiveId::Machine}) {
        const Node& base = id == HiveId::User ? from.user : from.machine;
        int hops = 0;
        Result<Node> n = Node{};
        if (base && !base.key->deleted()) {
            n = walk(base, path, WalkMode{from.view32, openLink, false}, nullptr, nullptr, hops);
        } else if (!unchanged) {
            auto root = hiveRoot(id);
            if (!root) return root.error();
            // Built once, by whichever side first needs it.
            if (full.empty()) full = classesKeyPath(joinPath(from.classesPath, path));
            n = walk(*root, full, WalkMode{from.view32, openLink, false}, nullptr, nullptr, hops);
        }
        if (!n && n.error().code != win::ERROR_FILE_NOT_FOUND) return n.error();
        if (n) found[id == HiveId::User ? 0 : 1] = std::move(*n);
    }
    if (!found[0] && !found[1]) return notFound();
    Location loc;
    loc.kind = Location::Kind::Classes;
    loc.view32 = from.view32;
    loc.classesPath = joinPath(from.classesPath, path);
    loc.resolvedAt = changes_;
    loc.user = std::move(found[0]);
    loc.machine = std::move(found[1]);
    return loc;
}

// Returns how many leading names of path exist below the hive's Software\Classes, checking only
// proper prefixes: 0 means only Software\Classes exists, and -1 means not even that or a failed
// hive. Example: for A\B\C with only A present, A\B misses and A is found, giving 1.
int Store::existingClassesDepth(HiveId id, std::string_view path, bool view32) {
    auto root = hiveRoot(id);
    if (!root) return -1;
    // Where each name of the path ends.
    std::vector<std::size_t> ends;
    for (PathNames names(path); !names.done();) {
        const std::string_view name = names.next();
        // The names are views into path, so each end is an offset within it.
        ends.push_back(static_cast<std::size_t>(name.data() - path.data()) + name.size());
    }
    for (std::size_t k = ends.size(); k-- > 0;) {
        int hops = 0;
        const std::string prefix = classesKeyPath(path.substr(0, k ? ends[k - 1] : 0));
        auto n = walk(*root, prefix, WalkMode{view32, false, false}, nullptr, nullptr, hops);
        if (n && *n) return static_cast<int>(k);
    }
    return -1;
}

// ---- Roots, open, create --------------------------------------------------------

Result<Location> Store::root(RootKey which, bool view32) {
    // The 32-bit flag counts only on a 64-bit store; other stores have a single view.
    view32 = view32 && is64bit_;
    Location loc;
    loc.view32 = view32;
    switch (which) {
    case RootKey::LocalMachine:
    case RootKey::CurrentUser: {
        auto r = hiveRoot(which == RootKey::LocalMachine ? HiveId::Machine : HiveId::User);
        if (!r) return r.error();
        loc.named = *r;
        return loc;
    }
    case RootKey::Users:
        loc.kind = Location::Kind::Users;
        return loc;
    case RootKey::ClassesRoot:
        // HKCR resolves both classes sides now and fails only when a hive failed.
        return classes("", view32, false);
    case RootKey::CurrentConfig: {
        auto r = hiveRoot(HiveId::Machine);
        if (!r) return r.error();
        int hops = 0;
        // HKEY_CURRENT_CONFIG is a named key inside the machine hive, looked up in the 64-bit view
        // on each call.
        auto n = walk(*r, kCurrentConfig, WalkMode{false, false, false}, nullptr, nullptr, hops);
        if (!n) return n.error();
        if (!*n) return notFound();
        loc.named = std::move(*n);
        return loc;
    }
    case RootKey::PerformanceData:
        // An empty location opens nothing and lists nothing.
        loc.kind = Location::Kind::Empty;
        return loc;
    // Falls out of the switch to not found.
    case RootKey::DynData:
        break;
    }
    return notFound();
}

Result<Node> Store::userHive(std::string_view name) {
    // Only .Default and userSid_ have hives; other names are not found.
    if (equalsNoCase(name, ".Default")) return hiveRoot(HiveId::Default);
    if (equalsNoCase(name, userSid_)) return hiveRoot(HiveId::User);
    return notFound();
}

Result<Location> Store::open(const Location& from, std::string_view path, bool view32, bool openLink) {
    view32 = view32 && is64bit_;
    if (auto c = check(from); !c) return c.error();
    if (startsWithBackslash(path)) return badPath();
    PathNames names(path);
    // No path: the same key, in the view it was opened in.
    if (names.done()) return from;
    Node start;
    switch (from.kind) {
    case Location::Kind::Empty:
        return notFound();
    case Location::Kind::Classes:
        // In the same view, the walk starts from the key's own sides. In another view, both sides
        // are looked up afresh from the hive roots, since redirection may lead elsewhere.
        if (from.view32 == view32) return classesBelow(from, path, openLink);
        return classes(joinPath(from.classesPath, path), view32, openLink);
    case Location::Kind::Users: {
        // Under HKEY_USERS the first name picks the hive, and the rest is walked from that hive's
        // root.
        auto h = userHive(names.next());
        if (!h) return h.error();
        start = std::move(*h);
        break;
    }
    case Location::Kind::Key:
        start = from.named;
        break;
    }
    int hops = 0;
    auto n = walk(std::move(start), names.rest(), WalkMode{view32, openLink, false}, nullptr, nullptr, hops);
    if (!n) return n.error();
    // A missing key from walk becomes not found.
    if (!*n) return notFound();
    Location loc;
    loc.view32 = view32;
    loc.named = std::move(*n);
    return loc;
}

// created must be non-null; it is written before any check.
Result<Location> Store::create(const Location& from, std::string_view path, bool view32, bool openLink,
                               bool* created, HiveMask& changed) {
    *created = false;
    view32 = view32 && is64bit_;
    if (auto c = check(from); !c) return c.error();
    if (startsWithBackslash(path)) return badPath();
    PathNames names(path);
    // An existing key is opened as open() opens it: nothing is made, not
    // even the Wow6432Node child that a new key of the 32-bit view gets.
    if (names.done()) return from;
    // Comparing this stamp after the walk shows whether anything was made.
    const std::uint64_t before = changes_;
    Node start;
    switch (from.kind) {
    case Location::Kind::Empty:
        return accessDenied();
    case Location::Kind::Classes: {
        const std::string full = joinPath(from.classesPath, path);
        auto existing = classes(full, view32, openLink);
        // An existing merged key is returned as found, and errors other than not found are
        // returned as they are.
        if (existing || existing.error().code != win::ERROR_FILE_NOT_FOUND) return existing;
        // A new key goes to the user's classes when its parent is there.
        const int u = existingClassesDepth(HiveId::User, full, view32);
        const int m = existingClassesDepth(HiveId::Machine, full, view32);
        // The key goes to the user hive when the user holds at least one name of the path and at
        // least as many as the machine. Example: for A\B with the user holding A (1) and the
        // machine only Software\Classes (0), the key goes to the user; with 0 and 0 it goes to the
        // machine.
        auto root = hiveRoot(u >= 1 && u >= m ? HiveId::User : HiveId::Machine);
        if (!root) return root.error();
        int hops = 0;
        auto n = walk(*root, classesKeyPath(full), WalkMode{view32, openLink, true}, created, &changed, hops);
        if (!n) return n.error();
        effective(*n, view32, true, &changed);
        // The path is resolved again so the returned location carries both sides.
        return classes(full, view32, openLink);
    }
    case Location::Kind::Users: {
        auto h = userHive(names.next());
        // An unknown user name is refused rather than reported missing.
        if (!h) return h.error().code == win::ERROR_FILE_NOT_FOUND ? accessDenied() : h.error();
        start = std::move(*h);
        break;
    }
    case Location::Kind::Key:
        start = from.named;
        break;
    }
    int hops = 0;
    auto n = walk(std::move(start), names.rest(), WalkMode{view32, openLink, true}, created, &changed, hops);
    if (!n) return n.error();
    // Only when this call made a key does HKLM\Software in the 32-bit view get its Wow6432Node
    // child.
    if (changes_ != before) effective(*n, view32, true, &changed);
    Location loc;
    loc.view32 = view32;
    loc.named = std::move(*n);
    return loc;
}

} // namespace winsys::reg
