#pragma once
// The Mozilla places that the plugin enumerators read besides the
// extension enumerators' lists: the plugins registered under
// "SOFTWARE\MozillaPlugins", and the "Plugins" of profile and extension
// folders.

#include <string>

#include "platform/core/wintypes.h"

namespace sorlix {

class CPluginScan;

// Queues the file named by "Path" of every subkey of
// "SOFTWARE\MozillaPlugins" under `root`, in listing order, each with a new
// removal record holding its subkey; a subkey without a readable "Path"
// queues nothing. Errors reach the caller.
void QueueMozillaPluginRegistrations(CPluginScan& scan, win::LONG root);

// Queues the folder `folder` & "\Plugins" of a profile or extension folder.
// One whose listing (which the extension types made in the same
// collection) shows no "Plugins" is passed by without a look of its own.
void QueuePluginsBelow(CPluginScan& scan, const std::string& folder);

} // namespace sorlix
