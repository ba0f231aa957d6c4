/*
 * Plays the camera driver for tests: it answers the program's requests from memory and logs each
 * open, close, request and kernel call with its result. A test installs it, queues frames or sets
 * refusals, runs the code under test, then waits on the log or copies it. Driver calls and test
 * calls may come from different threads, so the whole state sits behind one mutex.
 */
#include "platform/test/RecordingCamera.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/CameraProtocol.h"

namespace {

struct RecorderState {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CameraLogEntry> log;
  std::deque<std::uint8_t*> frames;
  std::set<DWORD> refused;
  std::map<DWORD, DWORD> properties;
  // Address of the frame handed out and not yet released, 0 for none. While it is set, no further
  // frame is delivered.
  std::uintptr_t lent = 0;
  bool refuseOpen = false;
  bool open = false;
};
RecorderState Recorder;

// The caller holds the mutex. The notification wakes RecordingCameraWaitFor to test its condition
// again.
void Append(CameraLogEntry entry) {
  Recorder.log.push_back(std::move(entry));
  Recorder.changed.notify_all();
}

bool OpenDevice() {
  std::lock_guard lock(Recorder.mutex);
  // A second open while the device is open fails too, and is logged with FALSE.
  bool ok = !Recorder.refuseOpen && !Recorder.open;
  if (ok) Recorder.open = true;
  Append({CameraLogEntry::Open, 0, 0, 0, {}, 0, ok ? TRUE : FALSE});
  return ok;
}

void CloseDevice() {
  std::lock_guard lock(Recorder.mutex);
  Recorder.open = false;
  Append({CameraLogEntry::Close, 0, 0, 0, {}, 0, TRUE});
}

// Handles one request whose answer is not refused; returns the delivered frame address.
std::uintptr_t Answer(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) {
  std::uint32_t word[2] = {};
  // Missing or short input leaves zeros in word; input beyond 8 bytes is ignored.
  if (in && inSize >= 4) std::memcpy(word, in, std::min<DWORD>(inSize, 8));
  switch (code) {
    case IOCTL_CAMERA_GET_FRAME: {
      // Nothing is written to out in these cases, yet the request still succeeds; the log shows it
      // by frame 0.
      if (!out || outSize < sizeof(std::uintptr_t) || Recorder.lent || Recorder.frames.empty()) return 0;
      static_cast<std::uint8_t*>(out)[outSize - 1] = 0;  // the declared length must be real
      Recorder.lent = reinterpret_cast<std::uintptr_t>(Recorder.frames.front());
      Recorder.frames.pop_front();
      std::memcpy(out, &Recorder.lent, sizeof Recorder.lent);
      return Recorder.lent;
    }
    case IOCTL_CAMERA_NEXT_FRAME: Recorder.lent = 0; return 0;
    case IOCTL_CAMERA_SET_PROPERTY: Recorder.properties[word[0]] = word[1]; return 0;
    case IOCTL_CAMERA_GET_PROPERTY:
      // A property never set is created by the lookup and reads as 0.
      if (out && outSize >= 4) std::memcpy(out, &Recorder.properties[word[0]], 4);
      return 0;
    case IOCTL_CAMERA_START:
      if (out && outSize >= 4) std::memset(out, 0, 4);
      return 0;
    default: return 0;
  }
}

BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize) {
  std::lock_guard lock(Recorder.mutex);
  CameraLogEntry entry{CameraLogEntry::Request, code, inSize, outSize, {}, 0, TRUE};
  // Copied before Answer runs, so the log keeps the input even if out is the same buffer.
  if (in) entry.input.assign(static_cast<const std::uint8_t*>(in), static_cast<const std::uint8_t*>(in) + inSize);
  // A refused request skips Answer: queued frames, the lent frame and properties stay as they
  // were.
  if (Recorder.refused.count(code)) entry.result = FALSE;
  else entry.frame = Answer(code, in, inSize, out, outSize);
  BOOL result = entry.result;
  Append(std::move(entry));
  return result;
}

void KernelHook(DWORD code) {
  std::lock_guard lock(Recorder.mutex);
  Append({CameraLogEntry::Kernel, code, 0, 0, {}, 0, TRUE});
}

const StreamDriver RecordingDriver{"LCM1:", OpenDevice, IoControl, CloseDevice};

}  // namespace

void InstallRecordingCamera() {
  {
    std::lock_guard lock(Recorder.mutex);
    Recorder.log.clear();
    Recorder.frames.clear();
    Recorder.refused.clear();
    Recorder.properties.clear();
    Recorder.lent = 0;
    Recorder.refuseOpen = false;
  }
  SetStreamDriver(&RecordingDriver);
  SetKernelIoControlHook(KernelHook);
}

void UninstallRecordingCamera() {
  SetStreamDriver(nullptr);
  SetKernelIoControlHook(nullptr);
}

void RecordingCameraRefuseOpen(bool refuse) {
  std::lock_guard lock(Recorder.mutex);
  Recorder.refuseOpen = refuse;
}

void RecordingCameraRefuse(DWORD code, bool refuse) {
  std::lock_guard lock(Recorder.mutex);
  if (refuse) Recorder.refused.insert(code);
  else Recorder.refused.erase(code);
}

// Keeps the pointer, not a copy: the caller owns the pixels and must keep them alive while the
// frame is queued or lent.
void RecordingCameraPushFrame(std::uint8_t* frame) {
  std::lock_guard lock(Recorder.mutex);
  Recorder.frames.push_back(frame);
}

std::vector<CameraLogEntry> RecordingCameraLog() {
  std::lock_guard lock(Recorder.mutex);
  return Recorder.log;
}

void RecordingCameraClearLog() {
  std::lock_guard lock(Recorder.mutex);
  Recorder.log.clear();
}

bool RecordingCameraIsOpen() {
  std::lock_guard lock(Recorder.mutex);
  return Recorder.open;
}

std::uintptr_t RecordingCameraLentFrame() {
  std::lock_guard lock(Recorder.mutex);
  return Recorder.lent;
}

// Calls done with the mutex held, so done must look at the log it is given and not call the other
// functions here, which would lock again. It is tested before the first wait too; false means the
// time ran out with done still false.
bool RecordingCameraWaitFor(const std::function<bool(const std::vector<CameraLogEntry>&)>& done,
                            DWORD timeoutMs) {
  std::unique_lock lock(Recorder.mutex);
  return Recorder.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return done(Recorder.log); });
}

// Refused requests count as well; a kernel call with the same code does not.
std::size_t CountRequests(const std::vector<CameraLogEntry>& log, DWORD code) {
  return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [code](const CameraLogEntry& e) {
    return e.kind == CameraLogEntry::Request && e.code == code;
  }));
}
