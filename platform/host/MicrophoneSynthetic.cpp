// The synthetic microphone: a 500 Hz tone of our own, paced in real time by a steady clock.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/WaveIn.h"

namespace {

// One period of a 500 Hz sine at 8000 samples per second: round(8000 * sin(2 * pi * k / 16)).
constexpr std::int16_t ToneTable[16] = {0,     3061,  5657,  7391,  8000,  7391,  5657,  3061,
                                        0,     -3061, -5657, -7391, -8000, -7391, -5657, -3061};
constexpr std::uint64_t BytesPerSecond = 16000;

using Clock = std::chrono::steady_clock;

std::mutex Mutex;
std::condition_variable Stopping;
bool Stopped = true;
Clock::time_point StartTime;
std::uint64_t BytesProduced = 0;

std::uint8_t ToneByte(std::uint64_t byteIndex) {
  const auto sample = static_cast<std::uint16_t>(ToneTable[(byteIndex / 2) % 16]);
  return static_cast<std::uint8_t>(byteIndex % 2 ? sample >> 8 : sample & 0xFF);
}

bool Start() {
  std::lock_guard lock(Mutex);
  Stopped = false;
  StartTime = Clock::now();
  BytesProduced = 0;
  return true;
}

std::size_t Read(std::uint8_t* data, std::size_t bytes) {
  std::unique_lock lock(Mutex);
  const std::uint64_t end = BytesProduced + bytes;
  const auto due = StartTime + std::chrono::microseconds(end * 1000000 / BytesPerSecond);
  Stopping.wait_until(lock, due, [] { return Stopped; });
  if (Stopped) return 0;
  for (std::size_t i = 0; i < bytes; ++i) data[i] = ToneByte(BytesProduced + i);
  BytesProduced = end;
  return bytes;
}

void Stop() {
  std::lock_guard lock(Mutex);
  Stopped = true;
  Stopping.notify_all();
}

constexpr WaveInSource Source{"synthetic", Start, Read, Stop};

}  // namespace

const WaveInSource* SyntheticMicrophone() { return &Source; }
