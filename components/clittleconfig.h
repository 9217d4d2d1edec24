#pragma once
// CLittleConfig, the removal record of one add-on: files and folders,
// registry subkeys and registry values, each list free of repeats.

#include <string>

#include "components/interfaces/quarncust.h"

namespace quarncust {

// The class factory's creation function.
win::HRESULT createCLittleConfig(win::REFIID riid, void** ppv);

} // namespace quarncust
