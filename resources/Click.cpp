#include "resources/Click.h"

#include <array>
#include <iterator>

namespace {

// A triangle wave of 8 samples a period (2756 Hz), full scale, whose amplitude starts at
// 3/4 of full scale and loses 1/64 of itself every sample (it halves every 2 ms).
constexpr std::array<std::int16_t, ClickSampleCount> MakeClick() {
  std::array<std::int16_t, ClickSampleCount> samples{};
  constexpr std::int32_t Wave[8] = {0, 16384, 32767, 16384, 0, -16384, -32767, -16384};
  std::int32_t amplitude = 24576;  // of 32768
  for (std::size_t n = 0; n < samples.size(); ++n) {
    samples[n] = static_cast<std::int16_t>((Wave[n % 8] * amplitude) / 32768);
    amplitude -= amplitude >> 6;
  }
  return samples;
}

constexpr auto Click = MakeClick();

}  // namespace

const SoundClip ShutterClick{Click.data(), Click.size(), ClickRate};
