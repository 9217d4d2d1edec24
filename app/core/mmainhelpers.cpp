/*
 * Small helpers over the Global and file-operation objects: joining paths, asking for the bitness
 * of Windows and its shell folders, copying trimmed collection items and version-resource fields
 * into records, and counting nested switches of WOW64 file-system redirection.
 * DisableWow64Redirection and RevertWow64Redirection share the global Wow64RedirectionCount and
 * must be called in pairs. Wow64RedirectionOff makes that pair from its constructor and
 * destructor.
 */
#include "app/core/mmainhelpers.h"

#include <exception>
#include <utility>

#include "app/core/comcalls.h"
#include "app/core/globals.h"
#include "platform/com/variant.h"

namespace sorlix::MMain {

namespace {

using halvenlib::_CCollection;
using halvenlib::_CParams;
using winsys::com::call;
using winsys::com::ComPtr;

} // namespace

std::string JoinPath(const std::string& Folder, const std::string& Name) {
    if (Folder.empty()) return Name;
    // A trailing backslash is not doubled: "C:\" and "x" give "C:\x", while "C:\a" and "x" give
    // "C:\a\x".
    if (Folder.back() == '\\') return Folder + Name;
    return Folder + "\\" + Name;
}

bool IsWindows64bit() {
    win::VARIANT_BOOL is64 = win::VARIANT_FALSE;
    call([&] { return Global()->IsWindows64bit(&is64); });
    // Any nonzero value counts as true, not only VARIANT_TRUE.
    return is64 != win::VARIANT_FALSE;
}

std::string ShellFolder(win::LONG csidl) {
    std::string folder;
    call([&] { return Global()->SHGetFolderPath(csidl, &folder); });
    return folder;
}

void AddParamFromCollection(_CCollection* Source, const RecordRef& Target, const std::string& Key,
                            const std::string& ParamName) {
    if (!HasItem(Source, Key)) return;
    // MAPI::Trim's cut, made in the text read instead of in a copy of it.
    std::string value = ItemText(Source, Key);
    // Only spaces are cut, not tabs, and an empty or all-space text adds nothing. For "  ab "
    // first is 2: the tail cut leaves "  ab" and the front cut leaves "ab".
    const auto first = value.find_first_not_of(' ');
    if (first == std::string::npos) return;
    // The tail is cut first because that leaves the offsets before it unchanged, so first still
    // points at the first non-space.
    value.erase(value.find_last_not_of(' ') + 1);
    value.erase(0, first);
    AddParam(Target, ParamName, winsys::com::makeText(std::move(value)));
}

void AddFileInfoToResultNode(halvenlib::_CNode* Node, const std::string& FileName) {
    try {
        ComPtr<_CCollection> info;
        call([&] { return Global()->FileVersionInfo(FileName, info.put()); });
        ComPtr<_CParams> params;
        call([&] { return Node->get_params(params.put()); });

        if (HasItem(info.get(), "CompanyName"))
            AddParam(params.get(), "manufacturer", winsys::com::makeText(ItemText(info.get(), "CompanyName")));
        std::string version;
        if (HasItem(info.get(), "ProductVersion")) version = ItemText(info.get(), "ProductVersion");
        else if (HasItem(info.get(), "FileVersion")) version = ItemText(info.get(), "FileVersion");
        // Version is added even when it is empty, unlike manufacturer.
        AddParam(params.get(), "version", winsys::com::makeText(version));
    } catch (const std::exception& e) {
        LogError(e, "MMain.AddFileInfoToResultNode");
    }
}

void DisableWow64Redirection() {
    if (Wow64RedirectionCount == 0) {
        ComPtr<halvenlib::_FileOps> ops = FileOps();
        call([&] { return ops->Wow64DisableWow64FileSystemRedirection(); });
    }
    ++Wow64RedirectionCount;
}

void RevertWow64Redirection() {
    --Wow64RedirectionCount;
    if (Wow64RedirectionCount == 0) {
        ComPtr<halvenlib::_FileOps> ops = FileOps();
        call([&] { return ops->Wow64RevertWow64FileSystemRedirection(); });
    }
}

Wow64RedirectionOff::Wow64RedirectionOff(std::string source, bool off) : source_(std::move(source)) {
    if (!off) return;
    DisableWow64Redirection();
    // Set only once the disable has returned; with off false the destructor reverts nothing.
    off_ = true;
}

Wow64RedirectionOff::~Wow64RedirectionOff() {
    if (!off_) return;
    // The catch keeps the destructor from throwing, which during stack unwinding would end the
    // program.
    try {
        RevertWow64Redirection();
    } catch (const std::exception& e) {
        LogError(e, source_);
    }
}

} // namespace sorlix::MMain
