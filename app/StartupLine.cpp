#include "app/StartupLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "capture/CaptureState.h"
#include "capture/OutputFiles.h"
#include "platform/Files.h"
#include "platform/HostNotice.h"
#include "platform/RegistryStore.h"
#include "ui/Settings.h"

namespace fs = std::filesystem;

namespace {

// The system's words for an error, as the middle of a sentence.
std::string Reason(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// The folder the Save To setting picks, as MakeFileName does.
const WCHAR* SaveToFolder(SettingIndex saveTo, FolderIndex fallback) {
  const Setting& setting = State.Settings.SettingsTable[saveTo];
  const int index = setting.choices && setting.current < setting.count ? CurrentValue(setting) : -1;
  return State.FolderTable[index >= CardPictures && index <= MainVideos ? index : fallback];
}

std::string Describe(const WCHAR* devicePath) {
  const auto folder = MapDevicePath(devicePath);
  if (!folder) return "nowhere";
  const std::string why = WhyNotWritable(*folder);
  return folder->string() + (why.empty() ? "" : " (cannot be written: " + why + ")");
}

}  // namespace

std::string WhyNotWritable(const fs::path& folder) {
  std::error_code error;
  fs::path at = folder;
  // Up to the nearest part that exists: a file there, or a folder it would be made in.
  while (!fs::exists(fs::symlink_status(at, error)) && at.has_relative_path() && at != at.parent_path())
    at = at.parent_path();
  if (!fs::is_directory(at, error)) return at.string() + " is not a folder";
  if (::faccessat(AT_FDCWD, at.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return Reason(errno);
  return "";
}

std::string WhySettingsCannotBeSaved() {
  if (std::string why = WhyNotWritable(SettingsFolder()); !why.empty()) return why;
  std::error_code error;
  // A save writes the spare (through a link too) and renames it over the settings file.
  if (fs::is_directory(fs::symlink_status(RegistryFilePath(), error))) return RegistryFilePath().string() + " is a folder";
  if (fs::is_directory(fs::status(RegistrySparePath(), error))) return RegistrySparePath().string() + " is a folder";
  return "";
}

std::string StartupLine() {
  std::string line = "photos go to " + Describe(SaveToFolder(PhotoSaveTo, MainPictures)) +
                     ", movies to " + Describe(SaveToFolder(VideoSaveTo, MainVideos));
  if (const std::string why = WhySettingsCannotBeSaved(); !why.empty())
    line += "; the settings cannot be saved in " + SettingsFolder().string() + " (" + why + ")";
  return line;
}

void AnnounceStartup() {
  std::string line;
  {
    std::lock_guard lock(State.StateLock);  // the settings
    line = StartupLine();
  }
  HostReady("%s", line.c_str());
}
