// The start-up line: where photos and movies really go under the current "Save To" settings and
// the card, and what cannot be written there.
#pragma once

#include <filesystem>
#include <string>

// Why nothing can be created in folder: empty when it can; else the reason, such as
// "read-only file system" or "/x/My Pictures is not a folder". A folder that does not exist is
// judged by the nearest folder above it that does, where it would be made.
std::string WhyNotWritable(const std::filesystem::path& folder);
// Why the settings cannot be saved: empty when they can; else the root's reason, or the settings
// file or its spare being a folder.
std::string WhySettingsCannotBeSaved();
// "photos go to A, movies to B", each folder followed by "(cannot be written: REASON)" when it
// cannot be, then "; the settings cannot be saved in ROOT (REASON)" when they cannot be.
// Needs the folder table and the settings loaded; the caller holds StateLock.
std::string StartupLine();
// Says the start-up line (HostReady); takes StateLock.
void AnnounceStartup();
