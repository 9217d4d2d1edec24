/*
 * Implements the calls the enumerators share: thin wrappers that create COM objects, add records
 * and parameters, and query FileOps and the Registry through call and check. Folder listings go
 * through Listing. While a ListingRound is open on the thread, Listing keeps each folder's entries
 * in a thread-local table keyed by a case-folded hash and the WOW64 redirection state, and the
 * round that opened the table clears it when destroyed. ReadInputFile reads at most one byte past
 * kMaxInputFileBytes and turns missing, unreadable and oversized files into distinct ComErrors.
 */
#include "app/enumerators/enumcalls.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/core/cappvisor.h"
#include "app/core/mmain.h"
#include "app/core/resume_next.h"
#include "common/interfaces/fileops.h"
#include "common/interfaces/global.h"
#include "common/interfaces/registry.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_error.h"
#include "platform/com/variant.h"
#include "platform/core/text.h"
#include "platform/files/find.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"

namespace sorlix::Enum {

using halvenlib::_CCollection;
using halvenlib::_CNode;
using halvenlib::_CNodes;
using halvenlib::_CParams;
using win::LONG;
using winsys::com::call;
using winsys::com::check;
using winsys::com::ComPtr;

ComPtr<_CNodes> NewNodes() {
    ComPtr<_CNodes> nodes;
    check(winsys::com::createInstance(halvenlib::CLSID_CNodes, &nodes));
    return nodes;
}

ComPtr<_CParams> NewRecord(_CNodes* result) {
    ComPtr<_CNode> node;
    // The node is added to `result` first and its parameter collection fetched after, so the
    // returned params belong to that new node.
    call([&] { return result->Add(node.put()); });
    ComPtr<_CParams> params;
    call([&] { return node->get_params(params.put()); });
    return params;
}

ComPtr<quarncust::_CLittleConfig> NewLittleConfig() {
    ComPtr<quarncust::_CLittleConfig> cfg;
    check(winsys::com::createInstance(quarncust::CLSID_CLittleConfig, &cfg));
    return cfg;
}

ComPtr<quarncust::_CLittleConfig> FileOrFolderConfig(const std::string& path, bool x64bitSystem32) {
    const ComPtr<quarncust::_CLittleConfig> cfg = NewLittleConfig();
    win::VARIANT flag = winsys::com::makeBool(x64bitSystem32);
    call([&] { return cfg->AddFileOrFolder(path, &flag); });
    return cfg;
}

void AddText(_CParams* record, const std::string& name, const std::string& value) {
    AddParam(record, name, winsys::com::makeText(value));
}

void AddObject(_CParams* record, const std::string& name, win::IDispatch* object) {
    AddParam(record, name, winsys::com::makeObject(object));
}

bool FileExists(const std::string& path) {
    win::VARIANT_BOOL exists = win::VARIANT_FALSE;
    call([&] { return FileOps()->isFileExist(path, &exists); });
    // Any VARIANT_BOOL other than VARIANT_FALSE counts as true, not only VARIANT_TRUE.
    return exists != win::VARIANT_FALSE;
}

bool IsFolder(const std::string& path) {
    win::VARIANT_BOOL folder = win::VARIANT_FALSE;
    call([&] { return FileOps()->IsFolder(path, &folder); });
    return folder != win::VARIANT_FALSE;
}

std::vector<std::string> InstallFolders(LONG product) {
    const ComPtr<halvenlib::_CGumArray> table = ProgramObject(AppVisor).InstallFoldersAndVersions(product);
    std::vector<std::string> folders;
    // required raises on a null table before RowCount reads it. Rows run from 1 to RowCount
    // inclusive with the folder in column 1, so an empty table gives no folders.
    for (LONG row = 1, rows = RowCount(required(table)); row <= rows; ++row)
        folders.push_back(CellText(table.get(), row, 1));
    return folders;
}

std::vector<std::string> DirectoryContents(const std::string& folder) {
    ComPtr<halvenlib::_Collection> c;
    call([&] { return FileOps()->DirectoryContents(folder, c.put()); });
    LONG n = 0;
    call([&] { return c->Count(&n); });
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(n));
    // Collection items are indexed from 1, so indexes run from 1 to n; a count of 0 gives an empty
    // list.
    for (LONG i = 1; i <= n; ++i) {
        win::VARIANT index = winsys::com::makeLong(i), item;
        call([&] { return c->Item(&index, &item); });
        names.push_back(VariantText(item));
    }
    return names;
}

namespace {

// The attributes of what FileOps.isFileExist finds at `path` (no trailing
// "\"), or nothing.
std::optional<win::DWORD> attributesFound(const std::string& path) {
    win::WIN32_FIND_DATA data;
    win::UniqueFindHandle search(win::FindFirstFile(path, &data));
    // No handle means the search matched nothing at that path.
    if (!search) return std::nullopt;
    return data.dwFileAttributes;
}

// A folder's listing as the open round keeps it.
struct KeptListing {
    // A trailing backslash is stripped, so "C:\x\" and "C:\x" share one entry.
    std::string folder; // as first asked for, without a trailing "\"
    // Whether WOW64 redirection applied when the folder was listed. The same text names different
    // folders with it on and off, so this is part of the match.
    bool redirected;
    std::shared_ptr<const std::vector<FolderEntry>> entries;
    // Set to false when the folder could not be listed. Keeping it lets a later request in the
    // round return the same failure without looking again.
    bool listed;
};

// The listings of the open round, by a hash of the folder's text folded as
// names compare.
struct ListingMemo {
    // Set only by the outermost ListingRound; while it is false, Listing neither reads nor fills
    // `folders`.
    bool open = false;
    // A multimap, because distinct folders may share a hash; each candidate is checked by text and
    // redirection.
    std::unordered_multimap<std::uint64_t, KeptListing> folders;
};
// Kept per thread, so rounds on different threads neither see nor clear each other's listings.
thread_local ListingMemo t_listings;

// Under WOW64 with redirection on, a text in system32 names another folder
// than with it off. Only a text holding that name is taken apart to see.
bool redirected(const std::string& folder) {
    constexpr std::string_view name = "system32";
    // OR-ing 0x20 lower-cases ASCII letters of `folder`, so "System32" matches "system32". It can
    // also pair some non-letters, which only sends the text on to the parse below.
    const auto sameLetter = [](char a, char b) { return (a | 0x20) == b; }; // may match more: the parse decides
    // This cheap text test comes first, so a folder without the name never reaches the redirection
    // query or the path parse.
    if (std::search(folder.begin(), folder.end(), name.begin(), name.end(), sameLetter) == folder.end()) return false;
    if (!win::isFsRedirectionActive()) return false;
    auto parsed = winsys::parseWindowsPath(folder);
    return parsed && winsys::redirectionApplies(*parsed);
}

// The entries of `folder`, and whether it could be listed at all: what
// FileOps.DirectoryContents' search of it finds, each entry's kind taken
// from the listing.
std::pair<std::shared_ptr<const std::vector<FolderEntry>>, bool> listNow(const std::string& folder) {
    // As DirectoryContents names it: with the long-path prefix, taken as written.
    auto listed = winsys::listFolderKinds(folder.starts_with("\\\\?\\") ? folder : "\\\\?\\" + folder);
    // A folder that cannot be listed still gets an empty shared list, so callers can iterate it;
    // `listed` false records the failure.
    if (!listed) return {std::make_shared<const std::vector<FolderEntry>>(), false};
    return {std::make_shared<const std::vector<FolderEntry>>(std::move(listed).value()), true};
}

} // namespace

bool Listed::lacks(std::string_view name) const {
    // Without a listing, no absence can be proven, so an unlistable folder lacks nothing and
    // callers go on to look for themselves.
    if (!listed_) return false;
    for (const FolderEntry& entry : *entries_)
        if (winsys::equalsNoCase(entry.name, name)) return false;
    return true;
}

Listed Listing(const std::string& folder) {
    // With no round open, each call lists afresh and keeps nothing.
    if (!t_listings.open) {
        auto [entries, listed] = listNow(folder);
        return Listed(std::move(entries), listed);
    }
    const std::string_view text =
        folder.ends_with('\\') ? std::string_view(folder).substr(0, folder.size() - 1) : std::string_view(folder);
    const bool redirect = redirected(folder);
    const std::uint64_t hash = winsys::hashNoCase(text);
    const auto [first, last] = t_listings.folders.equal_range(hash);
    // A matching hash alone is not enough: the redirection state and the case-folded text must
    // both match too.
    for (auto it = first; it != last; ++it)
        if (it->second.redirected == redirect && winsys::equalsNoCase(it->second.folder, text))
            return Listed(it->second.entries, it->second.listed);
    auto [entries, listed] = listNow(folder);
    // The first listing of the folder in the round is stored even when it failed, and every later
    // request shares those same entries.
    t_listings.folders.emplace(hash, KeptListing{std::string(text), redirect, entries, listed});
    return Listed(std::move(entries), listed);
}

// Only a round constructed while none is open becomes the opener; an inner round leaves opened_
// false and so changes nothing when destroyed.
ListingRound::ListingRound() : opened_(!t_listings.open) { t_listings.open = true; }

ListingRound::~ListingRound() {
    if (!opened_) return;
    t_listings.open = false;
    // Clearing drops the table's references; a Listed still held elsewhere keeps its entries
    // through its shared_ptr.
    t_listings.folders.clear();
}

PathKind KindOf(const std::string& path) {
    // With a trailing backslash both FileOps calls are made. For example, a missing "C:\a\" gives
    // Missing without ever asking IsFolder.
    if (path.ends_with('\\')) return !FileExists(path) ? PathKind::Missing : IsFolder(path) ? PathKind::Folder : PathKind::File;
    const auto attributes = attributesFound(path);
    if (!attributes) return PathKind::Missing;
    // The directory attribute alone decides Folder; any other entry found is a File.
    return (*attributes & win::FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

std::string ReadInputFile(const std::string& path) {
    // One byte beyond the bound tells a larger file from one of exactly that size.
    // Manifests are read by more than one type (Firefox's and Waterfox's
    // listings share the profiles, Chrome's extensions and plugins the
    // extension folders): one read serves them while the file is unchanged.
    winsys::Result<std::vector<std::uint8_t>> bytes = winsys::readSharedFile(path, kMaxInputFileBytes + 1);
    if (!bytes) {
        const win::DWORD code = bytes.error().code;
        // Both not-found codes, one for the file and one for its folder, become the single error
        // MissingFile raises.
        if (code == win::ERROR_FILE_NOT_FOUND || code == win::ERROR_PATH_NOT_FOUND) throw MissingFile(path);
        throw winsys::com::ComError(win::HRESULT_FROM_WIN32(code), "Cannot read '" + path + "': " + bytes.error().message,
                                    "FileOps");
    }
    // An 8 MiB file reads 8,388,608 bytes and passes; one byte more reads 8,388,609 and is
    // refused.
    if (bytes->size() > kMaxInputFileBytes)
        throw winsys::com::ComError(win::HRESULT_FROM_WIN32(win::ERROR_FILE_TOO_LARGE),
                                    "The file '" + path + "' is larger than 8 MiB; it is not read.", "FileOps");
    return std::string(bytes->begin(), bytes->end());
}

winsys::com::ComError MissingFile(const std::string& path) {
    return winsys::com::ComError(winsys::com::hresultFromNumber(53), "File not found: '" + path + "'", "FileOps");
}

std::vector<std::string> Texts(_CCollection* list) {
    LONG n = 0;
    // required raises on a null list before its count is read; a count of 0 gives an empty vector.
    call([&] { return required(ComPtr<_CCollection>(list))->get_Count(&n); });
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(n));
    for (LONG i = 1; i <= n; ++i) texts.push_back(ItemText(list, i));
    return texts;
}

void AddKeyedText(_CCollection* list, const std::string& text) {
    // A text already present, in any case, is left in place, so the list keeps its first spelling
    // and Add never receives a key it holds.
    if (HasItem(list, text)) return;
    win::VARIANT item = winsys::com::makeText(text), key = winsys::com::makeText(text);
    call([&] { return list->Add(&item, &key, nullptr, nullptr); });
}

std::string QueryString(LONG root, std::string subkey, std::string valueName) {
    std::string value;
    win::VARIANT_BOOL ok = win::VARIANT_FALSE;
    call([&] { return required(Registry)->QuerySTRING(&root, &subkey, &valueName, &value, &ok); });
    // A failed query gives "", so an empty value and an unreadable one look alike to the caller.
    return ok != win::VARIANT_FALSE ? value : std::string();
}

bool ValueNames(LONG root, const std::string& subkey, std::vector<std::string>& names) {
    ComPtr<_CCollection> list;
    std::string cause;
    win::VARIANT_BOOL ok = win::VARIANT_FALSE;
    call([&] { return required(Registry)->EnumValuesEx(root, subkey, list.put(), &cause, &ok); });
    // On failure `names` is left untouched; on success it is replaced, not appended to.
    if (ok == win::VARIANT_FALSE) return false;
    names = Texts(list.get());
    return true;
}

} // namespace sorlix::Enum
