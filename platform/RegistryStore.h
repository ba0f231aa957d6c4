// The registry's store: keys and values kept in <root>/registry.reg in the registry export text
// format (platform/RegistryText.h). The file is read when a key is opened or created and
// rewritten atomically on every change.
#pragma once

#include <filesystem>

#include "platform/RegistryText.h"

std::filesystem::path RegistryFilePath();   // <root>/registry.reg
std::filesystem::path RegistrySparePath();  // the spare every save writes into and renames over it
