// Wave input: the buffer ring and the callback thread. The installed WaveInSource only produces
// samples; this core hands them out buffer by buffer, in the order the buffers were added.
#include "platform/WaveIn.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/HostNotice.h"
#include "platform/WindowSystem.h"

// One open device, shared by the calling threads and its own callback thread. The mutex guards the
// buffer list and the flags; source, callback and instance are set before the thread starts and
// stay fixed. The headers belong to the caller and are only linked here.
struct WaveInDevice {
  const WaveInSource* source = nullptr;
  WaveInCallback callback = nullptr;
  std::uintptr_t instance = 0;

  std::mutex mutex;
  // Serves both directions: calls wake the thread, and the thread tells waveInReset that it has
  // finished.
  std::condition_variable changed;
  // Buffers given to the device, oldest first, linked through their reserved field.
  WAVEHDR* first = nullptr;
  // Null exactly when first is null; waveInAddBuffer relies on this to tell an empty list.
  WAVEHDR* last = nullptr;
  bool sourceRunning = false;  // source started and not stopped
  bool recording = false;      // between waveInStart and waveInReset
  bool exhausted = false;      // the source ended: nothing more until a reset
  bool resetting = false;      // waveInReset waits for the thread to hand back every buffer
  bool closing = false;
  std::thread thread;
};

namespace {

// Guards Source and OpenDevice.
std::mutex SourceMutex;
const WaveInSource* Source = nullptr;
WaveInDevice* OpenDevice = nullptr;  // one device at a time: sources have no instance

std::mutex DeliveredMutex;
std::condition_variable DeliveredChanged;
// Counts over all devices and is never set back.
std::uint64_t Delivered = 0;

bool IsSupportedFormat(const WAVEFORMATEX* format) {
  return format && format->wFormatTag == WAVE_FORMAT_PCM && format->nChannels == 1 &&
         format->nSamplesPerSec == 8000 && format->wBitsPerSample == 16 &&
         format->nBlockAlign == 2 && format->nAvgBytesPerSec == 16000;
}

WAVEHDR* NextOf(const WAVEHDR* header) { return reinterpret_cast<WAVEHDR*>(header->reserved); }

// The caller holds the device mutex and has made sure the list is not empty. The prepared flag
// stays, so the buffer can be added again at once.
WAVEHDR* PopFirst(WaveInDevice& device) {
  WAVEHDR* header = device.first;
  device.first = NextOf(header);
  if (!device.first) device.last = nullptr;
  header->reserved = 0;
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  return header;
}

// Must be called without the device mutex, since a callback that adds the buffer again takes it.
// The count rises only after the callback returns, so whoever waits on it finds the buffer already
// handled.
void Deliver(WaveInDevice& device, WAVEHDR* header) {
  device.callback(&device, WIM_DATA, device.instance, reinterpret_cast<std::uintptr_t>(header), 0);
  {
    std::lock_guard lock(DeliveredMutex);
    ++Delivered;
  }
  DeliveredChanged.notify_all();
}

// Fills the oldest buffer from the source; true when it was filled (completely, or as far as
// an ending source or a reset let it).
std::uint32_t FillFromSource(WaveInDevice& device, WAVEHDR* header) {
  std::uint32_t filled = 0;
  // A read may bring less than asked: 1600 bytes can arrive as 1000 and then 600. Zero means that
  // the source has ended or was stopped.
  while (filled < header->dwBufferLength) {
    std::size_t got = device.source->read(reinterpret_cast<std::uint8_t*>(header->lpData) + filled,
                                          header->dwBufferLength - filled);
    if (got == 0) break;
    filled += static_cast<std::uint32_t>(got);
  }
  return filled;
}

// Hands back every buffer still queued at the device, with whatever it holds.
void ReturnAll(WaveInDevice& device, std::unique_lock<std::mutex>& lock) {
  // The first buffer is looked up afresh each round, because the list can change while the lock is
  // off for the callback.
  while (device.first) {
    WAVEHDR* header = PopFirst(device);
    lock.unlock();
    Deliver(device, header);
    lock.lock();
  }
}

void RunDevice(WaveInDevice* devicePointer) {
  WaveInDevice& device = *devicePointer;
  device.callback(&device, WIM_OPEN, device.instance, 0, 0);
  std::unique_lock lock(device.mutex);
  for (;;) {
    // A reset or close wakes the thread even with no buffer queued; otherwise waveInReset would
    // wait forever on an empty list.
    device.changed.wait(lock, [&] {
      return device.closing || device.resetting ||
             (device.recording && !device.exhausted && device.first);
    });
    if (device.resetting || device.closing) {
      ReturnAll(device, lock);
      // Cleared only once the list is empty, as this is what waveInReset waits for.
      device.resetting = false;
      device.changed.notify_all();
      if (device.closing) break;
      continue;
    }
    // The buffer stays first in the ring while it fills; only this thread removes it.
    WAVEHDR* header = device.first;
    header->dwBytesRecorded = 0;
    // Reading can block, so the lock is off meanwhile and other calls can add buffers or begin a
    // reset. The header still counts as queued, which keeps it from being unprepared or added
    // twice.
    lock.unlock();
    std::uint32_t filled = FillFromSource(device, header);
    lock.lock();
    header->dwBytesRecorded = filled;
    if (filled < header->dwBufferLength && !device.resetting && !device.closing) {
      device.exhausted = true;  // the source ended on its own
      // An empty buffer stays queued until a reset or close. A partly filled one goes out below:
      // 600 of 1600 bytes is delivered with 600 recorded.
      if (filled == 0) continue;
    }
    // A buffer cut short by a reset stays first, and ReturnAll hands it back with its partial data
    // ahead of the others.
    if (filled < header->dwBufferLength && (device.resetting || device.closing)) continue;
    PopFirst(device);
    lock.unlock();
    Deliver(device, header);
    lock.lock();
  }
  lock.unlock();
  device.callback(&device, WIM_CLOSE, device.instance, 0, 0);
}

// The handle is compared, not followed, so one already closed can be tested.
bool IsOpen(HWAVEIN device) {
  std::lock_guard lock(SourceMutex);
  return device && device == OpenDevice;
}

void StopSource(WaveInDevice& device) {
  // Stopping makes a read in progress return, so the thread gets back to its loop.
  std::unique_lock lock(device.mutex);
  // Clearing the flag under the lock lets only one caller stop the source. The stop itself runs
  // unlocked, since the thread needs the mutex once its read returns.
  if (!device.sourceRunning) return;
  device.sourceRunning = false;
  lock.unlock();
  device.source->stop();
}

}  // namespace

void ReportMicrophoneLost(const char* reason) {
  HostNotice("the microphone stopped: %s", reason);
  PostHostDeviceLost(HostDevice::Microphone);
}

// Takes effect at the next waveInOpen; an open device keeps the source it started with, which must
// outlive it.
void SetWaveInSource(const WaveInSource* source) {
  std::lock_guard lock(SourceMutex);
  Source = source;
}

MMRESULT waveInOpen(HWAVEIN* handle, UINT deviceId, const WAVEFORMATEX* format,
                    std::uintptr_t callback, std::uintptr_t instance, DWORD flags) {
  if (!handle) return MMSYSERR_INVALPARAM;
  *handle = nullptr;
  if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  if (flags != CALLBACK_FUNCTION || !callback) return MMSYSERR_INVALFLAG;
  if (!IsSupportedFormat(format)) return WAVERR_BADFORMAT;
  std::lock_guard lock(SourceMutex);
  if (!Source) return MMSYSERR_BADDEVICEID;
  if (OpenDevice) return MMSYSERR_ALLOCATED;
  // The source runs from here on, but nothing is read until waveInStart sets recording.
  if (!Source->start()) return MMSYSERR_ERROR;
  auto* device = new WaveInDevice;
  device->source = Source;
  device->callback = reinterpret_cast<WaveInCallback>(callback);
  device->instance = instance;
  device->sourceRunning = true;
  // Started last, with every field set. If the opening callback calls back in here, IsOpen waits
  // on SourceMutex until OpenDevice is set.
  device->thread = std::thread(RunDevice, device);
  OpenDevice = device;
  *handle = device;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, UINT size) {
  if (!IsOpen(device)) return MMSYSERR_INVALHANDLE;
  if (!header || size != sizeof(WAVEHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(device->mutex);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, UINT size) {
  if (!IsOpen(device)) return MMSYSERR_INVALHANDLE;
  if (!header || size != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(device->mutex);
  // A queued header is still linked in the list, so it cannot be released before it is handed
  // back.
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, UINT size) {
  if (!IsOpen(device)) return MMSYSERR_INVALHANDLE;
  if (!header || size != sizeof(WAVEHDR) || header->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(device->mutex);
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  header->dwBytesRecorded = 0;
  header->reserved = 0;
  if (device->last) device->last->reserved = reinterpret_cast<std::uintptr_t>(header);
  else device->first = header;
  device->last = header;
  device->changed.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInStart(HWAVEIN device) {
  if (!IsOpen(device)) return MMSYSERR_INVALHANDLE;
  std::unique_lock lock(device->mutex);
  // True only after a reset. A source that ended by itself still counts as running, so starting
  // again without a reset brings no more data.
  if (!device->sourceRunning) {
    lock.unlock();
    if (!device->source->start()) return MMSYSERR_ERROR;
    lock.lock();
    device->sourceRunning = true;
    device->exhausted = false;
  }
  device->recording = true;
  device->changed.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN device) {
  if (!IsOpen(device)) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard lock(device->mutex);
    device->recording = false;
    // Set before the source is stopped, so the thread takes the short read for a reset and not for
    // the end of the source.
    device->resetting = true;
    device->changed.notify_all();
  }
  StopSource(*device);
  std::unique_lock lock(device->mutex);
  // Every buffer has been through the callback by the time this returns. The callback itself must
  // not call waveInReset: it would wait for its own thread.
  device->changed.wait(lock, [&] { return !device->resetting; });
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN device) {
  {
    std::lock_guard lock(SourceMutex);
    if (!device || device != OpenDevice) return MMSYSERR_INVALHANDLE;
    // Cleared first, so later calls with this handle are refused while the device shuts down.
    OpenDevice = nullptr;
  }
  {
    std::lock_guard lock(device->mutex);
    device->recording = false;
    device->closing = true;
    device->changed.notify_all();
  }
  // A read in progress has to end before the join can finish, and the device may go only after the
  // join, since the thread uses it up to its closing callback.
  StopSource(*device);
  device->thread.join();
  delete device;
  return MMSYSERR_NOERROR;
}

std::uint64_t WaveInBuffersDelivered() {
  std::lock_guard lock(DeliveredMutex);
  return Delivered;
}

// The count is a running total, not a number of further buffers: with 7 delivered so far, pass 9
// to wait for two more. False means the time ran out.
bool WaitWaveInBuffersDelivered(std::uint64_t count, DWORD timeoutMs) {
  std::unique_lock lock(DeliveredMutex);
  return DeliveredChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return Delivered >= count; });
}
