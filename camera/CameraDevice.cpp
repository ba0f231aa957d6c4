// The camera stream driver "LCM1:": open, format, pause, close, properties, and the capture
// thread that pulls frames and hands each one to the frame callback.
// The frameCallback word of the request is a token (FrameCallbackToken), and the get-frame reply
// an address in the host's pointer width: platform/CameraProtocol.h.
#include "camera/CameraDevice.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/Device.h"
#include "platform/HostNotice.h"
#include "platform/Threads.h"


namespace {

constexpr DWORD AcknowledgeWaitMs = 1000;
constexpr DWORD IdleSleepMs = 10;
constexpr const WCHAR* DeviceName = u"LCM1:";

struct CameraDeviceState {
  HANDLE device = nullptr;
  HANDLE startEvent = nullptr;  // manual reset: the thread runs while it is signalled
  HANDLE pauseEvent = nullptr;  // the thread has stopped pulling frames
  HANDLE endEvent = nullptr;    // the thread is about to end
  HANDLE thread = nullptr;      // kept so that nothing is released before the thread has ended
  std::atomic<std::uint32_t> endFlag{0};
  std::atomic<std::uint32_t> pauseFlag{0};
  std::atomic<bool> pulling{false};       // the thread is between a release and its pause
  std::atomic<bool> parkRequested{false};
  // Changed only while the thread waits on the start event; the event orders the accesses.
  DWORD idleSleep = IdleSleepMs;
  std::uint32_t frameByteCount = 0;
  FormatRequest request{};
  std::vector<std::uint8_t> reply;  // the get-frame reply, as long as the declared length
};
CameraDeviceState Camera;

// Tokens for frame callbacks: the request's 32-bit word names an entry, token = index + 1.
std::array<std::atomic<FrameCallback>, 16> CallbackTable{};

BOOL Send(DWORD code, void* in = nullptr, DWORD inSize = 0, void* out = nullptr, DWORD outSize = 0) {
  return DeviceIoControl(Camera.device, code, in, inSize, out, outSize, nullptr, nullptr);
}

bool IsValid(HANDLE handle) { return handle && handle != INVALID_HANDLE_VALUE; }

void CloseAndClear(HANDLE& handle) {
  if (IsValid(handle)) CloseHandle(handle);
  handle = nullptr;
}

// The get-frame reply buffer for the frame byte count, grown only while the thread is parked;
// false (and one line) without the memory.
bool EnsureReplyCapacity() {
  const std::size_t needed = std::max<std::size_t>(Camera.frameByteCount, sizeof(std::uintptr_t));
  try {
    if (Camera.reply.size() < needed) Camera.reply.resize(needed);
    return true;
  } catch (const std::bad_alloc&) {
    SayNotEnoughMemory("the camera's frame of %zu bytes", needed);
    return false;
  }
}

// One get-frame; returns the frame address from the reply, or null.
std::uint8_t* TakeFrame(std::vector<std::uint8_t>& reply) {
  std::memset(reply.data(), 0, sizeof(std::uintptr_t));
  if (!Send(IOCTL_CAMERA_GET_FRAME, nullptr, 0, reply.data(), Camera.frameByteCount)) return nullptr;
  std::uintptr_t address = 0;
  std::memcpy(&address, reply.data(), sizeof address);
  return reinterpret_cast<std::uint8_t*>(address);
}

void PullFrames(std::vector<std::uint8_t>& reply, std::uint32_t& context) {
  while (!Camera.pauseFlag) {
    std::uint8_t* frame = TakeFrame(reply);
    FrameCallback callback = FrameCallbackFromToken(Camera.request.frameCallback);
    if (frame && callback) {
      callback(frame, Camera.frameByteCount, &context);
      Send(IOCTL_CAMERA_NEXT_FRAME);
    } else {
      Sleep(Camera.idleSleep);
    }
  }
}

DWORD CaptureThread(void*) {
  SetKMode(TRUE);
  std::uint32_t context = 0;
  while (!Camera.endFlag) {
    WaitForSingleObject(Camera.startEvent, INFINITE);
    Camera.pulling = true;
    Send(IOCTL_CAMERA_NEXT_FRAME);
    PullFrames(Camera.reply, context);
    Camera.pulling = false;
    SetEvent(Camera.pauseEvent);
  }
  SetEvent(Camera.endEvent);
  SetKMode(FALSE);
  return 0;
}

// Tells a created thread to end and waits until it has; only then may its handles go.
void EndThread() {
  Camera.endFlag = 1;
  Camera.pauseFlag = 1;
  SetEvent(Camera.startEvent);
  Camera.parkRequested = true;
  WaitForSingleObject(Camera.endEvent, AcknowledgeWaitMs);
  WaitForSingleObject(Camera.thread, INFINITE);
  Camera.parkRequested = false;
  CloseAndClear(Camera.thread);
}

void CloseEvents() {
  CloseAndClear(Camera.startEvent);
  CloseAndClear(Camera.pauseEvent);
  CloseAndClear(Camera.endEvent);
}

std::uint32_t FailOpen(std::uint32_t* reply) {
  *reply = 1;
  if (Camera.thread) EndThread();
  CloseEvents();
  CloseAndClear(Camera.device);
  SetKMode(FALSE);
  return 0;
}

std::uint32_t CameraOpen(std::uint32_t* reply) {
  if (Camera.device) return 1;
  Camera.startEvent = Camera.pauseEvent = Camera.endEvent = nullptr;
  KernelIoControl(IOCTL_HAL_CAMERA_ON, nullptr, 0, nullptr, 0, nullptr);
  SetKMode(TRUE);
  Camera.device = CreateFileW(DeviceName, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (!IsValid(Camera.device)) return FailOpen(reply);
  Camera.startEvent = CreateEventW(nullptr, TRUE, FALSE, u"CameraStartCallbackThread");
  Camera.pauseEvent = CreateEventW(nullptr, FALSE, FALSE, u"CameraPauseCallbackThread");
  Camera.endEvent = CreateEventW(nullptr, FALSE, FALSE, u"CameraEndCallbackThread");
  if (!Camera.startEvent || !Camera.pauseEvent || !Camera.endEvent) return FailOpen(reply);
  ResetEvent(Camera.startEvent);
  Camera.pauseFlag = 0;
  Camera.endFlag = 0;
  Camera.thread = CreateThread(nullptr, 0, CaptureThread, nullptr, 0, nullptr);
  if (!Camera.thread) return FailOpen(reply);
  std::uint32_t result = Send(IOCTL_CAMERA_START, nullptr, 0, reply, 4);
  if (!result) return FailOpen(reply);
  SetThreadPriority(Camera.thread, THREAD_PRIORITY_NORMAL);
  SetKMode(FALSE);
  return result;
}

std::uint32_t CameraSetFormat(const FormatRequest* request) {
  if (!Camera.device) return 0;
  std::memcpy(&Camera.request, request, sizeof(FormatRequest));
  Camera.idleSleep = IdleSleepMs;
  std::uint32_t result = Send(IOCTL_CAMERA_SET_FORMAT, &Camera.request, sizeof(FormatRequest));
  if (!result) return 0;
  std::uint32_t width = Camera.request.right - Camera.request.left + 1;
  std::uint32_t height = Camera.request.bottom - Camera.request.top + 1;
  Camera.frameByteCount = width * height * 2;
  if (!EnsureReplyCapacity()) return 0;
  SetEvent(Camera.startEvent);
  return result;
}

// A thread that has not acknowledged in time but is still pulling (its frame callback is
// busy) is waited for until it parks: returning earlier would let a new format change the
// request and the reply buffer under it.
std::uint32_t CameraPause() {
  if (!Camera.device) return 0;
  ResetEvent(Camera.startEvent);
  Camera.endFlag = 0;
  Camera.pauseFlag = 1;
  Camera.parkRequested = true;
  if (WaitForSingleObject(Camera.pauseEvent, AcknowledgeWaitMs) != WAIT_OBJECT_0 && Camera.pulling)
    WaitForSingleObject(Camera.pauseEvent, INFINITE);
  Camera.parkRequested = false;
  ResetEvent(Camera.pauseEvent);
  Camera.pauseFlag = 0;
  return Send(IOCTL_CAMERA_PAUSE);
}

std::uint32_t CameraClose() {
  if (!Camera.device) return 0;
  EndThread();
  ResetEvent(Camera.endEvent);
  ResetEvent(Camera.startEvent);
  Camera.endFlag = 0;
  CloseEvents();
  std::uint32_t result = Send(IOCTL_CAMERA_STOP);
  CloseAndClear(Camera.device);
  KernelIoControl(IOCTL_HAL_CAMERA_OFF, nullptr, 0, nullptr, 0, nullptr);
  return result;
}

std::uint32_t CameraSetProperty(std::uint32_t id, std::uint32_t value) {
  if (!Camera.device) return 0;
  std::uint32_t pair[2] = {id, value};
  return Send(IOCTL_CAMERA_SET_PROPERTY, pair, sizeof pair);
}

std::uint32_t CameraGetProperty(std::uint32_t id, std::uint32_t* value) {
  *value = 0;
  if (!Camera.device) return 0;
  return Send(IOCTL_CAMERA_GET_PROPERTY, &id, sizeof id, value, sizeof *value);
}

}  // namespace

void InstallCameraOps(CameraOperations& ops) {
  ops = {CameraOpen, CameraSetFormat, CameraPause, CameraClose, CameraSetProperty, CameraGetProperty};
}

bool CameraParkRequested() { return Camera.parkRequested; }

std::uint32_t FrameCallbackToken(FrameCallback callback) {
  if (!callback) return 0;
  for (std::size_t i = 0; i < CallbackTable.size(); ++i) {
    FrameCallback expected = nullptr;
    if (CallbackTable[i].compare_exchange_strong(expected, callback) || expected == callback)
      return static_cast<std::uint32_t>(i + 1);
  }
  return 0;
}

FrameCallback FrameCallbackFromToken(std::uint32_t token) {
  if (token == 0 || token > CallbackTable.size()) return nullptr;
  return CallbackTable[token - 1];
}
