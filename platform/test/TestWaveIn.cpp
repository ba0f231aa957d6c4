/*
 * Serves wave input from a byte vector that tests append to. Read blocks on the condition variable
 * until data or a stop, end or loss flag appears, and signals its own progress back through the
 * same variable to WaitTestWaveDrained. A reset leaves Stopped alone, so reads give 0 until Start
 * has been called.
 */
#include "platform/test/TestWaveIn.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

std::mutex Mutex;
std::condition_variable Changed;
std::vector<std::uint8_t> Data;
std::size_t ReadPosition = 0;
bool Ended = false;
bool Lost = false;
bool LossReported = false;
bool Stopped = true;
bool StartFails = false;
int Starts = 0;
int Stops = 0;

bool Start() {
  std::lock_guard lock(Mutex);
  if (StartFails) return false;
  ++Starts;
  Stopped = false;
  return true;
}

std::size_t Read(std::uint8_t* out, std::size_t bytes) {
  std::unique_lock lock(Mutex);
  Changed.wait(lock, [] { return Stopped || Ended || Lost || ReadPosition < Data.size(); });
  // The order of these checks sets precedence: a stop wins over a loss, and both win over bytes
  // still unread.
  if (Stopped) return 0;
  if (Lost) {
    // The exchange returns the old flag, so only the first read after a loss reports it, until
    // ResetTestWave clears it.
    if (!std::exchange(LossReported, true)) ReportMicrophoneLost("unplugged (test source)");
    return 0;
  }
  // With 10 bytes fed, reads of 4 return 4, 4 and 2; the next one blocks, or returns 0 here once
  // the feed has ended.
  std::size_t count = std::min(bytes, Data.size() - ReadPosition);
  std::memcpy(out, Data.data() + ReadPosition, count);
  ReadPosition += count;
  Changed.notify_all();
  return count;
}

void Stop() {
  std::lock_guard lock(Mutex);
  ++Stops;
  Stopped = true;
  Changed.notify_all();
}

constexpr WaveInSource Source{"test", Start, Read, Stop};

}  // namespace

const WaveInSource* TestWaveInSource() { return &Source; }

void ResetTestWave() {
  std::lock_guard lock(Mutex);
  Data.clear();
  ReadPosition = 0;
  Ended = false;
  Lost = LossReported = false;
  StartFails = false;
  Starts = Stops = 0;
}

void FeedTestWave(const std::uint8_t* data, std::size_t bytes) {
  std::lock_guard lock(Mutex);
  Data.insert(Data.end(), data, data + bytes);
  Changed.notify_all();
}

bool WaitTestWaveDrained(DWORD timeoutMs) {
  std::unique_lock lock(Mutex);
  return Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [] { return ReadPosition == Data.size(); });
}

void LoseTestWave() {
  std::lock_guard lock(Mutex);
  Lost = true;
  Changed.notify_all();
}

void EndTestWave() {
  std::lock_guard lock(Mutex);
  Ended = true;
  Changed.notify_all();
}

void SetTestWaveStartFails(bool fails) {
  std::lock_guard lock(Mutex);
  StartFails = fails;
}

int TestWaveStarts() {
  std::lock_guard lock(Mutex);
  return Starts;
}

int TestWaveStops() {
  std::lock_guard lock(Mutex);
  return Stops;
}
