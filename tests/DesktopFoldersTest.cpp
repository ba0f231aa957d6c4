// The desktop's folders (XDG base directories, xdg-user-dirs), the device's storage laid out in
// them, and what an earlier version's storage leaves to adopt.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/DesktopFolders.h"
#include "platform/Files.h"
#include "tests/TempDeviceRoot.h"

namespace fs = std::filesystem;

namespace {

// The returned function owns the map, so it stays usable after the caller's temporary is gone. A
// name that is absent gives nullopt, which differs from a name set to an empty string.
Environment Env(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

// Creates the missing parent folders and replaces the content of a file that already exists.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A missing file reads as an empty string, so comparing with the expected text also proves that
// the file is there.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DesktopFolders, UserDirectoriesAsXdgUserDirsWritesThem) {
  const fs::path home = "/home/ann";
  const std::string text =
      "# This file is written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
      "XDG_VIDEOS_DIR=\"/srv/media/ann films\"\n"
      "XDG_MUSIC_DIR=\"$HOME\"\n"
      "XDG_TEMPLATES_DIR=$HOME/Templates\n"
      "XDG_DOCUMENTS_DIR=\"relative/docs\"\n"
      "XDG_PUBLICSHARE_DIR=\"$HOMEWORK/x\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Down\\\"loads\"\n";
  struct Case {
    const char* name;
    std::optional<fs::path> folder;
  };
  // Paths compare element by element, so home / "" is "/home/ann/" with its trailing slash and
  // would not equal plain "/home/ann". $HOMEWORK begins with the letters of $HOME, so a bare
  // prefix test would wrongly accept it.
  const Case cases[] = {
      {"XDG_PICTURES_DIR", home / "Bilder"},
      {"XDG_VIDEOS_DIR", fs::path("/srv/media/ann films")},
      {"XDG_MUSIC_DIR", home / ""},               // the home folder itself
      {"XDG_TEMPLATES_DIR", std::nullopt},        // not quoted
      {"XDG_DOCUMENTS_DIR", std::nullopt},        // neither $HOME nor absolute
      {"XDG_PUBLICSHARE_DIR", std::nullopt},      // another variable
      {"XDG_DOWNLOAD_DIR", home / "Down\"loads"},  // an escaped quote
      {"XDG_PICTURES", std::nullopt},             // only a prefix of a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UserDirectory(text, c.name, home), c.folder);
  }
}

TEST(DesktopFolders, BaseAndUserFoldersWithTheirFallbacks) {
  TempDeviceRoot temp("desktop-folders");
  const fs::path home = temp.path() / "home";
  // Only the case whose XDG_CONFIG_HOME names this folder gets to see the file. It has no videos
  // entry, so that case expects Fotos for pictures but still the fallback Videos under the home
  // folder.
  Write(temp.path() / "config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n");
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    DesktopFolders expected;
  };
  const Case cases[] = {
      {"nothing set", {{"HOME", home.string()}},
       {home / ".local/share", home / ".config", home / "Pictures", home / "Videos"}},
      {"XDG folders and user-dirs.dirs",
       {{"HOME", home.string()}, {"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", (temp.path() / "config").string()}},
       {"/data", temp.path() / "config", home / "Fotos", home / "Videos"}},
      {"relative XDG folders are ignored",
       {{"HOME", home.string()}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"}},
       {home / ".local/share", home / ".config", home / "Pictures", home / "Videos"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<DesktopFolders> found = FindDesktopFolders(Env(c.env));
    // Stops the test here when nothing was found, because the lines below dereference the result.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->data, c.expected.data);
    EXPECT_EQ(found->config, c.expected.config);
    EXPECT_EQ(found->pictures, c.expected.pictures);
    EXPECT_EQ(found->videos, c.expected.videos);
  }
  // Every fallback is built on HOME, so without an absolute HOME there is no result at all, rather
  // than a partly filled one.
  EXPECT_FALSE(FindDesktopFolders(Env({})));
  EXPECT_FALSE(FindDesktopFolders(Env({{"HOME", "relative"}})));
}

// Device paths lead to the desktop's folders; nothing escapes them; no card without --card.
TEST(DesktopFolders, DevicePathsLeadIntoTheDesktopLayout) {
  TempDeviceRoot temp("desktop-layout");
  const DesktopFolders desktop{temp.path() / "data", temp.path() / "config", temp.path() / "Pictures",
                               temp.path() / "Videos"};
  HostFolders layout = DesktopLayout(desktop);
  // Gives the "Earlier Storage" device path below something to lead to: the layout's own root,
  // data/lumeko.
  layout.earlier = layout.root;
  // MapDevicePath and SettingsFolder take no layout argument, so it has to be installed before
  // they are called.
  SetHostFolders(layout);
  // The folder really exists, so the card search at the end fails because of the layout and not
  // because there is nothing to find.
  fs::create_directories(temp.path() / "data/lumeko/Storage Card");
  struct Case {
    const char16_t* device;
    std::optional<fs::path> host;
  };
  // Redirection goes by whole path components: "My Pictures" leads to Pictures/Lumeko, but "My
  // Picturesque" stays under the root. A doubled leading backslash is accepted, and ".." gives no
  // path even where it would stay inside My Documents. Below "Earlier Storage" nothing is
  // redirected, so My Videos there means the folder under the root.
  const Case cases[] = {
      {u"\\My Documents\\My Pictures\\261216-104807.jpg", temp.path() / "Pictures/Lumeko/261216-104807.jpg"},
      {u"\\\\My Documents\\My Videos", temp.path() / "Videos/Lumeko"},
      {u"\\My Documents\\My Videos\\..\\x", std::nullopt},
      {u"\\My Documents", temp.path() / "data/lumeko/My Documents"},
      {u"\\My Documents\\My Picturesque", temp.path() / "data/lumeko/My Documents/My Picturesque"},
      {u"\\Earlier Storage\\My Documents\\My Videos\\a.avi", temp.path() / "data/lumeko/My Documents/My Videos/a.avi"},
  };
  for (const Case& c : cases) EXPECT_EQ(MapDevicePath(c.device), c.host);
  EXPECT_EQ(SettingsFolder(), temp.path() / "config/lumeko");
  WIN32_FIND_DATAW card{};
  EXPECT_EQ(FindFirstFlashCard(&card), INVALID_HANDLE_VALUE);  // <root>/Storage Card is no card here
  SetDeviceRoot(temp.path());
}

TEST(DesktopFolders, AnEarlierRootsSettingsAreCarriedOverOnceAndItsFilesStay) {
  TempDeviceRoot temp("desktop-earlier");
  HostFolders layout = DesktopLayout({temp.path() / "data", temp.path() / "config", temp.path() / "Pictures",
                                      temp.path() / "Videos"});
  const fs::path earlier = temp.path() / "data/lumeko";
  Write(earlier / "registry.reg", "earlier settings\n");
  Write(earlier / "My Documents/My Pictures/261216-104807.jpg", "a photo");
  // Left empty, beside a pictures folder that holds one file.
  fs::create_directories(earlier / "My Documents/My Videos");

  // Takes the layout by reference and fills in its earlier folder, which is checked further down.
  // The two lines returned cover the copied settings and the files left in place.
  std::vector<std::string> lines = AdoptEarlierStorage(layout);
  // The size has to be certain before the lines are indexed.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "the settings of " + (earlier / "registry.reg").string() + " were carried over to " +
                          (temp.path() / "config/lumeko/registry.reg").string());
  EXPECT_NE(lines[1].find("stay in " + (earlier / "My Documents").string()), std::string::npos) << lines[1];
  EXPECT_EQ(Read(temp.path() / "config/lumeko/registry.reg"), "earlier settings\n");
  EXPECT_EQ(Read(earlier / "registry.reg"), "earlier settings\n");  // the old one stays
  EXPECT_TRUE(fs::exists(earlier / "My Documents/My Pictures/261216-104807.jpg"));
  EXPECT_EQ(layout.earlier, earlier);

  // The earlier registry.reg is still in place, so a second copy would be possible; the different
  // text here would reveal it. The photo is still there too, yet the second call reports nothing
  // about it.
  Write(temp.path() / "config/lumeko/registry.reg", "changed since\n");
  EXPECT_TRUE(AdoptEarlierStorage(layout).empty());  // once: the new settings are never replaced
  EXPECT_EQ(Read(temp.path() / "config/lumeko/registry.reg"), "changed since\n");
}

}  // namespace
