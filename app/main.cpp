// The host's entry point: reads the command line, installs the host backends and runs the
// device program. A bad option or an unusable source stops here, before any file or setting
// is touched: one line on standard error and exit code 2.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <unistd.h>

#include "app/App.h"
#include "platform/Backends.h"
#include "platform/Backlight.h"
#include "platform/DesktopFolders.h"
#include "platform/Device.h"
#include "platform/Files.h"
#include "platform/HostNotice.h"
#include "platform/Registry.h"
#include "platform/Resources.h"
#include "platform/SimulatedCamera.h"
#include "platform/WaveIn.h"
#include "platform/Window.h"
#include "platform/host/Cameras.h"
#include "platform/host/Displays.h"
#include "platform/host/HeadlessScript.h"
#include "platform/host/Signals.h"
#include "platform/host/Sounds.h"
#include "resources/ResourceTable.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Usage =
    "usage: lumeko [--root DIR] [--card DIR] [--camera SOURCE] [--mic SOURCE] [--fps N]\n"
    "              [--scale N] [--fullscreen] [--headless] [--list-cameras] [--version]\n"
    "  --root DIR       the device's storage in one folder (default: photos in the Pictures\n"
    "                   folder's Lumeko, movies in the Videos folder's, settings in\n"
    "                   $XDG_CONFIG_HOME/lumeko)\n"
    "  --card DIR       a folder that plays the storage card (with --root: DIR/Storage Card if\n"
    "                   present)\n"
    "  --camera SOURCE  auto (default), synthetic, none, v4l2[:DEVICE], pipewire[:NODE],\n"
    "                   file:PATH, gst:PIPELINE\n"
    "  --mic SOURCE     auto (default), synthetic, none, default, gst:PIPELINE\n"
    "  --fps N          frame rate of the synthetic camera, 1 to 60 (default 25)\n"
    "  --scale N        window scale, 1 to 8 (default 2)\n"
    "  --fullscreen     start full screen (F11 switches)\n"
    "  --headless       run without a window, reading commands from standard input:\n"
    "                   up, down, left, right, action, a, b, tap X Y, wait MS, quit\n"
    "  --list-cameras   list the cameras found, with their --camera values and modes, and exit\n"
    "  --version        print the version and exit\n"
    "keys: arrows = D-pad, Enter/Space = action, A and B = buttons, click = tap, Ctrl+Q = quit\n"
    "an option's value may also follow it after '=' (--root=DIR); '--' ends the options\n";

struct Options {
  std::optional<fs::path> root;
  std::optional<fs::path> card;
  std::string camera = "auto";
  std::string mic = "auto";
  int fps = 25;
  int scale = 2;
  bool headless = false;
  bool fullscreen = false;
};

bool Fail(const std::string& message) {
  std::fprintf(stderr, "lumeko: %s\n", message.c_str());
  return false;
}

bool ParseNumber(const char* text, int low, int high, int& value) {
  char* end = nullptr;
  long number = std::strtol(text, &end, 10);
  if (end == text || *end || number < low || number > high) return false;
  value = static_cast<int>(number);
  return true;
}

// Options that take a value, and where the value goes.
bool SetOption(const std::string& option, const char* value, Options& options) {
  if (option == "--root") {
    options.root = fs::path(value);
  } else if (option == "--card") {
    options.card = fs::path(value);
  } else if (option == "--camera") {
    options.camera = value;
  } else if (option == "--mic") {
    options.mic = value;
  } else if (option == "--fps") {
    if (!ParseNumber(value, 1, 60, options.fps)) return Fail("--fps takes a number from 1 to 60");
  } else if (option == "--scale") {
    if (!ParseNumber(value, 1, 8, options.scale)) return Fail("--scale takes a number from 1 to 8");
  }
  return true;
}

// Options that end the program at once.
struct Requests {
  bool help = false, version = false, listCameras = false;
};

// A flag option: sets what it asks for; false for an argument that is no flag.
bool SetFlag(const std::string& option, Options& options, Requests& requests) {
  if (option == "--help" || option == "-h") requests.help = true;
  else if (option == "--version") requests.version = true;
  else if (option == "--list-cameras") requests.listCameras = true;
  else if (option == "--headless") options.headless = true;
  else if (option == "--fullscreen") options.fullscreen = true;
  else return false;
  return true;
}

// GNU forms: "--opt VALUE" or "--opt=VALUE"; "--" ends the options, and lumeko takes no other
// argument.
bool ParseOptions(int argc, char** argv, Options& options, Requests& requests) {
  constexpr const char* ValueOptions[] = {"--root", "--card", "--camera", "--mic", "--fps", "--scale"};
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--") {
      if (i + 1 < argc) return Fail("unexpected argument '" + std::string(argv[i + 1]) + "' (try --help)");
      break;
    }
    std::optional<std::string> value;
    if (const auto equals = option.find('='); option.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option.resize(equals);
    }
    const bool takesValue = std::find(std::begin(ValueOptions), std::end(ValueOptions), option) != std::end(ValueOptions);
    if (!takesValue) {
      if (value || !SetFlag(option, options, requests)) return Fail("unknown option " + std::string(argv[i]) + " (try --help)");
      if (requests.help || requests.version) return true;
      continue;
    }
    if (!value) {
      if (i + 1 >= argc) return Fail("missing value after " + option);
      value = argv[++i];
    }
    if (value->empty()) return Fail(option + " takes a value");
    if (!SetOption(option, value->c_str(), options)) return false;
  }
  return true;
}

bool CheckFolders(const Options& options) {
  std::error_code error;
  if (options.card && !fs::is_directory(*options.card, error)) {
    return Fail("--card " + options.card->string() + " is not a folder");
  }
  if (options.root && fs::exists(*options.root, error) && !fs::is_directory(*options.root, error)) {
    return Fail("--root " + options.root->string() + " is not a folder");
  }
  return true;
}

// With --root the device's storage in that folder; else the desktop's own folders, with what an
// earlier version left in its root adopted (after the check for a second start: it writes).
HostFolders ChooseHostFolders(const Options& options) {
  if (options.root) {
    const fs::path root = fs::absolute(*options.root);
    return {root, std::nullopt, std::nullopt, root, true, std::nullopt};
  }
  if (const std::optional<DesktopFolders> desktop = FindDesktopFolders(ProcessEnvironment()))
    return DesktopLayout(*desktop);
  const fs::path root = fs::current_path() / "lumeko";  // no home folder
  return {root, std::nullopt, std::nullopt, root, true, std::nullopt};
}

// The folders a run writes in, made when missing; false with one line when one cannot be.
bool MakeFolders(const HostFolders& folders) {
  for (const fs::path& folder : {folders.root, folders.settings}) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return Fail("cannot create " + folder.string() + ": " + error.message());
  }
  for (const auto& folder : {folders.pictures, folders.videos}) {
    std::error_code error;  // the start-up line tells a folder that cannot be written
    if (folder) fs::create_directories(*folder, error);
  }
  return true;
}

// A device keeps its backlight time-outs in the registry from the first start; the host's
// registry gets the device's usual values (seconds on battery and on external power) once.
void SeedBacklightTimeouts() {
  constexpr WCHAR Key[] = u"ControlPanel\\Backlight";
  constexpr struct {
    const WCHAR* name;
    DWORD seconds;
  } Timeouts[] = {{u"BatteryTimeout", 30}, {u"ACTimeout", 60}};
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, Key, 0, 0, &key) == ERROR_SUCCESS) {
    RegCloseKey(key);
    return;
  }
  if (RegCreateKeyExW(HKEY_CURRENT_USER, Key, 0, nullptr, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS) return;
  for (const auto& timeout : Timeouts) {
    RegSetValueExW(key, timeout.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&timeout.seconds),
                   sizeof timeout.seconds);
  }
  RegCloseKey(key);
}

// The window of a program already running on this root, or none.
HWND RunningInstance() {
  WCHAR title[100];
  WCHAR className[100];
  LoadStringW(nullptr, IDS_TITLE, title, 100);
  LoadStringW(nullptr, IDS_CLASS, className, 100);
  return FindWindowW(className, title);
}

// A second start on a root in use ends here, before any camera, microphone, sound device,
// display or setting is touched: a window start brings the running program's window to the front
// (exit 0); a scripted run says that it did nothing, so that no photo it asked for vanishes
// silently (exit 3).
constexpr int RootInUseExitCode = 3;
std::optional<int> EndSecondStart(bool headless) {
  HWND running = RunningInstance();
  if (!running) return std::nullopt;
  if (headless) {
    HostNotice("another run uses %s: this scripted run did nothing", SettingsFolder().c_str());
    return RootInUseExitCode;
  }
  const bool raised =
      SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(running) | 1));
  HostInfo("already running on %s: %s", SettingsFolder().c_str(),
           raised ? "its window was brought to the front" : "its window could not be brought to the front");
  return 0;
}

// A scripted run has no screen to show that the camera gives no picture: it ends at once instead.
bool AwaitFirstPicture(const std::string& spec, std::string& error) {
  constexpr DWORD FirstPictureWaitMs = 7000;  // past the source's own five seconds and auto's search
  CameraSource* source = SimulatedCameraSource();
  if (!source || source->waitForPicture(CameraSource::NoPicture, FirstPictureWaitMs)) return true;
  std::string reason = "no picture within 5 seconds";
  source->ended(reason);
  error = "camera " + spec + ": " + reason;
  return false;
}

}  // namespace

int main(int argc, char** argv) try {
  const SignalWatch signals;  // first: every thread after it starts with the signals blocked
  SetResourceTable(&ProgramResources);
  Options options;
  Requests requests;
  if (!ParseOptions(argc, argv, options, requests)) return 2;
  if (requests.help) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (requests.version) {
    std::printf("lumeko %s\n", LUMEKO_VERSION);
    return 0;
  }
  if (requests.listCameras) return ListCameras();
  HostFolders folders = ChooseHostFolders(options);
  SetHostFolders(folders);
  if (const auto ended = EndSecondStart(options.headless)) return *ended;
  if (!CheckFolders(options)) return 2;

  SilenceSoundLibrary();
  std::string error;
  const StreamDriver* camera = MakeCamera(options.camera, options.fps, error);
  if (!camera && !error.empty()) return Fail(error), 2;
  if (camera && options.headless && !AwaitFirstPicture(options.camera, error)) return Fail(error), 2;
  const WaveInSource* microphone = MakeMicrophone(options.mic, error);
  if (!microphone && !error.empty()) return Fail(error), 2;
  const DisplayBackend* display = MakeDisplay(options.headless, {options.scale, options.fullscreen}, error);
  if (!display) return Fail(error.empty() ? "no display" : error), 2;

  if (!MakeFolders(folders)) return 2;
  if (!options.root) {
    for (const std::string& line : AdoptEarlierStorage(folders)) HostInfo("%s", line.c_str());
    SetHostFolders(folders);
  }
  SetStorageCard(options.card ? std::optional(fs::absolute(*options.card)) : std::nullopt);
  SetStreamDriver(camera);
  SetWaveInSource(microphone);
  SetDisplayBackend(display);
  SetSoundBackend(MakeSound(!options.headless));
  SeedBacklightTimeouts();
  StartBacklightWatcher();

  if (options.headless) StartHeadlessScript(STDIN_FILENO);
  int code = WinMain(nullptr, nullptr, u"", 5);
  StopHeadlessScript();
  if (HeadlessScriptFailed()) code = 2;
  StopBacklightWatcher();
  CloseSound();
  return DisplayConnectionLost() ? 1 : code;
} catch (const std::bad_alloc&) {
  SayNotEnoughMemory("memory the program asked for (std::bad_alloc)");
  std::_Exit(1);  // other threads may still run: no static destructors under them
} catch (const std::system_error& error) {
  if (error.code() != std::errc::resource_unavailable_try_again) throw;
  SayNotEnoughMemory("a thread (%s)", error.what());
  std::_Exit(1);
}
