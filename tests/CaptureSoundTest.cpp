// The shutter sound: PlaySoundW, the host's click and the SDL backend.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Backends.h"
#include "platform/Resources.h"
#include "platform/Sound.h"
#include "platform/host/Sounds.h"
#include "platform/test/RecordingSound.h"

namespace {

// Checks the sound path in three layers: PlaySoundW hands a name to whichever backend is
// installed, FindSoundClip turns a name into samples, and MakeSound gives the host backend that
// plays them. The installed backend is shared by the whole process, so the first test starts and
// ends with none.
TEST(CaptureSound, PlaySoundGoesToTheInstalledBackend) {
  SetSoundBackend(nullptr);
  EXPECT_EQ(PlaySoundW(u"MenuPop.wav", nullptr, SND_FILENAME | SND_ASYNC), FALSE);
  SetSoundBackend(RecordingSound());
  ClearPlayedSounds();
  EXPECT_EQ(PlaySoundW(u"MenuPop.wav", nullptr, SND_FILENAME | SND_ASYNC), TRUE);
  EXPECT_EQ(PlaySoundW(nullptr, nullptr, SND_FILENAME | SND_ASYNC), FALSE);
  // The call with a null name must leave no entry, so one name remains.
  EXPECT_EQ(PlayedSounds(), std::vector<std::u16string>{u"MenuPop.wav"});
  SetSoundBackend(nullptr);
}

TEST(CaptureSound, TheClickIsAShortDecayingTick) {
  const SoundClip* click = FindSoundClip(u"MenuPop.wav");
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(FindSoundClip(u"Other.wav"), nullptr);
  // A name one letter short must not match: the whole name counts.
  EXPECT_EQ(FindSoundClip(u"MenuPop.wa"), nullptr);
  EXPECT_EQ(click->rate, 22050);
  // 22050 * 0.030 is 661.5, cut to 661 whole samples.
  EXPECT_EQ(click->count, 661u);  // 30 ms
  EXPECT_EQ(click->samples[0], 0);
  // Loud at the start, silent well before the end, never above 3/4 of full scale.
  int peakStart = 0, peakEnd = 0, peak = 0;
  for (std::size_t i = 0; i < click->count; ++i) {
    const int magnitude = std::abs(click->samples[i]);
    peak = std::max(peak, magnitude);
    if (i < 32) peakStart = std::max(peakStart, magnitude);
    // The tail is samples 561 to 660. With a count under 100 the unsigned subtraction would wrap
    // and peakEnd would stay 0.
    if (i >= click->count - 100) peakEnd = std::max(peakEnd, magnitude);
  }
  // Equal peaks mean no later sample is louder than the first 32.
  EXPECT_EQ(peak, peakStart);
  EXPECT_GT(peakStart, 16000);
  EXPECT_LE(peak, 24576);
  EXPECT_LT(peakEnd, 100);
  EXPECT_EQ(click->samples[1], 12096);  // 16384 * 24192 / 32768
  EXPECT_EQ(click->samples[2], 23813);  // 32767 * 23814 / 32768
}

TEST(CaptureSound, TheHostBackendIsSilentWhenDisabled) {
  const SoundBackend* sound = MakeSound(false);
  // Disabling still yields a backend object; only its play reports failure.
  ASSERT_NE(sound, nullptr);
  EXPECT_FALSE(sound->play(u"MenuPop.wav"));
}

TEST(CaptureSound, TheHostBackendQueuesTheClickOnAnAudioDevice) {
  // SDL's dummy driver needs no audio hardware; it is chosen before the backend can open a device.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const SoundBackend* sound = MakeSound(true);
  ASSERT_NE(sound, nullptr);
  EXPECT_STREQ(sound->name, "sdl");
  EXPECT_TRUE(sound->play(u"MenuPop.wav"));
  EXPECT_TRUE(sound->play(u"MenuPop.wav"));
  EXPECT_FALSE(sound->play(u"Unknown.wav"));
  CloseSound();
  // The backend pointer outlives CloseSound, but play must now fail, not reopen the device.
  EXPECT_FALSE(sound->play(u"MenuPop.wav"));
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
