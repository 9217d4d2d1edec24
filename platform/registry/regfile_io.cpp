/*
 * Applies parsed .reg operations to the registry inside one registry batch, and writes a key tree
 * back out as version 5 export text. Import walks the operations in order. It keeps one handle
 * open on the key that the following values go to, and ParentKeys keeps one on that key's parent,
 * so a sibling section is made from one name. A DeleteKey drops both handles before its tree is
 * removed. Export opens the top key, puts it on a RegKeyChain and recurses depth first. The chain
 * refuses any subkey whose full name already stands above it.
 */
#include "platform/registry/regfile.h"

// .reg operations against the registry: applying parsed operations and
// exporting a key tree, through the layer's Reg* calls only.

#include "platform/core/text.h"

namespace winsys {

namespace {

// Windows keeps key trees at most this deep.
constexpr std::size_t kMaxDepth = 512;

// Both statuses count as absent, so that deleting a key or value that is not there can be let
// through by the callers.
bool isMissing(win::LSTATUS s) { return s == win::ERROR_FILE_NOT_FOUND || s == win::ERROR_PATH_NOT_FOUND; }

// The code is the status itself, and the message is where + what + ": " + the Windows text, e.g.
// "a.reg:12: cannot create key HKEY_CURRENT_USER\X: Access is denied.".
Error failure(std::string_view where, const std::string& what, win::LSTATUS s) {
    return Error{static_cast<win::DWORD>(s), std::string(where) + what + ": " + winErrorText(static_cast<win::DWORD>(s))};
}

// Roots compare as handles, subkeys without regard to case: "Software\X" and "SOFTWARE\x" are the
// same path.
bool samePath(const RegKeyPath& a, const RegKeyPath& b) {
    return a.root == b.root && equalsNoCase(a.subKey, b.subKey);
}

Result<void> appendTree(std::string& out, win::HKEY key, const std::string& path, win::REGSAM view, RegKeyChain& chain,
                        std::vector<std::string>* loops) {
    // The chain holds the top key and every entered ancestor, so this fails once more than 512
    // keys are on it.
    if (chain.depth() > kMaxDepth)
        return Error{win::ERROR_BADKEY, path + ": the key tree is deeper than " + std::to_string(kMaxDepth) + " levels"};
    // The default value is gathered apart so that it is written first, wherever the enumeration
    // puts it.
    std::string defaultLine, lines;
    for (win::DWORD i = 0;; ++i) {
        std::string name;
        win::DWORD type = 0;
        std::vector<win::BYTE> data;
        const win::LSTATUS s = win::RegEnumValue(key, i, &name, &type, &data);
        if (s == win::ERROR_NO_MORE_ITEMS) break;
        if (s != win::ERROR_SUCCESS) return failure("", "cannot read the values of " + path, s);
        (name.empty() ? defaultLine : lines) += formatRegValue(name, type, data) + "\r\n";
    }
    // Each section is preceded by a blank line; exportRegTree adds the one after the last section.
    out += "\r\n[" + path + "]\r\n" + defaultLine + lines;

    // All names are gathered before any child is opened, so this key's enumeration runs to its end
    // with no other registry calls between its indices.
    std::vector<std::string> subKeys;
    for (win::DWORD i = 0;; ++i) {
        std::string name;
        const win::LSTATUS s = win::RegEnumKeyEx(key, i, &name);
        if (s == win::ERROR_NO_MORE_ITEMS) break;
        if (s != win::ERROR_SUCCESS) return failure("", "cannot list the subkeys of " + path, s);
        subKeys.push_back(std::move(name));
    }
    for (const auto& name : subKeys) {
        const std::string childPath = path + "\\" + name;
        win::UniqueHKey child;
        const win::LSTATUS s = win::RegOpenKeyEx(key, name, 0, win::KEY_READ | view, child.put());
        if (s != win::ERROR_SUCCESS) return failure("", "cannot open key " + childPath, s);
        auto entered = chain.enter(child.get(), childPath);
        if (!entered) return entered.error();
        // False means a loop: nothing was pushed, so the subkey is skipped with its note and
        // without leave().
        if (!*entered) {
            if (loops) loops->push_back(chain.loopNote());
            continue;
        }
        auto r = appendTree(out, child.get(), childPath, view, chain, loops);
        // Leaving before the result is checked keeps the chain balanced on both paths.
        chain.leave();
        if (!r) return r;
    }
    return {};
}

// The key is opened in the view, emptied with RegDeleteTree, then removed
// with RegDeleteKeyEx, which does take the view. The handle goes to `keep`.
win::LSTATUS deleteTreeKeeping(const RegKeyPath& key, RegView view, std::vector<win::UniqueHKey>& keep) {
    const win::REGSAM viewFlag = regViewFlag(view);
    win::UniqueHKey k;
    // The view flag is given here because RegDeleteTree takes none, and it then works relative to
    // this handle.
    win::LSTATUS s = win::RegOpenKeyEx(key.root, key.subKey, 0, win::KEY_ALL_ACCESS | viewFlag, k.put());
    if (isMissing(s)) return win::ERROR_FILE_NOT_FOUND;
    if (s != win::ERROR_SUCCESS) return s;
    s = win::RegDeleteTree(k.get(), "");
    // The handle is moved into `keep` even when the tree deletion failed, so it outlives this
    // call; for deleteRegTree it closes on return.
    keep.push_back(std::move(k));
    if (s != win::ERROR_SUCCESS) return s;
    // The key is removed by root and path, not by the handle, with the view flag again.
    return win::RegDeleteKeyEx(key.root, key.subKey, viewFlag, 0);
}

} // namespace

Result<bool> RegKeyChain::enter(win::HKEY key, const std::string& path) {
    // A name that cannot be read becomes a "cannot open key" error carrying the code from
    // registryKeyName.
    auto name = registryKeyName(key);
    if (!name) return failure("", "cannot open key " + path, static_cast<win::LSTATUS>(name.error().code));
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == *name) {
            // note_ is overwritten by each loop found, so it must be read right after enter()
            // returns false.
            note_ = path + " is a link back to " + paths_[i] + ": its keys are not gone through again";
            return false;
        }
    names_.push_back(std::move(*name));
    paths_.push_back(path);
    return true;
}

void RegKeyChain::leave() {
    names_.pop_back();
    paths_.pop_back();
}

win::LSTATUS deleteRegTree(const RegKeyPath& key, RegView view) {
    std::vector<win::UniqueHKey> keep;
    return deleteTreeKeeping(key, view, keep);
}

namespace {

// The key path above a section's key: its root and every name but the last.
struct ParentPath {
    win::HKEY root = nullptr;
    std::string_view names; // empty below the root itself
    std::string_view leaf;
};

// "Software\X\Y" gives names "Software\X" and leaf "Y"; "Software" gives empty names and leaf
// "Software". The views point into key.subKey, which must outlive the result.
ParentPath parentOf(const RegKeyPath& key) {
    const std::size_t slash = key.subKey.rfind('\\');
    if (slash == std::string::npos) return {key.root, {}, key.subKey};
    const std::string_view path(key.subKey);
    return {key.root, path.substr(0, slash), path.substr(slash + 1)};
}

// The sections of an import mostly share their parent key: the last one
// stays open and the next key below it is made from it, a walk of one name
// instead of the whole path. Its handle stands for the same key as the path
// as long as no key is deleted (an import makes no links and changes no
// redirection above a key it makes), so a deleting section forgets it.
class ParentKeys {
public:
    explicit ParentKeys(win::REGSAM viewFlag) : viewFlag_(viewFlag) {}

    win::LSTATUS create(const RegKeyPath& key, win::UniqueHKey& out) {
        const ParentPath p = parentOf(key);
        // A key directly under the root, or the root itself, is made from the root in one call,
        // and the cached parent is left untouched.
        if (p.names.empty() || key.subKey.empty())
            return win::RegCreateKeyEx(key.root, key.subKey, win::REG_OPTION_NON_VOLATILE,
                                       win::KEY_ALL_ACCESS | viewFlag_, out.put(), nullptr);
        // The cached parent serves only when it is open and has the same root and the same names,
        // compared without regard to case; otherwise it is created afresh.
        if (!(parent_ && root_ == p.root && equalsNoCase(names_, p.names))) {
            parent_.reset();
            const win::LSTATUS s = win::RegCreateKeyEx(p.root, std::string(p.names), win::REG_OPTION_NON_VOLATILE,
                                                       win::KEY_ALL_ACCESS | viewFlag_, parent_.put(), nullptr);
            if (s != win::ERROR_SUCCESS) return s;
            root_ = p.root;
            names_.assign(p.names);
        }
        leaf_.assign(p.leaf);
        return win::RegCreateKeyEx(parent_.get(), leaf_, win::REG_OPTION_NON_VOLATILE, win::KEY_ALL_ACCESS | viewFlag_,
                                   out.put(), nullptr);
    }

    void forget() { parent_.reset(); }

private:
    win::REGSAM viewFlag_;
    win::UniqueHKey parent_;
    win::HKEY root_ = nullptr;
    std::string names_, leaf_;
};

Result<void> applyInBatch(const std::vector<RegOperation>& ops, RegView view, std::string_view fileName) {
    const win::REGSAM viewFlag = regViewFlag(view);
    std::vector<win::UniqueHKey> deleted;
    ParentKeys parents(viewFlag);
    win::UniqueHKey current;
    // Points into `ops`, which outlives the loop; it is meaningful only while `current` is open.
    const RegKeyPath* currentPath = nullptr;
    auto where = [&](const RegOperation& op) { return std::string(fileName) + ":" + std::to_string(op.line) + ": "; };
    for (const auto& op : ops) {
        const bool valueOp = op.kind == RegOperation::Kind::SetValue || op.kind == RegOperation::Kind::DeleteValue;
        // For "[HKCU\A]" followed by "x"=..., the CreateKey opens A, and the SetValue finds
        // `current` on the same path and writes without opening again.
        if (op.kind == RegOperation::Kind::CreateKey || (valueOp && !(current && samePath(*currentPath, op.key)))) {
            const win::LSTATUS s = parents.create(op.key, current);
            if (s != win::ERROR_SUCCESS) return failure(where(op), "cannot create key " + op.key.text(), s);
            currentPath = &op.key;
        }
        win::LSTATUS s = win::ERROR_SUCCESS;
        switch (op.kind) {
        case RegOperation::Kind::CreateKey:
            break;
        case RegOperation::Kind::DeleteKey:
            // Both handles are dropped before the tree goes, so that a later operation on the same
            // path creates the key anew.
            current.reset();
            parents.forget();
            s = deleteTreeKeeping(op.key, view, deleted);
            if (s != win::ERROR_SUCCESS && !isMissing(s))
                return failure(where(op), "cannot delete key " + op.key.text(), s);
            break;
        case RegOperation::Kind::SetValue:
            s = win::RegSetValueEx(current.get(), op.name, op.type, op.data);
            if (s != win::ERROR_SUCCESS)
                return failure(where(op), "cannot set value \"" + op.name + "\" of " + op.key.text(), s);
            break;
        case RegOperation::Kind::DeleteValue:
            s = win::RegDeleteValue(current.get(), op.name);
            if (s != win::ERROR_SUCCESS && !isMissing(s))
                return failure(where(op), "cannot delete value \"" + op.name + "\" of " + op.key.text(), s);
            break;
        }
    }
    return {};
}

} // namespace

Result<void> applyRegOperations(const std::vector<RegOperation>& ops, RegView view, std::string_view fileName) {
    // The order is begin, apply, commit. Only a failed apply abandons the batch. Its messages
    // already name the file, so only the closing phrase is added.
    if (auto b = beginRegistryBatch(); !b)
        return Error{b.error().code, std::string(fileName) + ": " + b.error().message + "; nothing of the file was imported"};
    if (auto r = applyInBatch(ops, view, fileName); !r) {
        abandonRegistryBatch();
        return Error{r.error().code, r.error().message + "; nothing of the file was imported"};
    }
    if (auto w = commitRegistryBatch(); !w)
        return Error{w.error().code, std::string(fileName) + ": " + w.error().message + "; nothing of the file was imported"};
    return {};
}

Result<std::string> exportRegTree(const RegKeyPath& key, RegView view, std::vector<std::string>* loops) {
    const win::REGSAM viewFlag = regViewFlag(view);
    win::UniqueHKey k;
    const win::LSTATUS s = win::RegOpenKeyEx(key.root, key.subKey, 0, win::KEY_READ | viewFlag, k.put());
    if (s != win::ERROR_SUCCESS) return failure("", "cannot open key " + key.text(), s);
    std::string out = "Windows Registry Editor Version 5.00\r\n";
    RegKeyChain chain;
    // The top key is entered before the recursion, so a subkey linking back to the top is also
    // caught.
    if (auto top = chain.enter(k.get(), key.text()); !top) return top.error();
    if (auto r = appendTree(out, k.get(), key.text(), viewFlag, chain, loops); !r) return r.error();
    out += "\r\n";
    return out;
}

} // namespace winsys
