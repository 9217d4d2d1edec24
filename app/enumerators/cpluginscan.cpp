/*
 * Implements the plugin scan shared by the plugin enumerators. One settings row, chosen by add-on
 * type, decides how folders are shaped and admitted, whether a file is admitted by reading its
 * image header or by an existence test, whether repeats merge, and how failures are trapped.
 * Folders collect in folders_, with folderKeys_ keeping each one once. Files collect in records_,
 * keyed by folded path, and in plugins_ and pluginRecords_, which grow together so that an index
 * names the same file in both. The calls run in order: queue folders, scan them, queue single
 * files, then ProcessPlugins builds one record per index of plugins_.
 */
#include "app/enumerators/cpluginscan.h"

// Operations that fail log one sevError line "<class>.<operation>" and end;
// the folder queue of the AsGiven form and the QueuePlugin that reads image
// headers have no trap, so their errors reach the caller's.

#include <exception>
#include <string_view>

#include "app/core/comcalls.h"
#include "app/core/mapi.h"
#include "app/core/mmainhelpers.h"
#include "app/core/programming_error.h"
#include "app/enumerators/enumcalls.h"
#include "platform/com/com_error.h"
#include "platform/com/variant.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"

namespace sorlix {

namespace {

using halvenlib::_CCollection;
using halvenlib::_CNodes;
using halvenlib::_CParams;
using quarncust::_CLittleConfig;
using win::LONG;
using winsys::com::call;
using winsys::com::ComPtr;

using Form = PluginFolderForm;
using Machine = PluginMachine;

// Index by type number; the columns follow PluginScanSettings.
const std::vector<PluginScanSettings>& settingsTable() {
    // Built once, on the first call. Columns in order are addonType, className, queueFolderName,
    // scanName, recordName, folderForm, x64bitSystem32, machine, mergesRepeats, onePass, flagKey,
    // fixedNames and redirectionOff. For example, type 16 drops a trailing "\", admits only x64
    // images, merges repeats, runs one pass and tries fixed row 1.
    static const std::vector<PluginScanSettings> rows{
        {11, "CShared32PluginsEnum", "QueuePluginFolder", "ProcessPluginsFolder", "ProcessPlugin", Form::AsGiven,
         false, Machine::Any, true, false, false, {1}, false},
        {12, "CShared64PluginsEnum", "QueuePluginFolder", "ProcessPluginsFolder", "ProcessPlugin", Form::AsGiven,
         true, Machine::Any, true, false, false, {1, 2}, true},
        {14, "CFFPluginsEnumerator", "QueuePluginFolder", "ProcessMoPluginFolders", "ProcessMoPlugins",
         Form::DropBackslash, false, Machine::I386, true, true, false, {1}, false},
        {16, "CWF64PluginEnum", "QueuePluginFolder", "ProcessMoPluginFolders", "ProcessMoPlugins",
         Form::DropBackslash, true, Machine::X64, true, true, false, {1}, true},
        {18, "CChromePluginEnum", "QueuePluginsFolder", "ProcessPluginsFolder", "ProcessPlugin", Form::AsGiven,
         false, Machine::Any, true, false, false, {4, 5, 6, 7}, false},
        {20, "CSafariPluginEnum", "QueuePluginsFolder", "ProcessPluginsFolder", "ProcessPlugin", Form::Folder,
         false, Machine::Any, false, false, false, {1}, false},
        {22, "COperaPluginEnum", "QueuePluginsFolder", "ProcessPluginsFolder", "ProcessPluginFile",
         Form::TrimmedFolder, false, Machine::Any, true, false, true, {1, 3}, false},
        {24, "COperaPluginEnum", "QueuePluginsFolder", "ProcessPluginsFolder", "ProcessPluginFile",
         Form::TrimmedFolder, true, Machine::Any, true, false, true, {1, 3}, true},
    };
    return rows;
}

// Well-known files that carry no version resource, matched on the end of
// the lower-cased path.
struct FixedName {
    // Compared with ends_with against the lower-cased path, so a tail must be written in lower
    // case to ever match.
    std::string_view tail;
    const char* originalName;
    const char* manufacturer;
    const char* description; // null: none
};
// Numbered from 1 by PluginScanSettings::fixedNames. Within a type's list, the first row that
// matches wins, so a path ending "flash\npswf32.dll" stops at row 1 before it can reach row 4.
constexpr FixedName kFixedNames[] = {
    {"flash\\npswf32.dll", "Shockwave Flash", "Adobe Systems Incorporated", nullptr},
    {"flash\\npswf64_11_1_102.dll", "Shockwave Flash", "Adobe Systems Incorporated", nullptr},
    {"\\npswf64_11_1_102.dll", "Shockwave Flash", "Adobe Systems Incorporated", "Shockwave Flash 11.1 r102"},
    {"\\npswf32.dll", "Shockwave Flash", "Adobe Systems Incorporated", nullptr},
    {"\\gcswf32.dll", "Shockwave Flash", "Adobe Systems Incorporated", nullptr},
    {"\\ppgooglenaclpluginchrome.dll", "Native Client", "Google Inc", nullptr},
    {"\\pepflashplayer.dll", "Shockwave Flash", "Google Inc", nullptr},
};

// A log source, "<className>.<operation>".
std::string sourceOf(const char* className, const char* operation) {
    return std::string(className) + "." + operation;
}

// Runs `f`; an error it raises is logged under its source, a text made
// only then.
template <class F>
void trapped(const char* className, const char* operation, F&& f) {
    // Only std::exception is caught. The source text is built in the handler, so a run that does
    // not fail makes no string.
    try {
        f();
    } catch (const std::exception& e) {
        LogError(e, sourceOf(className, operation));
    }
}

bool isExistingFile(const std::string& path) { return Enum::KindOf(path) == Enum::PathKind::File; }

bool machineIs(const std::string& path, Machine wanted) {
    // All three start false, so a header that cannot be read, or a call that leaves the flags
    // untouched, counts as the wrong machine.
    win::VARIANT_BOOL is32 = win::VARIANT_FALSE, is64 = win::VARIANT_FALSE, ok = win::VARIANT_FALSE;
    std::string cause;
    call([&] { return FileOps()->LoadFileHeaderMachine(path, &is32, &is64, &cause, &ok); });
    if (ok == win::VARIANT_FALSE) return false;
    return (wanted == Machine::I386 ? is32 : is64) != win::VARIANT_FALSE;
}

// "np" at the start and ".dll" at the end, in any case; "np.dll" qualifies.
bool isPluginName(const std::string& name) {
    const std::string lower = winsys::lowerCase(name);
    return lower.starts_with("np") && lower.ends_with(".dll");
}

// A file's key in the plugin set: its path folded as Windows folds it ("/"
// as "\", "." and ".." resolved, repeated separators one), so that a
// registration that spells a scanned file otherwise meets it in one record.
// A path that cannot be folded is its own key.
std::string pluginKey(const std::string& path) {
    std::string full;
    return win::GetFullPathName(path, &full) != 0 ? full : path;
}

LONG count(_CCollection* c) {
    LONG n = 0;
    call([&] { return c->get_Count(&n); });
    return n;
}

} // namespace

const PluginScanSettings& PluginScanSettingsOf(LONG addonType) {
    // A linear search over the table; the first row that carries the type is returned.
    for (const PluginScanSettings& s : settingsTable())
        if (s.addonType == addonType) return s;
    programmingError("add-on type " + std::to_string(addonType) + " is no plugin type");
}

CPluginScan::CPluginScan(LONG addonType) : settings_(PluginScanSettingsOf(addonType)) {}

void CPluginScan::QueuePluginFolder(const std::string& folder) {
    // The other forms log a failure under "<className>.<queueFolderName>" and return normally.
    if (settings_.folderForm == Form::AsGiven) return queueFolder(folder);
    trapped(settings_.className, settings_.queueFolderName, [&] { queueFolder(folder); });
}

void CPluginScan::queueFolder(std::string folder) {
    switch (settings_.folderForm) {
    case Form::DropBackslash:
        // Only one separator goes: "C:\P\\" becomes "C:\P\".
        if (!folder.empty() && folder.back() == '\\') folder.pop_back();
        break;
    case Form::TrimmedFolder: folder = MAPI::Trim(folder); break;
    case Form::AsGiven:
    case Form::Folder: break;
    }
    // Under DropBackslash an empty text is not dropped here. It goes on to the duplicate and
    // existence tests.
    if (settings_.folderForm != Form::DropBackslash && folder.empty()) return;
    // The set ignores case, so "C:\Plugins" and "c:\plugins" are one entry.
    if (folderKeys_.contains(folder)) return;
    const bool mustBeFolder = settings_.folderForm == Form::Folder || settings_.folderForm == Form::TrimmedFolder;
    // Folder and TrimmedFolder need a folder. The other forms take anything FileExists accepts.
    if (mustBeFolder ? Enum::KindOf(folder) != Enum::PathKind::Folder : !Enum::FileExists(folder)) return;
    folderKeys_.insert(folder);
    folders_.push_back(folder);
}

void CPluginScan::ProcessPluginFolders() {
    // One trap covers every folder, so the first failure ends the scan of all the rest. Otherwise
    // each folder is trapped on its own, and one failure skips only that folder.
    if (settings_.onePass) {
        trapped(settings_.className, settings_.scanName, [&] {
            for (const std::string& folder : folders_) scanFolder(folder);
        });
        return;
    }
    // A copy: a folder queued while scanning is not scanned.
    const std::vector<std::string> folders = folders_;
    for (const std::string& folder : folders) ProcessPluginsFolder(folder);
}

void CPluginScan::ProcessPluginsFolder(const std::string& folder) {
    trapped(settings_.className, settings_.scanName, [&] { scanFolder(folder); });
}

void CPluginScan::scanFolder(const std::string& folder) {
    for (const Enum::FolderEntry& entry : Enum::Listing(folder)) {
        const std::string& name = entry.name;
        if (!isPluginName(name)) continue;
        // The listing tells a file from a folder as the existence test would:
        // a name without wildcards or refused characters is looked up as
        // written, in the folder just listed.
        const bool listedFile = !entry.folder && winsys::isAllowedInFileName(name);
        // The path is joined by hand here: "C:\P" and "npx.dll" give "C:\P\npx.dll", and "C:\P\"
        // gets no second separator.
        if (settings_.folderForm == Form::DropBackslash)
            queue((folder.ends_with('\\') ? folder : folder + "\\") + name, nullptr, listedFile);
        else
            queue(MMain::JoinPath(folder, name), nullptr, listedFile);
    }
}

void CPluginScan::ProcessAdobeReaderFolder(const std::string& folder) {
    trapped(settings_.className, "ProcessAdobeReaderFolder", [&] {
        const std::string base = folder.ends_with('\\') ? folder : folder + "\\";
        // The paths are built from `base`, which always ends in "\". A subfolder fails
        // isExistingFile and is skipped.
        for (const std::string& name : Enum::DirectoryContents(base)) {
            if (winsys::lowerCase(name) == "nppdf32.dll") continue;
            const std::string path = base + name;
            if (isExistingFile(path)) QueuePlugin(path);
        }
    });
}

void CPluginScan::QueuePlugin(const std::string& path, ComPtr<_CLittleConfig> record) {
    queue(path, std::move(record), false);
}

void CPluginScan::queue(const std::string& path, ComPtr<_CLittleConfig> record, bool listedFile) {
    // Types with a machine test run untrapped, so a header read that throws reaches the caller's
    // trap, such as the folder scan's.
    if (settings_.machine != Machine::Any) return queuePlugin(path, std::move(record), listedFile);
    trapped(settings_.className, "QueuePlugin", [&] { queuePlugin(path, std::move(record), listedFile); });
}

void CPluginScan::queuePlugin(std::string path, ComPtr<_CLittleConfig> record, bool listedFile) {
    const bool machineTest = settings_.machine != Machine::Any;
    if (machineTest) {
        // Only the machine-test path is trimmed. Under Any, blanks stay part of the path and its
        // key.
        path = MAPI::Trim(path);
        // Reading the image header is the existence test: a missing path, a
        // folder or a file of no image never has a machine.
        if (path.empty() || !machineIs(path, settings_.machine)) return;
    } else if (path.empty()) {
        return;
    }
    const auto recordOrFile = [&] {
        return record ? record : Enum::FileOrFolderConfig(path, settings_.x64bitSystem32);
    };
    std::string key = pluginKey(path);
    // A repeat skips the existence test and the ignore hook. It never adds a second entry to
    // plugins_.
    if (const auto stored = records_.find(key); stored != records_.end()) {
        if (settings_.mergesRepeats) {
            // A record passed with the repeat is merged; without one, a new record is made from
            // the file and merged.
            const ComPtr<_CLittleConfig> merged = recordOrFile();
            _CLittleConfig* other = merged.get();
            call([&] { return stored->second->AddLittleConfig(&other); });
        }
        return;
    }
    // The header read has already shown the file exists, and so has a listing that reported it as
    // a file.
    if (!machineTest && !listedFile && !isExistingFile(path)) return;
    // An empty function object is skipped, so no file is ignored.
    if (IsIgnored && IsIgnored(path)) return;
    // The record first: a file whose record cannot be made is not queued.
    const auto stored = records_.emplace(std::move(key), recordOrFile()).first;
    plugins_.push_back(path);
    pluginRecords_.push_back(stored->second.get());
}

ComPtr<_CNodes> CPluginScan::ProcessPlugins() {
    ComPtr<_CNodes> result = Enum::NewNodes();
    if (settings_.onePass) {
        try {
            // The first failure discards the records already built and returns null.
            for (std::size_t i = 0; i < plugins_.size(); ++i) processPlugin(i, result.get());
        } catch (const std::exception& e) {
            LogError(e, sourceOf(settings_.className, settings_.recordName));
            return nullptr;
        }
        return result;
    }
    for (std::size_t i = 0; i < plugins_.size(); ++i)
        trapped(settings_.className, settings_.recordName, [&] { processPlugin(i, result.get()); });
    return result;
}

void CPluginScan::processPlugin(std::size_t index, _CNodes* result) {
    const std::string& path = plugins_[index];
    ComPtr<_CCollection> info;
    // A collection with at least one entry means the file has version information. Otherwise the
    // fixed-name table is tried.
    call([&] { return Global()->FileVersionInfo(path, info.put()); });
    const ComPtr<_CParams> params = Enum::NewRecord(result);

    Enum::AddText(params.get(), "dLL", path);
    if (settings_.flagKey) AddParam(params.get(), "file64bitSystem32", winsys::com::makeBool(settings_.x64bitSystem32));
    // The record is the one at the same index in pluginRecords_. For a merged repeat it is the
    // stored record with the merged data.
    AddParam(params.get(), "backupCfg", winsys::com::makeObject(pluginRecords_[index]));

    if (count(info.get()) > 0) {
        const RecordRef record(params.get());
        MMain::AddParamFromCollection(info.get(), record, "CompanyName", "manufacturer");
        MMain::AddParamFromCollection(info.get(), record, "ProductName", "originalName");
        MMain::AddParamFromCollection(info.get(), record, "FileDescription", "description");
        MMain::AddParamFromCollection(info.get(), record, "LegalCopyright", "copyright");
        std::string searchName;
        // The search name is originalName, or description when that is absent or empty, or else
        // "". For example, an empty ProductName with FileDescription "X" gives "X".
        if (HasParam(params.get(), "originalName")) searchName = ParamText(params.get(), "originalName");
        if (searchName.empty() && HasParam(params.get(), "description"))
            searchName = ParamText(params.get(), "description");
        Enum::AddText(params.get(), "websearchName", searchName);
        return;
    }
    const std::string lower = winsys::lowerCase(path);
    // When no row matches, the record keeps only "dLL", "backupCfg" and, for a flagKey type,
    // "file64bitSystem32".
    for (int row : settings_.fixedNames) {
        // The rows are numbered from 1, so row 1 is kKnown... is kFixedNames[0].
        const FixedName& f = kFixedNames[row - 1];
        if (!lower.ends_with(f.tail)) continue;
        Enum::AddText(params.get(), "originalName", f.originalName);
        Enum::AddText(params.get(), "websearchName", f.originalName);
        Enum::AddText(params.get(), "manufacturer", f.manufacturer);
        if (f.description) Enum::AddText(params.get(), "description", f.description);
        return;
    }
}

} // namespace sorlix
