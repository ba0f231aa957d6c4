// A second process on the same device root finds the first one's window and brings it forward.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Backends.h"
#include "platform/Files.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"
#include "platform/test/TestDisplay.h"
#include "tests/TempDeviceRoot.h"

// Checks across two real processes that a second start finds the first one's window and raises it
// only when both use the same device root. The test opens a window, then spawns its own program
// again with a filter that selects the disabled child test, passing root and expectation through
// the environment. A helper thread waits for the child while the main thread runs the message
// loop, and a posted message ends that loop. The child reports through its exit status, and the
// parent also counts raises on the test display.
extern char** environ;

namespace {

// Both processes use this class name and title, and the child's FindWindowW looks for the two
// together.
constexpr WCHAR ClassName[] = u"INSTANCETEST";
constexpr WCHAR Title[] = u"Instance test";
constexpr char RootVariable[] = "LUMEKO_INSTANCE_TEST_ROOT";
constexpr char ExpectVariable[] = "LUMEKO_INSTANCE_TEST_EXPECT";
// Lies in the range from WM_APP (0x8000) that Windows leaves to applications, so no system message
// can end the loop by mistake.
constexpr UINT ChildEnded = 0x8001;  // posted when the second instance has exited

LRESULT QuietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// Runs this test program again as the second instance, on the given device root.
pid_t StartSecondInstance(const std::filesystem::path& root, bool expectFound) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.push_back(std::string(RootVariable) + "=" + root.string());
  environment.push_back(std::string(ExpectVariable) + "=" + (expectFound ? "found" : "none"));
  std::vector<char*> envp;
  // The pointers are taken only once the list is complete, because a later push_back could move
  // the strings.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=SingleInstanceChild.DISABLED_SecondInstance";
  // Needed besides the filter, since a DISABLED_ test is otherwise skipped even when it is named.
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};
  pid_t child = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // posix_spawn returns an error number instead of setting errno; any non-zero value becomes -1
  // for the caller's check.
  int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : child;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWindowSystem();
    ResetTestDisplay();
    SetDisplayBackend(TestDisplayBackend());
  }
  void TearDown() override {
    ResetWindowSystem();
    SetDisplayBackend(nullptr);
  }

  HWND StartFirstInstance() {
    SetDeviceRoot(root);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = QuietProc;
    windowClass.lpszClassName = ClassName;
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, ClassName, Title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, 1);
    return window;
  }

  // Runs the first instance's message loop until the second one has ended; its exit status.
  int RunLoopUntilExit(pid_t child) {
    int status = -1;
    // waitpid blocks, so it runs on its own thread and leaves this one free to take messages while
    // the child runs.
    std::thread reaper([&] {
      waitpid(child, &status, 0);
      PostMessageW(nullptr, ChildEnded, 0, 0);
    });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) && message.message != ChildEnded) {
      DispatchMessageW(&message);
    }
    // Only after the join may status be read, as the other thread writes it. It is the raw wait
    // status; the initial -1 does not count as a normal exit.
    reaper.join();
    return status;
  }

  TempDeviceRoot deviceRoot{"instance"};
  // Declared after deviceRoot, which must be constructed before its path is read.
  const std::filesystem::path root = deviceRoot.path();
};

TEST_F(SingleInstanceTest, ASecondStartOnTheSameRootRaisesTheFirstAndOnlyThen) {
  struct Case {
    const char* secondRoot;
    bool found;
  };
  // Appending "" to the root adds only a trailing separator, so the first case also requires that
  // spelling to count as the same root.
  constexpr Case cases[] = {{"", true}, {"other", false}};
  StartFirstInstance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondRoot);
    int raisesBefore = TestDisplayState().raises;
    pid_t child = StartSecondInstance(root / c.secondRoot, c.found);
    ASSERT_GT(child, 0);
    int status = RunLoopUntilExit(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the second instance's checks failed";
    // The counter runs on across the cases, so only the difference is compared.
    EXPECT_EQ(TestDisplayState().raises - raisesBefore, c.found ? 1 : 0);
  }
}

// The second instance, started by the test above.
TEST(SingleInstanceChild, DISABLED_SecondInstance) {
  const char* root = std::getenv(RootVariable);
  const char* expect = std::getenv(ExpectVariable);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(expect, nullptr);
  SetDeviceRoot(root);
  HWND window = FindWindowW(ClassName, Title);
  if (std::string(expect) == "none") {
    EXPECT_EQ(window, nullptr);
    return;
  }
  ASSERT_NE(window, nullptr);
  // A handle with its lowest bit set must still be accepted and raise the window.
  auto marked = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(window) | 1);
  EXPECT_TRUE(SetForegroundWindow(marked));
}

}  // namespace
