/*
 * Collects the Waterfox 64-bit plugins. A single CPluginScan queues the install, profile,
 * registry, app-data and extension places where plugins may lie, then processes the folders and
 * the queued plugins into result nodes. WOW64 redirection is set from the scan's settings for the
 * whole run. Any exception is logged under kSource and gives a null result.
 */
#include "app/enumerators/cwf64pluginenum.h"

#include <exception>
#include <string>

#include "app/core/caddontypevisor.h"
#include "app/core/comcalls.h"
#include "app/core/mmainhelpers.h"
#include "app/enumerators/cmozillaextenum.h"
#include "app/enumerators/mozillaplugins.h"
#include "app/enumerators/cpluginscan.h"
#include "common/interfaces/registry.h"

namespace sorlix {

namespace {

constexpr const char* kSource = "CWF64PluginEnum.EnumWaterfox64Plugins";

} // namespace

winsys::com::ComPtr<halvenlib::_CNodes> CWF64PluginEnum::EnumWaterfox64Plugins() {
    try {
        CPluginScan scan(atWaterfox64Plugin);
        CWF64ExtEnum waterfox;
        const MMain::Wow64RedirectionOff redirection(kSource, scan.Settings().redirectionOff);
        for (const std::string& install : waterfox.EnumWaterfox64InstallFolders())
            scan.QueuePluginFolder(install + (install.ends_with('\\') ? "Plugins" : "\\Plugins"));
        for (const std::string& profile : waterfox.FirefoxProfileFolders()) QueuePluginsBelow(scan, profile);
        QueueMozillaPluginRegistrations(scan, halvenlib::HKEY_CURRENT_USER);
        scan.QueuePluginFolder(waterfox.MozillaAppDataFolder() + "Plugins");
        for (const std::string& extension : waterfox.EnumExtensionsThatAreFolders())
            QueuePluginsBelow(scan, extension);
        // Queued folders are expanded first, and only then are the queued plugins processed into
        // the returned nodes.
        scan.ProcessPluginFolders();
        return scan.ProcessPlugins();
    } catch (const std::exception& e) {
        LogError(e, kSource);
        return nullptr;
    }
}

} // namespace sorlix
