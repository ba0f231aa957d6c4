// The desktop's own folders for the user's photos, movies, settings and data (the XDG base
// directories and xdg-user-dirs), and the device's storage laid out in them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

struct DesktopFolders {
  std::filesystem::path data, config, pictures, videos;
};

// An environment variable's value; none when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;
Environment ProcessEnvironment();

// $XDG_DATA_HOME and $XDG_CONFIG_HOME (absolute paths only), else ~/.local/share and ~/.config;
// the Pictures and Videos folders that $XDG_CONFIG_HOME/user-dirs.dirs names, else ~/Pictures and
// ~/Videos. None without a home folder.
std::optional<DesktopFolders> FindDesktopFolders(const Environment& environment);
// The folder that the line NAME="..." of a user-dirs.dirs text names ("$HOME/Pictures" or an
// absolute path); none when there is no such line or its value is neither.
std::optional<std::filesystem::path> UserDirectory(std::string_view text, std::string_view name,
                                                   const std::filesystem::path& home);

// The device's storage on the desktop: photos in Pictures/Lumeko, movies in Videos/Lumeko, the
// settings in $XDG_CONFIG_HOME/lumeko, everything else in $XDG_DATA_HOME/lumeko, which was the
// whole storage of earlier versions; a storage card only when one is given.
HostFolders DesktopLayout(const DesktopFolders& folders);
// An earlier version's storage in the layout's root: its settings file is copied to the new
// settings folder once (the old one stays), and its storage stays reachable (layout.earlier) for
// the repair of unfinished movies. Returns the lines to tell (where its photos and movies stay, the settings
// carried over), empty when there is nothing to tell.
std::vector<std::string> AdoptEarlierStorage(HostFolders& layout);
