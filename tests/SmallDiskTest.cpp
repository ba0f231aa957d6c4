// On a real small file system (a tmpfs that tests/SmallDisk.sh mounts in a private mount namespace
// and names in LUMEKO_SMALL_DISK): the disk is filled, then photos are taken, the settings and the
// backlight values saved, and the program shut down. No partial photo is left, the settings and
// the user's backlight time-outs reach the disk through the spare, and every failure is told.
// The tests are disabled in a plain run; the script runs them with --gtest_also_run_disabled_tests.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "app/App.h"
#include "platform/Backends.h"
#include "platform/Registry.h"
#include "platform/RegistryStore.h"
#include "platform/WideString.h"
#include "platform/WindowSystem.h"
#include "platform/test/RecordingCamera.h"
#include "platform/test/TestDisplay.h"
#include "platform/test/TestInput.h"
#include "tests/CaptureTestFixture.h"

using namespace capture_test;

namespace {

namespace fs = std::filesystem;

constexpr long TmpfsMagic = 0x01021994;
constexpr unsigned long long LargestDisk = 64ull << 20;  // never fill a disk larger than this

// The small disk the script mounted; empty (and the test failed) when there is none.
fs::path SmallDisk() {
  const char* dir = std::getenv("LUMEKO_SMALL_DISK");
  if (!dir || !*dir) {
    ADD_FAILURE() << "LUMEKO_SMALL_DISK is not set: these tests run through tests/SmallDisk.sh";
    return {};
  }
  struct statfs info {};
  if (statfs(dir, &info) != 0) {
    ADD_FAILURE() << dir << ": " << std::strerror(errno);
    return {};
  }
  const unsigned long long size = static_cast<unsigned long long>(info.f_blocks) * info.f_bsize;
  if (static_cast<long>(info.f_type) != TmpfsMagic || size > LargestDisk) {
    ADD_FAILURE() << dir << " is not a small tmpfs (" << size << " bytes): it is not filled";
    return {};
  }
  return dir;
}

std::uintmax_t FreeBytes(const fs::path& disk) {
  struct statvfs info {};
  if (statvfs(disk.c_str(), &info) != 0) return 0;
  return static_cast<std::uintmax_t>(info.f_bavail) * info.f_frsize;
}

// Takes every free block with a filler file, then gives back room bytes (whole pages).
void Fill(const fs::path& disk, std::uintmax_t room) {
  const fs::path filler = disk / "filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  static const std::vector<char> chunk(64 * 1024, 'f');
  for (std::size_t size = chunk.size(); size > 0; size /= 2)
    while (::write(fd, chunk.data(), size) > 0) {}
  ::close(fd);
  ASSERT_EQ(FreeBytes(disk), 0u);
  if (room > 0) fs::resize_file(filler, fs::file_size(filler) - room);
  ASSERT_GE(FreeBytes(disk), room);
}

void Unfill(const fs::path& disk) { fs::remove(disk / "filler"); }

void Remount(const fs::path& disk, bool readOnly) {
  ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr), 0)
      << "remount " << disk << ": " << std::strerror(errno);
}

void EmptyDisk(const fs::path& disk) {
  for (const auto& entry : fs::directory_iterator(disk)) fs::remove_all(entry.path());
}

// ---- The fault model beside the real disk -------------------------------------------------

struct WriteResult {
  long n;
  int error;
  bool operator==(const WriteResult&) const = default;
};

std::ostream& operator<<(std::ostream& out, const WriteResult& r) { return out << r.n << "/" << r.error; }

// Writes of 10,000 bytes through the file system table until one is refused.
std::vector<WriteResult> WriteUntilRefused(const fs::path& file) {
  static const std::vector<char> data(10000, 'w');
  std::vector<WriteResult> results;
  const int fd = FileSystem().open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return results;
  for (int i = 0; i < 100000; ++i) {
    errno = 0;
    const long n = FileSystem().write(fd, data.data(), data.size());
    results.push_back({n, n < 0 ? errno : 0});
    if (n < 0) break;
  }
  FileSystem().close(fd);
  return results;
}

struct StreamResult {
  int closed;
  int error;
  std::uintmax_t onDisk;
  bool operator==(const StreamResult&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StreamResult& r) {
  return out << r.closed << "/" << r.error << "/" << r.onDisk;
}

// 40,000 bytes into a stream: taken by its buffer, refused only when the close hands them on.
StreamResult StreamOntoTheDisk(const fs::path& file) {
  SetDeviceRoot(file.parent_path());
  const std::u16string name = u"\\" + Widen(file.filename().string());
  WFILE* stream = _wfopen(name.c_str(), u"w+bx");
  if (!stream) return {-2, errno, 0};
  static const std::vector<char> data(40000, 's');
  if (fwrite(data.data(), 1, data.size(), stream) != data.size()) return {-3, StreamError(stream), 0};
  errno = 0;
  const int closed = fclose(stream);
  return {closed, closed ? errno : 0, fs::file_size(file)};
}

TEST(SmallDisk, DISABLED_TheFaultModelFailsAsThisDiskDoes) {
  const fs::path disk = SmallDisk();
  ASSERT_FALSE(disk.empty());
  EmptyDisk(disk);
  const fs::path saved = DeviceRoot();
  // The real disk: whole writes, one short write, then ENOSPC; and room again once the file goes.
  const auto real = WriteUntilRefused(disk / "a");
  ASSERT_GE(real.size(), 3u);
  EXPECT_EQ(real.back(), (WriteResult{-1, ENOSPC}));
  EXPECT_GT(real[real.size() - 2].n, 0);
  EXPECT_LT(real[real.size() - 2].n, 10000);  // the short write
  long long taken = 0;
  for (const auto& r : real) taken += std::max(0L, r.n);
  EXPECT_EQ(static_cast<std::uintmax_t>(taken), fs::file_size(disk / "a"));
  fs::remove(disk / "a");
  EXPECT_EQ(WriteUntilRefused(disk / "b"), real);
  fs::remove(disk / "b");
  // The model with the same room, on the empty disk: the same results, call by call.
  FileFaultPlan plan;
  plan.diskFullAt = taken;
  SetFileFaultPlan(plan);
  EXPECT_EQ(WriteUntilRefused(disk / "c"), real);
  ClearFileFaultPlan();
  fs::remove(disk / "c");

  // A stream's buffer hides the full disk until its close, which leaves what fitted.
  Fill(disk, 8192);
  const StreamResult onReal = StreamOntoTheDisk(disk / "real");
  EXPECT_EQ(onReal, (StreamResult{-1, ENOSPC, 8192}));
  fs::remove(disk / "real");
  Unfill(disk);
  plan.diskFullAt = 8192;
  SetFileFaultPlan(plan);
  EXPECT_EQ(StreamOntoTheDisk(disk / "model"), onReal);
  ClearFileFaultPlan();
  SetDeviceRoot(saved);
  EmptyDisk(disk);
}

// ---- Photos -----------------------------------------------------------------------------

class SmallDiskPhotos : public CaptureWorld {
 protected:
  void SetUp() override {
    CaptureWorld::SetUp();
    disk = SmallDisk();
    ASSERT_FALSE(disk.empty());
    EmptyDisk(disk);
    std::filesystem::remove_all(root);
    root = disk / "root";
    std::filesystem::create_directories(root);
    SetDeviceRoot(root);
    SetUpFolders();
    Choose(PhotoSaveTo, "Main Memory");
    Choose(PhotoSize, "320x240x2");
  }
  void TearDown() override {
    CaptureWorld::TearDown();
    if (!disk.empty()) EmptyDisk(disk);
  }
  // A frame of noise: a large JPEG.
  std::vector<std::uint8_t> NoisyFrame() const {
    auto frame = FlatFrame(0);
    std::mt19937 random(5);
    for (std::size_t i = 1; i < frame.size(); i += 2) frame[i] = static_cast<std::uint8_t>(random());
    return frame;
  }
  bool TakePhoto() {
    auto frame = NoisyFrame();
    OnKey(Action);
    Frame(frame);
    const bool held = State.AppState == AppStateValue::Held;
    if (held) OnKey(Action);  // Save Photo
    return held;
  }
  // Whole: every byte the shot has on an empty disk, and a picture that decodes.
  void ExpectWhole(const std::filesystem::path& file, std::uintmax_t bytes) {
    EXPECT_EQ(std::filesystem::file_size(file), bytes) << file;
    if (file.extension() == ".jpg") EXPECT_EQ(DecodeJpeg(file).width, 320) << file;
    else EXPECT_EQ(bytes, 54u + 320u * 240u * 3u);
  }

  std::filesystem::path disk;
};

struct RoomCase {
  const char* format;
  const char* extension;
  long room;  // bytes left; negative: the photo's own size less this
  bool stored;
};

TEST_F(SmallDiskPhotos, DISABLED_APhotoOnAFullDiskIsWholeOrAbsentAndSaysWhy) {
  const RoomCase cases[] = {
      {"JPG Super Fine", ".jpg", 0, false},
      {"JPG Super Fine", ".jpg", -40000, false},  // runs out inside the picture
      {"JPG Super Fine", ".jpg", 16384, true},    // the photo and a page to spare
      {"BMP", ".bmp", 0, false},
      {"BMP", ".bmp", -100000, false},
      {"BMP", ".bmp", 16384, true},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " room " << c.room);
    Choose(PhotoFormat, c.format);
    ASSERT_TRUE(TakePhoto());  // its size, on the empty disk
    const auto sized = FilesWritten();
    ASSERT_EQ(sized.size(), 1u);
    const auto photoBytes = static_cast<long>(std::filesystem::file_size(sized[0]));
    std::filesystem::remove(sized[0]);
    const long room = c.room > 0 ? photoBytes + c.room : c.room < 0 ? photoBytes + c.room : 0;
    Fill(disk, static_cast<std::uintmax_t>(room) / 4096 * 4096);
    host_lines::Start();
    EXPECT_EQ(TakePhoto(), c.stored);
    const auto files = FilesWritten();
    if (c.stored) {
      ASSERT_EQ(files.size(), 1u);
      ExpectWhole(files[0], static_cast<std::uintmax_t>(photoBytes));
      EXPECT_TRUE(host_lines::Errors().empty());
    } else {
      EXPECT_TRUE(files.empty());
      EXPECT_EQ(State.AppState, AppStateValue::Live);
      const auto lines = host_lines::Errors();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(std::string("60311-210808") + c.extension + " not saved: No space left on device"),
                std::string::npos)
          << lines[0];
    }
    // The program goes on: with room again the next photo is stored.
    for (const auto& file : files) std::filesystem::remove(file);
    Unfill(disk);
    ASSERT_TRUE(TakePhoto());
    for (const auto& file : FilesWritten()) {
      ExpectWhole(file, static_cast<std::uintmax_t>(photoBytes));
      std::filesystem::remove(file);
    }
  }
}

TEST_F(SmallDiskPhotos, DISABLED_AnIntervalSeriesOnAFullDiskEndsAtItsFirstShot) {
  SetMode(CaptureModeValue::Interval);
  Fill(disk, 0);
  auto frame = NoisyFrame();
  FrameAt(1000, frame);
  ASSERT_TRUE(OnKey(Action));
  for (DWORD t = 1000; t <= 7000; t += 500) FrameAt(t, frame);
  EXPECT_EQ(State.AppState, AppStateValue::Live);
  EXPECT_EQ(State.ShotCount, 1);
  EXPECT_TRUE(FilesWritten().empty());
  const auto lines = host_lines::Errors();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "interval shot " + (root / "My Documents" / "My Pictures" / "60311-210808.jpg").string() +
                          " not saved: No space left on device; the series ends");
}

// ---- The settings store ---------------------------------------------------------------

class SmallDiskSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    disk = SmallDisk();
    ASSERT_FALSE(disk.empty());
    EmptyDisk(disk);
    saved = DeviceRoot();
    SetDeviceRoot(disk);
    ResetSettings(State.Settings);
    host_lines::Start();
  }
  void TearDown() override {
    host_lines::Stop();
    ResetSettings(State.Settings);
    SetDeviceRoot(saved);
    if (!disk.empty()) {
      ::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT, nullptr);
      EmptyDisk(disk);
    }
  }
  static LSTATUS SetBacklight(const WCHAR* name, DWORD value) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", 0, nullptr, 0, 0, nullptr,
                                     &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return status;
  }
  static LSTATUS SetNote(std::size_t n) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Norvane\\Lumeko", 0, nullptr, 0, 0,
                                     nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    const std::u16string note(n, u'n');
    status = RegSetValueExW(key, u"Note", 0, REG_SZ, reinterpret_cast<const BYTE*>(note.c_str()),
                            static_cast<DWORD>((n + 1) * 2));
    RegCloseKey(key);
    return status;
  }
  // The store as the file holds it.
  RegistryData Stored() const {
    RegistryData data;
    std::ifstream in(disk / "registry.reg", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(ParseRegistryText(text, data)) << text;
    return data;
  }
  std::string Line(const char* reason) const {
    return "settings not saved to " + (disk / "registry.reg").string() + ": " + reason;
  }

  fs::path disk, saved;
};

DWORD StoredDword(const RegistryData& data, const char16_t* name) {
  for (const auto& key : data.keys)
    for (const auto& value : key.values)
      if (value.name == name && value.data.size() == 4)
        return value.data[0] | value.data[1] << 8 | value.data[2] << 16 | static_cast<DWORD>(value.data[3]) << 24;
  return 0xDEADBEEF;
}

std::size_t StoredNote(const RegistryData& data) {
  for (const auto& key : data.keys)
    for (const auto& value : key.values)
      if (value.name == u"Note") return value.data.size() / 2 - 1;
  return 0xDEAD;
}

TEST_F(SmallDiskSettings, DISABLED_SettingsAndBacklightValuesAreSavedWithNoRoomLeft) {
  ASSERT_EQ(SaveSettings(State.Settings), ERROR_SUCCESS);
  Fill(disk, 0);
  const std::size_t notes[] = {0, 300, 900, 1400, 100, 1400, 0};
  DWORD step = 0;
  for (std::size_t n : notes) {
    SCOPED_TRACE(n);
    ++step;
    State.Settings.SettingsTable[MaxFpsSetting].current = step % 3;
    ASSERT_EQ(SaveSettings(State.Settings), ERROR_SUCCESS);
    ASSERT_EQ(SetBacklight(u"BatteryTimeout", step % 2 ? 0x7FFFFFFF : 30), ERROR_SUCCESS);
    ASSERT_EQ(SetBacklight(u"ACTimeout", step % 2 ? 0x7FFFFFFF : 60), ERROR_SUCCESS);
    ASSERT_EQ(SetNote(n), ERROR_SUCCESS);
    const RegistryData data = Stored();
    EXPECT_EQ(StoredDword(data, u"BatteryTimeout"), step % 2 ? 0x7FFFFFFFu : 30u);
    EXPECT_EQ(StoredDword(data, u"ACTimeout"), step % 2 ? 0x7FFFFFFFu : 60u);
    EXPECT_EQ(StoredNote(data), n);
    ResetSettings(State.Settings);
    ASSERT_TRUE(LoadSettings(State.Settings));
    EXPECT_EQ(State.Settings.SettingsTable[MaxFpsSetting].current, step % 3);
    EXPECT_EQ(FreeBytes(disk), 0u);  // the disk stayed full all along
  }
  EXPECT_TRUE(host_lines::Errors().empty());

  // Without its spare a save needs room that is not there: the store stays as it was, and says so.
  fs::remove(disk / ".registry.reg.spare");
  Fill(disk, 0);
  const RegistryData before = Stored();
  EXPECT_NE(SetBacklight(u"ACTimeout", 120), ERROR_SUCCESS);
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(host_lines::Errors(), std::vector<std::string>{Line("No space left on device")});
}

TEST_F(SmallDiskSettings, DISABLED_AReadOnlyDiskIsToldAsSuch) {
  ASSERT_EQ(SaveSettings(State.Settings), ERROR_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(Remount(disk, true));
  EXPECT_NE(SetBacklight(u"ACTimeout", 120), ERROR_SUCCESS);
  EXPECT_EQ(host_lines::Errors(), std::vector<std::string>{Line("Read-only file system")});
  ASSERT_NO_FATAL_FAILURE(Remount(disk, false));
  EXPECT_EQ(SetBacklight(u"ACTimeout", 120), ERROR_SUCCESS);
  EXPECT_EQ(StoredDword(Stored(), u"ACTimeout"), 120u);
}

TEST_F(SmallDiskPhotos, DISABLED_APhotoOnAReadOnlyDiskIsToldAsSuch) {
  ASSERT_NO_FATAL_FAILURE(Remount(disk, true));
  EXPECT_FALSE(TakePhoto());
  ASSERT_NO_FATAL_FAILURE(Remount(disk, false));
  EXPECT_EQ(host_lines::Errors(),
            std::vector<std::string>{"photo " + (root / "My Documents" / "My Pictures" / "60311-210808.jpg").string() +
                                     " not saved: Read-only file system"});
  EXPECT_TRUE(FilesWritten().empty());
}

// ---- The whole program's shutdown -----------------------------------------------------

// The program keeps the backlight on while it runs; the disk fills; Ctrl+Q must still give the
// user's time-outs back and save the settings changed in the run.
TEST(SmallDiskProgram, DISABLED_TheShutdownOnAFullDiskRestoresTheBacklightAndSavesTheSettings) {
  const fs::path disk = SmallDisk();
  ASSERT_FALSE(disk.empty());
  EmptyDisk(disk);
  const fs::path saved = DeviceRoot();
  SetDeviceRoot(disk);
  ResetWindowSystem();
  ResetTestDisplay();
  SetDisplayBackend(TestDisplayBackend());
  capture::resetState(State);
  // The user's time-outs, and Backlight "Always On".
  {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", 0, nullptr, 0, 0, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const DWORD battery = 45, ac = 600;
    RegSetValueExW(key, u"BatteryTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&battery), 4);
    RegSetValueExW(key, u"ACTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ac), 4);
    RegCloseKey(key);
  }
  State.Settings.SettingsTable[BacklightSetting].current = 1;
  ASSERT_EQ(SaveSettings(State.Settings), ERROR_SUCCESS);
  ResetSettings(State.Settings);
  host_lines::Start();
  InstallRecordingCamera();
  // Once the program runs (its keep-on written), on its own thread between messages.
  ScriptIdleSteps({[&] {
    Fill(disk, 0);
    InjectKey(VK_RIGHT);  // Video mode: a setting changed in the run
    InjectKey('Q', true);
  }});
  const int code = WinMain(nullptr, nullptr, u"", 5);
  UninstallRecordingCamera();
  SetDisplayBackend(nullptr);
  ResetWindowSystem();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(FreeBytes(disk), 0u);

  RegistryData data;
  {
    std::ifstream in(disk / "registry.reg", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_TRUE(ParseRegistryText(text, data)) << text;
  }
  EXPECT_EQ(StoredDword(data, u"BatteryTimeout"), 45u);
  EXPECT_EQ(StoredDword(data, u"ACTimeout"), 600u);
  ResetSettings(State.Settings);
  ASSERT_TRUE(LoadSettings(State.Settings));
  EXPECT_EQ(CaptureMode(State.Settings), CaptureModeValue::Video);
  EXPECT_EQ(State.Settings.SettingsTable[BacklightSetting].current, 1u);
  EXPECT_TRUE(host_lines::Errors().empty());
  host_lines::Stop();
  capture::resetState(State);
  SetDeviceRoot(saved);
  EmptyDisk(disk);
}

}  // namespace
