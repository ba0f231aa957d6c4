/*
 * Finds the user's data, settings, picture and video folders from environment variables and the
 * user-dirs.dirs text, and lays the device's storage out in them. The environment comes in as a
 * function, so a caller can hand in its own values. FindDesktopFolders comes first, and
 * DesktopLayout turns its result into a layout without touching the disk. AdoptEarlierStorage then
 * needs such a layout, with pictures and videos set; it alone writes to the disk, and it may fill
 * in layout.earlier.
 */
#include "platform/DesktopFolders.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Where an earlier version kept its photos and movies, in the root.
constexpr const char* EarlierPictures = "My Documents/My Pictures";
constexpr const char* EarlierVideos = "My Documents/My Videos";

// An XDG base directory: the variable's value when it is an absolute path, else the fallback.
fs::path BaseDirectory(const Environment& environment, const char* name, const fs::path& fallback) {
  const std::optional<std::string> value = environment(name);
  return value && fs::path(*value).is_absolute() ? fs::path(*value) : fallback;
}

// A file that is missing or cannot be opened gives an empty text, in which UserDirectory finds no
// line, so the default folders apply.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The value between the quotes, with xdg-user-dirs' backslash escapes undone.
std::optional<std::string> Unquoted(std::string_view value) {
  // The size test keeps front() and back() off an empty view and stops a lone quote from serving
  // as both ends.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  std::string text;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    // The bound keeps the closing quote out of an escape: in "a\" the backslash is the last
    // character inside, so it stays as it is.
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    text += value[i];
  }
  return text;
}

bool HasFiles(const fs::path& folder) {
  std::error_code error;
  return fs::is_directory(folder, error) && !fs::is_empty(folder, error);
}

}  // namespace

Environment ProcessEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value && *value ? std::optional<std::string>(value) : std::nullopt;
  };
}

std::optional<fs::path> UserDirectory(std::string_view text, std::string_view name, const fs::path& home) {
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    // The '=' must follow the name at once, so a longer name that merely starts with this one does
    // not match.
    if (line.rfind(name, 0) != 0 || line.size() <= name.size() || line[name.size()] != '=') continue;
    const std::optional<std::string> value = Unquoted(std::string_view(line).substr(name.size() + 1));
    if (!value) return std::nullopt;
    // "$HOMEWORK" is refused, as only the end or a slash may follow. relative_path() drops that
    // slash, because appending an absolute path would replace home.
    if (value->rfind("$HOME", 0) == 0 && (value->size() == 5 || (*value)[5] == '/'))
      return home / fs::path(value->substr(5)).relative_path();
    if (fs::path(*value).is_absolute()) return fs::path(*value);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<DesktopFolders> FindDesktopFolders(const Environment& environment) {
  const std::optional<std::string> homeValue = environment("HOME");
  if (!homeValue || !fs::path(*homeValue).is_absolute()) return std::nullopt;
  const fs::path home = *homeValue;
  DesktopFolders folders;
  folders.data = BaseDirectory(environment, "XDG_DATA_HOME", home / ".local/share");
  folders.config = BaseDirectory(environment, "XDG_CONFIG_HOME", home / ".config");
  const std::string userDirs = ReadText(folders.config / "user-dirs.dirs");
  folders.pictures = UserDirectory(userDirs, "XDG_PICTURES_DIR", home).value_or(home / "Pictures");
  folders.videos = UserDirectory(userDirs, "XDG_VIDEOS_DIR", home).value_or(home / "Videos");
  return folders;
}

HostFolders DesktopLayout(const DesktopFolders& folders) {
  HostFolders layout;
  layout.root = folders.data / "lumeko";
  layout.pictures = folders.pictures / "Lumeko";
  layout.videos = folders.videos / "Lumeko";
  layout.settings = folders.config / "lumeko";
  // A "Storage Card" folder that happens to lie in the data folder is not reported as a card.
  layout.cardInRoot = false;
  return layout;
}

std::vector<std::string> AdoptEarlierStorage(HostFolders& layout) {
  std::vector<std::string> lines;
  std::error_code error;
  // Set before the early return below, so the earlier movies stay reachable on later runs too,
  // when the settings have already been copied.
  if (fs::is_directory(layout.root / EarlierVideos, error)) layout.earlier = layout.root;
  const fs::path earlier = layout.root / "registry.reg", settings = layout.settings / "registry.reg";
  // symlink_status does not follow links, so even a dangling link at the new place counts as
  // settings and is left alone.
  if (!fs::is_regular_file(earlier, error) || fs::exists(fs::symlink_status(settings, error))) return lines;
  fs::create_directories(layout.settings, error);
  if (!error) fs::copy_file(earlier, settings, error);
  lines.push_back(error ? "the settings of " + earlier.string() + " could not be carried over to " +
                              settings.string() + ": " + error.message()
                        : "the settings of " + earlier.string() + " were carried over to " + settings.string());
  if (HasFiles(layout.root / EarlierPictures) || HasFiles(layout.root / EarlierVideos))
    lines.push_back("the photos and movies of an earlier version stay in " + (layout.root / "My Documents").string() +
                    "; new ones go to " + layout.pictures->string() + " and " + layout.videos->string());
  return lines;
}
