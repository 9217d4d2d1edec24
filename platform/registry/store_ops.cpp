// The operations on a Location: values, enumeration (merged for HKCR),
// deleting keys and trees.
#include "platform/registry/store.h"

#include <algorithm>

#include "platform/core/text.h"
#include "platform/registry/store_detail.h"

namespace winsys::reg {

using namespace detail;

// ---- Values and enumeration -------------------------------------------------------

Result<void> Store::check(const Location& at) const {
    // A Key location whose key was deleted after it was opened fails every operation that checks
    // it, reads included.
    if (at.kind == Location::Kind::Key && at.named.key->deleted()) return keyDeleted();
    // A merged location fails only when at least one side was found and every found side has since
    // been deleted; an HKCR root that found neither side passes.
    if (at.kind == Location::Kind::Classes && (at.user || at.machine) && !live(at.user) && !live(at.machine))
        return keyDeleted();
    return {};
}

// A deleted key reads as absent. In the 32-bit view HKLM\Software reads as its Wow6432Node child,
// which is never made here, so the result is empty when that child is missing.
Node Store::readNode(const Node& named, bool view32) { return effective(live(named), view32, false, nullptr); }

Result<const Value*> Store::queryValue(const Location& at, std::string_view name) {
    if (auto c = check(at); !c) return c.error();
    if (at.kind == Location::Kind::Key) {
        const Node e = readNode(at.named, at.view32);
        if (const Value* v = e ? e.key->findValue(name) : nullptr) return v;
    } else if (at.kind == Location::Kind::Classes) {
        // The user side is searched first, so a user value hides a machine value of the same name.
        for (const Node* side : {&at.user, &at.machine}) {
            const Node e = readNode(*side, at.view32);
            if (const Value* v = e ? e.key->findValue(name) : nullptr) return v;
        }
    }
    return notFound();
}

// Finds the key a write lands in, making keys only where needed and recording each hive it changes
// in changed. HKEY_USERS and empty roots take no writes.
Result<Node> Store::writeNode(const Location& at, HiveMask& changed) {
    switch (at.kind) {
    case Location::Kind::Key:
        return effective(at.named, at.view32, true, &changed);
    case Location::Kind::Classes: {
        // An existing target on either side wins, the user's first, so nothing is made when one is
        // found.
        for (const Node* side : {&at.user, &at.machine})
            if (Node e = readNode(*side, at.view32)) return e;
        // A live side gets here only when its key exists but, in the 32-bit view, its Wow6432Node
        // child does not. That child is made, on the user side first.
        if (Node u = live(at.user)) return effective(u, at.view32, true, &changed);
        if (Node m = live(at.machine)) return effective(m, at.view32, true, &changed);
        // HKCR itself before any classes exist: the machine's are made.
        auto root = hiveRoot(HiveId::Machine);
        if (!root) return root.error();
        // Each walk gets its own count of followed links.
        int hops = 0;
        // Makes Software\Classes in the machine hive, creating each missing name on the way.
        auto n = walk(*root, classesKeyPath({}), WalkMode{at.view32, false, true}, nullptr, &changed, hops);
        if (!n) return n.error();
        return effective(*n, at.view32, true, &changed);
    }
    case Location::Kind::Users:
    case Location::Kind::Empty:
        break;
    }
    return accessDenied();
}

Result<void> Store::setValue(const Location& at, std::string_view name, win::DWORD type, const win::BYTE* data,
                             std::size_t size, HiveMask& changed) {
    if (auto c = check(at); !c) return c.error();
    auto target = writeNode(at, changed);
    if (!target) return target.error();
    // The key is touched and the change stamp advanced only when setValue returns true, so a false
    // return leaves enumeration caches valid.
    if (target->key->setValue(name, type, data, size)) {
        target->key->touch();
        noteChange(target->hive, &changed);
    }
    return {};
}

Result<void> Store::deleteValue(const Location& at, std::string_view name, HiveMask& changed) {
    if (auto c = check(at); !c) return c.error();
    bool any = false;
    // Deletes from one side's effective key; the flag records whether any side held the value.
    auto remove = [&](const Node& named) {
        const Node e = readNode(named, at.view32);
        if (e && e.key->deleteValue(name)) {
            e.key->touch();
            noteChange(e.hive, &changed);
            any = true;
        }
    };
    if (at.kind == Location::Kind::Key) remove(at.named);
    // A merged key loses the value in both places, or it would reappear.
    if (at.kind == Location::Kind::Classes) {
        remove(at.user);
        remove(at.machine);
    }
    // The call fails as not found only when no side held the value; one side is enough to succeed.
    if (!any) return notFound();
    return {};
}

// Only a Software\Classes key in the 32-bit view of a 64-bit store lists names merged with its
// Wow6432Node child; redirectOf reports nothing on a 32-bit store.
bool Store::mergesClasses(const Node& e, bool view32) const { return view32 && e && redirectOf(e) == Redirect::Classes; }

std::vector<std::string_view> Store::viewSubkeyNames(const Node& e, bool view32) const {
    std::vector<std::string_view> names;
    if (!e) return names;
    const auto& own = e.key->subkeys();
    if (!mergesClasses(e, view32)) {
        names.reserve(own.size());
        for (const auto& k : own) names.push_back(k->name());
        return names;
    }
    // A classes key in the 32-bit view: its shared names, with those that
    // Wow6432Node holds taken from there; Wow6432Node itself is not listed.
    const auto w = e.key->findSubkey(kWow64Node);
    std::span<const KeyRef> redirected;
    if (w) redirected = w->subkeys();
    names.reserve(own.size() + redirected.size());
    // Merges two lists taken to be in compareKeyNames order, and lists a name both hold once, from
    // Wow6432Node. Example: own A, B, Wow6432Node and redirected B, C give A, B (redirected), C,
    // and Wow6432Node is dropped after C is taken.
    std::size_t i = 0, j = 0;
    while (i < own.size() || j < redirected.size()) {
        // An exhausted side compares as larger, so the other side's remaining names are taken in
        // turn.
        const int c = i == own.size()          ? 1
                      : j == redirected.size() ? -1
                                               : compareKeyNames(own[i]->name(), redirected[j]->name());
        if (c < 0 && !equalsNoCase(own[i]->name(), kWow64Node)) names.push_back(own[i]->name());
        if (c >= 0) names.push_back(redirected[j]->name());
        // On equal names both indexes advance, which keeps the name from being listed twice.
        if (c <= 0) ++i;
        if (c >= 0) ++j;
    }
    return names;
}

// The cache is valid while its stamp equals changes_, which noteChange advances on every change,
// so enumerating index by index builds the list once. The stamp does not record which key the list
// is for, so each cache must serve one location only.
void Store::refreshKeyNames(const Node& e, bool view32, EnumCache& cache) {
    if (cache.stamp == changes_) return;
    cache.names = viewSubkeyNames(e, view32);
    cache.stamp = changes_;
}

// Merges the two sides' lists; a name in both is taken once, from the user side. Example: user X,
// Y and machine Y, Z give X, Y, Z, with Y from the user.
void Store::refreshClassesKeys(const Location& at, EnumCache& cache) {
    if (cache.stamp == changes_) return;
    cache.names.clear();
    const std::vector<std::string_view> a = viewSubkeyNames(readNode(at.user, at.view32), at.view32);
    const std::vector<std::string_view> b = viewSubkeyNames(readNode(at.machine, at.view32), at.view32);
    cache.names.reserve(a.size() + b.size());
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        const int c = i == a.size() ? 1 : j == b.size() ? -1 : compareKeyNames(a[i], b[j]);
        if (c <= 0) cache.names.push_back(a[i]);
        else cache.names.push_back(b[j]);
        if (c <= 0) ++i;
        if (c >= 0) ++j;
    }
    cache.stamp = changes_;
}

// Lists the user's value names in their stored order, then each machine name the user side lacks.
// The result is not sorted, and each machine name costs one lookup in the user key.
void Store::refreshClassesValues(const Location& at, EnumCache& cache) {
    if (cache.stamp == changes_) return;
    cache.names.clear();
    const Node u = readNode(at.user, at.view32);
    const Node m = readNode(at.machine, at.view32);
    if (u)
        for (const Value& v : u.key->values()) cache.names.push_back(v.name);
    if (m)
        for (const Value& v : m.key->values())
            if (!u || !u.key->findValue(v.name)) cache.names.push_back(v.name);
    cache.stamp = changes_;
}

Result<std::string_view> Store::enumSubkey(const Location& at, std::size_t index, EnumCache& cache) {
    if (auto c = check(at); !c) return c.error();
    switch (at.kind) {
    case Location::Kind::Key: {
        const Node e = readNode(at.named, at.view32);
        // Only the merged 32-bit classes key needs a cached list; every other key is indexed
        // directly.
        if (mergesClasses(e, at.view32)) {
            refreshKeyNames(e, at.view32, cache);
            if (index >= cache.names.size()) return noMoreItems();
            return cache.names[index];
        }
        // A missing effective key, such as an absent Wow6432Node, enumerates as empty.
        if (!e || index >= e.key->subkeys().size()) return noMoreItems();
        return e.key->subkeys()[index]->name();
    }
    case Location::Kind::Classes:
        refreshClassesKeys(at, cache);
        if (index >= cache.names.size()) return noMoreItems();
        return cache.names[index];
    case Location::Kind::Users: {
        // The default user and the current one, in key order.
        const std::string_view a = ".Default", b = userSid_;
        if (index >= 2) return noMoreItems();
        // Index 0 gives whichever name sorts first. Example: if .Default sorts first, index 0
        // gives .Default and index 1 the SID. Otherwise index 0 compares true with false and gets
        // the SID, and index 1 compares false with false and gets .Default.
        return (index == 0) == (compareKeyNames(a, b) <= 0) ? a : b;
    }
    case Location::Kind::Empty:
        break;
    }
    return noMoreItems();
}

Result<const Value*> Store::enumValue(const Location& at, std::size_t index, EnumCache& cache) {
    if (auto c = check(at); !c) return c.error();
    if (at.kind == Location::Kind::Key) {
        const Node e = readNode(at.named, at.view32);
        if (!e || index >= e.key->values().size()) return noMoreItems();
        return &e.key->values()[index];
    }
    if (at.kind == Location::Kind::Classes) {
        refreshClassesValues(at, cache);
        if (index >= cache.names.size()) return noMoreItems();
        // The name is read through queryValue, so when both sides hold it the user's value comes
        // back. A name that is gone since the list was built ends the enumeration.
        auto v = queryValue(at, cache.names[index]);
        if (!v) return noMoreItems();
        return *v;
    }
    return noMoreItems();
}

Result<std::pair<std::size_t, std::size_t>> Store::countInfo(const Location& at, EnumCache& keys,
                                                            EnumCache& values) {
    if (auto c = check(at); !c) return c.error();
    switch (at.kind) {
    case Location::Kind::Key: {
        const Node e = readNode(at.named, at.view32);
        if (!e) return std::pair<std::size_t, std::size_t>{0, 0};
        if (mergesClasses(e, at.view32)) {
            refreshKeyNames(e, at.view32, keys);
            // Subkeys are counted from the merged list but values from the key itself, since
            // values are not merged with Wow6432Node.
            return std::pair{keys.names.size(), e.key->values().size()};
        }
        return std::pair{e.key->subkeys().size(), e.key->values().size()};
    }
    case Location::Kind::Classes:
        refreshClassesKeys(at, keys);
        refreshClassesValues(at, values);
        return std::pair{keys.names.size(), values.names.size()};
    case Location::Kind::Users:
        // These are the same two subkeys that enumSubkey lists, with no values.
        return std::pair<std::size_t, std::size_t>{2, 0};
    case Location::Kind::Empty:
        break;
    }
    return std::pair<std::size_t, std::size_t>{0, 0};
}

// Runs no check, so a deleted key reports no values rather than an error.
bool Store::hasValues(const Location& at) {
    if (at.kind == Location::Kind::Key) {
        const Node e = readNode(at.named, at.view32);
        return e && !e.key->values().empty();
    }
    if (at.kind == Location::Kind::Classes) {
        for (const Node* side : {&at.user, &at.machine}) {
            const Node e = readNode(*side, at.view32);
            if (e && !e.key->values().empty()) return true;
        }
    }
    return false;
}

// ---- Deleting ---------------------------------------------------------------------

Result<std::vector<Node>> Store::deletionTargets(const Location& from, std::string_view path, bool view32) {
    // Resolves the keys a delete removes: one for a named key, or each live side of a merged
    // classes key. The path is opened with openLink set, so a link key itself is removed, not its
    // target.
    if (startsWithBackslash(path)) return badPath();
    Location at = from;
    if (!PathNames(path).done()) {
        auto opened = open(from, path, view32, true);
        if (!opened) return opened.error();
        at = *opened;
    } else if (auto c = check(from); !c) {
        return c.error();
    }
    std::vector<Node> targets;
    if (at.kind == Location::Kind::Key) {
        // In the 32-bit view HKLM\Software stands for its Wow6432Node child.
        Node n = at.view32 && redirectOf(at.named) == Redirect::Software ? readNode(at.named, true) : at.named;
        if (!n) return notFound();
        targets.push_back(n);
    } else if (at.kind == Location::Kind::Classes && !PathNames(at.classesPath).done()) {
        for (const Node* side : {&at.user, &at.machine})
            if (Node n = live(*side)) targets.push_back(n);
    }
    // HKEY_USERS, empty roots and HKCR itself leave no targets.
    if (targets.empty()) return accessDenied();
    for (const Node& n : targets)
        if (!n.key->parent()) return accessDenied(); // a hive's root
    return targets;
}

// The key must have a parent; deletionTargets refuses hive roots for this reason.
void Store::unlink(const Node& n, HiveMask& changed) {
    Key* parent = n.key->parent();
    parent->removeSubkey(n.key.get());
    parent->touch();
    noteChange(n.hive, &changed);
}

Result<void> Store::deleteKey(const Location& from, std::string_view path, bool view32, HiveMask& changed) {
    if (auto c = check(from); !c) return c.error();
    // With no path, the view is the one from was opened in; otherwise the caller's 32-bit flag
    // counts only on a 64-bit store.
    auto targets = deletionTargets(from, path, path.empty() ? from.view32 : view32 && is64bit_);
    if (!targets) return targets.error();
    // Every target is checked for subkeys before any is unlinked, so a merged key is removed from
    // both sides or from neither.
    for (const Node& n : *targets)
        if (!n.key->subkeys().empty()) return accessDenied();
    for (const Node& n : *targets) unlink(n, changed);
    return {};
}

Result<void> Store::deleteTree(const Location& from, std::string_view path, bool view32, HiveMask& changed) {
    if (auto c = check(from); !c) return c.error();
    if (startsWithBackslash(path)) return badPath();
    // With a path, each target is unlinked together with everything below it in one step.
    if (!PathNames(path).done()) {
        auto targets = deletionTargets(from, path, view32 && is64bit_);
        if (!targets) return targets.error();
        for (const Node& n : *targets) unlink(n, changed);
        return {};
    }
    // An empty path empties `from` and keeps it.
    std::vector<Node> nodes;
    if (from.kind == Location::Kind::Key) nodes.push_back(readNode(from.named, from.view32));
    else if (from.kind == Location::Kind::Classes)
        nodes = {readNode(from.user, from.view32), readNode(from.machine, from.view32)};
    else return accessDenied();
    for (const Node& n : nodes) {
        // Sides that are missing or already empty are skipped, so they advance no stamp and mark
        // no hive.
        if (!n || (n.key->subkeys().empty() && n.key->values().empty())) continue;
        while (!n.key->subkeys().empty()) n.key->removeSubkey(n.key->subkeys().back().get());
        n.key->clearValues();
        n.key->touch();
        noteChange(n.hive, &changed);
    }
    return {};
}

// ---- Copying -----------------------------------------------------------------------

Result<void> Store::copyKeyInto(const Key& source, const Node& into, HiveMask& changed) {
    // Walks up from the destination, because copying a key into itself or below itself would keep
    // adding keys to the tree being read.
    for (const Key* k = into.key.get(); k; k = k->parent())
        if (k == &source) return Error{win::ERROR_INVALID_PARAMETER, "a key cannot be copied into itself"};
    // Depth first with an explicit stack: the source's nesting is bounded
    // by the destination's depth check in addKey.
    struct Step {
        const Key* from;
        Node to;
    };
    // Each step pairs a source key with the destination key its contents go into.
    std::vector<Step> pending{{&source, into}};
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        for (const Value& v : step.from->values())
            step.to.key->setValue(v.name, v.type, v.data);
        // The link flag is only ever set here; it is never cleared on the destination.
        if (step.from->link) step.to.key->link = true;
        if (const std::string* klass = step.from->klass()) step.to.key->setClass(*klass);
        // Lines the loader could not read go along as they stood (once).
        for (const std::string& line : step.from->unreadLines()) {
            const auto& kept = step.to.key->unreadLines();
            // Lines the destination already keeps are skipped, so copying twice does not repeat
            // them.
            if (std::find(kept.begin(), kept.end(), line) == kept.end()) step.to.key->keepUnreadLine(line);
        }
        // Every destination key is touched and its hive noted, even when the source key held
        // nothing.
        step.to.key->touch();
        noteChange(step.to.hive, &changed);
        for (const auto& sub : step.from->subkeys()) {
            auto added = addKey(step.to, sub->name(), &changed);
            // On an error, such as the depth limit, the copy stops and the keys made so far stay
            // in place.
            if (!added) return added.error();
            pending.push_back(Step{sub.get(), Node{*added, step.to.hive}});
        }
    }
    return {};
}

Result<void> Store::copyTree(const Location& from, std::string_view path, const Location& to, HiveMask& changed) {
    if (auto c = check(to); !c) return c.error();
    Location src = from;
    if (startsWithBackslash(path)) return badPath();
    if (!PathNames(path).done()) {
        // The source is opened with openLink set and in the view from was opened in; the target's
        // view comes from to.
        auto opened = open(from, path, from.view32, true);
        if (!opened) return opened.error();
        src = *opened;
    } else if (auto c = check(from); !c) {
        return c.error();
    }
    std::vector<Node> sources;
    // The machine side is copied first and the user side after it, both into the one target.
    if (src.kind == Location::Kind::Key) sources.push_back(readNode(src.named, src.view32));
    else if (src.kind == Location::Kind::Classes)
        sources = {readNode(src.machine, src.view32), readNode(src.user, src.view32)};
    else return accessDenied();
    // The target is found only after the source resolves, and writeNode may make it.
    auto target = writeNode(to, changed);
    if (!target) return target.error();
    for (const Node& n : sources)
        if (n)
            if (auto r = copyKeyInto(*n.key, *target, changed); !r) return r;
    return {};
}

HiveMask Store::hivesOf(const Location& at) const {
    switch (at.kind) {
    case Location::Kind::Key:
        // A Key location with no hive, such as a default Node, touches no hive.
        return at.named.hive ? maskOf(at.named.hive->id) : 0;
    case Location::Kind::Classes:
        return maskOf(HiveId::User) | maskOf(HiveId::Machine);
    case Location::Kind::Users:
        return maskOf(HiveId::User) | maskOf(HiveId::Default);
    case Location::Kind::Empty:
        break;
    }
    return 0;
}

} // namespace winsys::reg
