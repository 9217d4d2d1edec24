/*
 * Lists the Firefox plugins as a node collection, with one CPluginScan for 32-bit Firefox plugins.
 * Folders are queued from the Mozilla app-data "Plugins" folder, through QueuePluginsBelow for
 * each profile and each folder-type extension, and from the media player's install folder. Each
 * Adobe Reader "browser" folder is processed at once. Any exception is logged and gives null.
 */
#include "app/enumerators/cffpluginsenumerator.h"

#include <exception>
#include <string>

#include "app/core/caddontypevisor.h"
#include "app/core/cappvisor.h"
#include "app/core/comcalls.h"
#include "app/core/mmain.h"
#include "app/core/mmainhelpers.h"
#include "app/core/resume_next.h"
#include "app/enumerators/cmozillaextenum.h"
#include "app/enumerators/cpluginscan.h"
#include "app/enumerators/enumcalls.h"
#include "app/enumerators/mozillaplugins.h"

namespace sorlix {

winsys::com::ComPtr<halvenlib::_CNodes> CFFPluginsEnumerator::EnumFirefoxPlugins() {
    try {
        CPluginScan scan(atFirefox32Plugin);
        CFFextEnumerator firefox;
        scan.QueuePluginFolder(firefox.MozillaAppDataFolder() + "Plugins");
        for (const std::string& profile : firefox.FirefoxProfileFolders()) QueuePluginsBelow(scan, profile);
        for (const std::string& extension : firefox.EnumExtensionsThatAreFolders()) QueuePluginsBelow(scan, extension);
        for (const std::string& reader : Enum::InstallFolders(ProductAdobeReader))
            scan.ProcessAdobeReaderFolder(MMain::JoinPath(reader, "browser"));
        scan.QueuePluginFolder(ProgramObject(AppVisor).InstallFolder(FolderMediaPlayer));
        // Runs only after every folder is queued, and before ProcessPlugins builds the result.
        scan.ProcessPluginFolders();
        return scan.ProcessPlugins();
    } catch (const std::exception& e) {
        // No partial list is returned: a failure at any step yields null.
        LogError(e, "CFFPluginsEnumerator.EnumFirefoxPlugins");
        return nullptr;
    }
}

} // namespace sorlix
