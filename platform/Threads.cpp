/*
 * Builds threads, events and clocks on the C++ standard library. A thread and an event both come
 * down to one shared state, a flag with its mutex and condition variable, so a single wait
 * function serves both. Handles share ownership of that state: a thread can still signal its end
 * after its handle is closed, and a named event lasts as long as some handle to it. The clocks
 * read the host's time unless a replacement is installed, which is guarded by a mutex of its own.
 */
#include "platform/Threads.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/HostNotice.h"
#include "platform/WideString.h"

namespace {

// An event: manual or automatic reset. Named events are shared through the name table and
// live until the last handle is closed.
struct EventState {
  std::mutex mutex;
  std::condition_variable changed;
  bool manualReset = false;
  bool signalled = false;
};

struct EventHandle : KernelObject {
  std::shared_ptr<EventState> state;
};

struct ThreadHandle : KernelObject {
  std::shared_ptr<EventState> ended;  // manual reset, set when the thread returns
  std::thread thread;
  // Destroying a joinable std::thread ends the program, so closing the handle lets the thread run
  // on by itself. It holds its own reference to the ended state.
  ~ThreadHandle() override {
    if (thread.joinable()) thread.detach();
  }
};

std::mutex NamesMutex;
// The entries are weak, so the table keeps no event alive. After the last handle closes, the name
// stays with an expired entry, and the next CreateEventW of that name replaces it.
std::map<std::u16string, std::weak_ptr<EventState>> EventNames;

std::mutex ClockMutex;
std::function<DWORD()> TickSource;
std::function<SYSTEMTIME()> LocalTimeSource;

const auto StartTime = std::chrono::steady_clock::now();

std::shared_ptr<EventState> StateOf(HANDLE object) {
  if (auto* event = dynamic_cast<EventHandle*>(object)) return event->state;
  if (auto* thread = dynamic_cast<ThreadHandle*>(object)) return thread->ended;
  return nullptr;
}

// The flag changes under the mutex, so a waiter between its test and its sleep cannot miss the
// wake-up. Automatic reset wakes one waiter, since only one can consume the signal.
void Signal(EventState& event) {
  std::lock_guard lock(event.mutex);
  event.signalled = true;
  if (event.manualReset) event.changed.notify_all();
  else event.changed.notify_one();
}

}  // namespace

HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD,
                    DWORD* threadId) {
  auto* handle = new ThreadHandle;
  handle->ended = std::make_shared<EventState>();
  handle->ended->manualReset = true;
  try {
    // The state is captured by value, not through the handle, which may be deleted before the
    // thread returns.
    handle->thread = std::thread([start, parameter, ended = handle->ended] {
      start(parameter);
      Signal(*ended);
    });
  } catch (const std::system_error& error) {
    SayNotEnoughMemory("a thread (%s)", error.what());
    delete handle;
    return nullptr;
  } catch (const std::bad_alloc&) {
    SayNotEnoughMemory("a thread");
    delete handle;
    return nullptr;
  }
  if (threadId) *threadId = static_cast<DWORD>(std::hash<std::thread::id>{}(handle->thread.get_id()));
  return handle;
}

BOOL SetThreadPriority(HANDLE thread, int) { return dynamic_cast<ThreadHandle*>(thread) ? TRUE : FALSE; }

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, const WCHAR* name) {
  std::shared_ptr<EventState> state;
  // Held over both lookup and insertion, so two threads creating the same name at once get one
  // event.
  std::lock_guard lock(NamesMutex);
  if (name) {
    auto found = EventNames.find(name);
    if (found != EventNames.end()) state = found->second.lock();
  }
  // An event that already exists keeps its reset mode and its signal; both arguments count only
  // for a new one.
  if (!state) {
    state = std::make_shared<EventState>();
    state->manualReset = manualReset != FALSE;
    state->signalled = initialState != FALSE;
    if (name) EventNames[name] = state;
  }
  auto* handle = new EventHandle;
  handle->state = std::move(state);
  return handle;
}

BOOL SetEvent(HANDLE event) {
  auto* handle = dynamic_cast<EventHandle*>(event);
  if (!handle) return FALSE;
  Signal(*handle->state);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto* handle = dynamic_cast<EventHandle*>(event);
  if (!handle) return FALSE;
  std::lock_guard lock(handle->state->mutex);
  handle->state->signalled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  std::shared_ptr<EventState> state = StateOf(object);
  if (!state) return WAIT_FAILED;
  std::unique_lock lock(state->mutex);
  auto ready = [&] { return state->signalled; };
  if (milliseconds == INFINITE) {
    state->changed.wait(lock, ready);
  } else if (!state->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
    return WAIT_TIMEOUT;
  }
  // Still under the mutex, so one SetEvent lets one wait through. A thread's ended state is manual
  // reset and satisfies every later wait too.
  if (!state->manualReset) state->signalled = false;
  return WAIT_OBJECT_0;
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

DWORD GetTickCount() {
  {
    std::lock_guard lock(ClockMutex);
    // The source runs with ClockMutex held, so it must not call back into the clock functions
    // here.
    if (TickSource) return TickSource();
  }
  auto elapsed = std::chrono::steady_clock::now() - StartTime;
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void GetLocalTime(SYSTEMTIME* time) {
  {
    std::lock_guard lock(ClockMutex);
    if (LocalTimeSource) {
      *time = LocalTimeSource();
      return;
    }
  }
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
  time->wMilliseconds = static_cast<WORD>(millis);
}

void SetTickCountSource(std::function<DWORD()> source) {
  std::lock_guard lock(ClockMutex);
  TickSource = std::move(source);
}

void SetLocalTimeSource(std::function<SYSTEMTIME()> source) {
  std::lock_guard lock(ClockMutex);
  LocalTimeSource = std::move(source);
}

BOOL SetKMode(BOOL kernel) {
  // Each thread has its own mode, starting at FALSE.
  thread_local BOOL mode = FALSE;
  BOOL previous = mode;
  mode = kernel;
  return previous;
}

void* LocalAlloc(UINT flags, std::size_t bytes) {
  // A request for zero bytes takes one, so null means failure alone.
  return (flags & LPTR) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
}

void* LocalFree(void* memory) {
  std::free(memory);
  return nullptr;
}

BOOL CloseHandle(HANDLE handle) {
  // The invalid handle is a marker, not an object, and must be turned away before the delete.
  if (!handle || handle == INVALID_HANDLE_VALUE) return FALSE;
  delete handle;
  return TRUE;
}
