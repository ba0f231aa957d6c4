/*
 * Drives the waveIn functions with a source the tests fill by hand, then checks how a microphone
 * is chosen from its name and what is said when one is missing or lost. Sound flows from the
 * installed source through the device into queued buffers, and each step comes back as a callback
 * that is recorded for checking. The source, the microphone probe and the line sink are
 * process-wide, so the fixtures put them back to null after a test. A source must be installed
 * before a device is opened, and buffers must be prepared before they are queued.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "movie/AudioCapture.h"
#include "platform/HostNotice.h"
#include "platform/WaveIn.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"
#include "platform/host/Microphones.h"
#include "platform/test/TestWaveIn.h"

namespace {

// 8000 samples a second of 2 bytes each give the 16000 bytes a second stated here, so the
// fixture's 100-byte buffers hold 50 samples, or 6.25 ms.
constexpr WAVEFORMATEX Format{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};

// Records every callback, as the device's thread makes it.
struct Recorder {
  std::mutex mutex;
  std::vector<std::pair<UINT, WAVEHDR*>> calls;
};

// The instance value is the Recorder address that Open gave to waveInOpen, so that recorder must
// outlive the device. For WIM_DATA, param1 is the header being handed back.
void Record(HWAVEIN, UINT message, std::uintptr_t instance, std::uintptr_t param1, std::uintptr_t) {
  auto& recorder = *reinterpret_cast<Recorder*>(instance);
  std::lock_guard lock(recorder.mutex);
  recorder.calls.emplace_back(message, reinterpret_cast<WAVEHDR*>(param1));
}

// The members are public because the lambdas in Refusals reach them through a WaveInTest
// reference, which protected access from a derived test class would not allow.
class WaveInTest : public ::testing::Test {
 public:
  // Refusals also calls this between its cases, so it has to undo a removed source and a failing
  // start as well as prepare the first run. Zeroing the headers drops the prepared and queued
  // flags of an earlier use.
  void SetUp() override {
    ResetTestWave();
    SetWaveInSource(TestWaveInSource());
    for (int i = 0; i < 3; ++i) {
      data[i].assign(100, 0);
      headers[i] = WAVEHDR{};
      headers[i].lpData = data[i].data();
      headers[i].dwBufferLength = 100;
    }
  }
  // Closes a device that a failed ASSERT left open, while the buffers and the recorder still
  // exist. A test that closes the device itself sets it to null so that it isn't closed again
  // here.
  void TearDown() override {
    if (device) waveInClose(device);
    SetWaveInSource(nullptr);
  }

  MMRESULT Open() {
    return waveInOpen(&device, WAVE_MAPPER, &Format, reinterpret_cast<std::uintptr_t>(&Record),
                      reinterpret_cast<std::uintptr_t>(&recorder), CALLBACK_FUNCTION);
  }

  // Returns a copy made under the lock, so a test can look through it while the device's thread
  // may still be adding calls.
  std::vector<std::pair<UINT, WAVEHDR*>> Calls() {
    std::lock_guard lock(recorder.mutex);
    return recorder.calls;
  }

  // Byte i has the value first + i, wrapping at 256, so a byte's value tells its place in the
  // stream and a lost or swapped piece shows up.
  void Feed(std::size_t bytes, std::uint8_t first) {
    std::vector<std::uint8_t> samples(bytes);
    for (std::size_t i = 0; i < bytes; ++i) samples[i] = static_cast<std::uint8_t>(first + i);
    FeedTestWave(samples.data(), samples.size());
  }

  HWAVEIN device = nullptr;
  Recorder recorder;
  std::vector<char> data[3];
  WAVEHDR headers[3];
};

TEST_F(WaveInTest, BuffersAreFilledInOrderAndResetReturnsTheRest) {
  ASSERT_EQ(Open(), MMSYSERR_NOERROR);
  for (WAVEHDR& h : headers) {
    ASSERT_EQ(waveInPrepareHeader(device, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(device, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  // The delivery count is compared with this starting value, so buffers delivered by earlier tests
  // don't matter.
  const std::uint64_t before = WaveInBuffersDelivered();
  Feed(250, 0);  // two full buffers and half of the third
  ASSERT_EQ(waveInStart(device), MMSYSERR_NOERROR);
  ASSERT_TRUE(WaitWaveInBuffersDelivered(before + 2, 5000));
  // The third buffer is only half full, so no delivery announces its 50 bytes. Without this wait
  // the reset could come before they were read, and the recorded length would vary.
  ASSERT_TRUE(WaitTestWaveDrained(5000));
  ASSERT_EQ(waveInReset(device), MMSYSERR_NOERROR);  // hands back the half-filled one
  // Checked without waiting: the reset must have handed the buffer back by the time it returns.
  ASSERT_EQ(WaveInBuffersDelivered(), before + 3);
  const auto calls = Calls();
  // One WIM_OPEN and three WIM_DATA, which is why header i is matched with call i + 1 below.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].first, WIM_OPEN);
  const DWORD recorded[] = {100, 100, 50};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i + 1].first, WIM_DATA);
    EXPECT_EQ(calls[i + 1].second, &headers[i]);
    EXPECT_EQ(headers[i].dwBytesRecorded, recorded[i]);
    // An exact comparison, so a WHDR_INQUEUE flag left behind would fail too.
    EXPECT_EQ(headers[i].dwFlags, WHDR_PREPARED | WHDR_DONE);
    for (DWORD b = 0; b < recorded[i]; ++b) {
      // Buffer i begins at stream position 100 * i. The last byte checked is 49 in buffer 2, with
      // the value 249, so nothing wraps.
      ASSERT_EQ(static_cast<std::uint8_t>(data[i][b]), static_cast<std::uint8_t>(100 * i + b));
    }
  }
  // Recording again after a reset: the source starts again, the buffers go round once more.
  ASSERT_EQ(waveInAddBuffer(device, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(device), MMSYSERR_NOERROR);
  Feed(100, 7);
  // Three deliveries from the first round and one from this round.
  ASSERT_TRUE(WaitWaveInBuffersDelivered(before + 4, 5000));
  EXPECT_EQ(headers[0].dwBytesRecorded, 100u);
  EXPECT_EQ(data[0][0], 7);
  EXPECT_EQ(TestWaveStarts(), 2);
  ASSERT_EQ(waveInUnprepareHeader(device, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInClose(device), MMSYSERR_NOERROR);
  device = nullptr;
  EXPECT_EQ(Calls().back().first, WIM_CLOSE);
}

TEST_F(WaveInTest, AnEndingSourceDeliversWhatItHad) {
  ASSERT_EQ(Open(), MMSYSERR_NOERROR);
  for (WAVEHDR& h : headers) {
    waveInPrepareHeader(device, &h, sizeof(WAVEHDR));
    waveInAddBuffer(device, &h, sizeof(WAVEHDR));
  }
  const std::uint64_t before = WaveInBuffersDelivered();
  // 130 bytes fill the first buffer and put 30 in the second. The end of the source must hand that
  // short buffer back, while the untouched third stays queued.
  Feed(130, 0);
  EndTestWave();
  ASSERT_EQ(waveInStart(device), MMSYSERR_NOERROR);
  ASSERT_TRUE(WaitWaveInBuffersDelivered(before + 2, 5000));
  EXPECT_EQ(headers[1].dwBytesRecorded, 30u);
  EXPECT_EQ(headers[2].dwFlags & WHDR_INQUEUE, WHDR_INQUEUE);  // still at the device
  ASSERT_EQ(waveInClose(device), MMSYSERR_NOERROR);              // closing hands it back
  device = nullptr;
  EXPECT_EQ(headers[2].dwFlags & WHDR_INQUEUE, 0u);
  EXPECT_EQ(headers[2].dwBytesRecorded, 0u);
}

TEST_F(WaveInTest, Refusals) {
  struct Case {
    const char* name;
    MMRESULT expected;
    // A plain function pointer, so the lambdas capture nothing and get the fixture as an argument.
    MMRESULT (*call)(WaveInTest&);
  };
  const Case opens[] = {
      {"no source", MMSYSERR_BADDEVICEID,
       [](WaveInTest& t) { SetWaveInSource(nullptr); return t.Open(); }},
      {"stereo", WAVERR_BADFORMAT,
       [](WaveInTest& t) {
         WAVEFORMATEX stereo = Format;
         stereo.nChannels = 2;
         return waveInOpen(&t.device, WAVE_MAPPER, &stereo, reinterpret_cast<std::uintptr_t>(&Record),
                           reinterpret_cast<std::uintptr_t>(&t.recorder), CALLBACK_FUNCTION);
       }},
      {"no callback flag", MMSYSERR_INVALFLAG,
       [](WaveInTest& t) {
         return waveInOpen(&t.device, WAVE_MAPPER, &Format, reinterpret_cast<std::uintptr_t>(&Record),
                           reinterpret_cast<std::uintptr_t>(&t.recorder), 0);
       }},
      {"source cannot start", MMSYSERR_ERROR,
       [](WaveInTest& t) { SetTestWaveStartFails(true); return t.Open(); }},
  };
  for (const Case& c : opens) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(c.call(*this), c.expected);
    // A refused open must leave the handle null, or TearDown would try to close a device that was
    // never opened.
    EXPECT_EQ(device, nullptr);
  }
  SetUp();
  ASSERT_EQ(Open(), MMSYSERR_NOERROR);
  HWAVEIN second = nullptr;
  // The instance is 0, so this relies on the refusal coming before a callback is made: Record
  // would follow a null pointer.
  EXPECT_EQ(waveInOpen(&second, WAVE_MAPPER, &Format, reinterpret_cast<std::uintptr_t>(&Record), 0,
                       CALLBACK_FUNCTION),
            MMSYSERR_ALLOCATED);
  EXPECT_EQ(waveInAddBuffer(device, &headers[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  // The wrong size must leave the header unprepared, and the next call then prepares it with the
  // right one.
  EXPECT_EQ(waveInPrepareHeader(device, &headers[0], 32), MMSYSERR_INVALPARAM);
  ASSERT_EQ(waveInPrepareHeader(device, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(device, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  // A header already in the queue can be neither queued again nor unprepared until the device
  // hands it back.
  EXPECT_EQ(waveInAddBuffer(device, &headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInUnprepareHeader(device, &headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInStart(nullptr), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInClose(device), MMSYSERR_NOERROR);
  // The variable still holds the old handle here, which must be recognised as closed.
  EXPECT_EQ(waveInClose(device), MMSYSERR_INVALHANDLE);
  device = nullptr;
}

TEST(SyntheticMicrophoneTest, GivesTheToneInRealTime) {
  const WaveInSource* source = SyntheticMicrophone();
  ASSERT_TRUE(source->start());
  std::uint8_t bytes[64];
  const auto begun = std::chrono::steady_clock::now();
  // 64 bytes are 32 samples, two full turns of the 16-sample table below. At 8000 samples a second
  // that makes a 500 Hz sine with a peak of 8000; the third value, for example, is 8000 * sin 45°
  // = 5657.
  ASSERT_EQ(source->read(bytes, sizeof bytes), sizeof bytes);  // 4 ms of sound
  // The lower limit leaves 1 ms of slack, and there is no upper limit because a busy machine may
  // take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(3));
  const std::int16_t expected[] = {0, 3061, 5657, 7391, 8000, 7391, 5657, 3061,
                                   0, -3061, -5657, -7391, -8000, -7391, -5657, -3061};
  for (int i = 0; i < 32; ++i) {
    // Samples are stored low byte first; the shift binds tighter than the or.
    const auto sample = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    EXPECT_EQ(sample, expected[i % 16]) << i;
  }
  source->stop();
  EXPECT_EQ(source->read(bytes, sizeof bytes), 0u);  // stopped: nothing more
}

// Source and error are separate expectations because "none" gives neither: having no microphone by
// choice is not a mistake.
struct FactoryCase {
  const char* spec;
  bool source;
  bool error;
};

void ExpectFactory(const FactoryCase& c) {
  SCOPED_TRACE(c.spec);
  std::string error;
  const WaveInSource* source = MakeMicrophone(c.spec, error);
  EXPECT_EQ(source != nullptr, c.source);
  EXPECT_EQ(!error.empty(), c.error) << error;
  // The reason has to fit on one line, even when it comes from a pipeline that failed.
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

TEST(MicrophoneFactoryTest, ChoosesTheSourceOrSaysWhy) {
  const FactoryCase cases[] = {
      {"none", false, false}, {"synthetic", true, false}, {"gst:", false, true},
      {"speaker", false, true}, {"", false, true},
  };
  for (const FactoryCase& c : cases) ExpectFactory(c);
  std::string error;
  // The same pointer is expected, not just an equal source.
  EXPECT_EQ(MakeMicrophone("synthetic", error), SyntheticMicrophone());
}

TEST(MicrophoneFactoryTest, GstreamerPipelinesAreTriedWhenChosen) {
  const FactoryCase cases[] = {
      {"gst:audiotestsrc", true, false},
      {"gst:nosuchelement", false, true},
      {"gst:audiotestsrc ! ! x", false, true},
      {"gst:videotestsrc", false, true},  // no sound to convert
  };
  for (const FactoryCase& c : cases) ExpectFactory(c);
  // auto on this machine: its real microphone, or none; never the tone of our own, and never a
  // reason to stop.
  std::string error;
  // Holds for a null result as well as for a real microphone, so the test passes on machines with
  // and without one.
  EXPECT_NE(MakeMicrophone("auto", error), SyntheticMicrophone());
  EXPECT_EQ(error, "");
}

TEST(MicrophoneFactoryTest, GstreamerSourceDelivers8kHzMono) {
  std::string error;
  const WaveInSource* source = MakeMicrophone("gst:audiotestsrc wave=square freq=1000", error);
  ASSERT_NE(source, nullptr) << error;
  std::uint8_t bytes[320];  // 20 ms
  ASSERT_TRUE(source->start());
  std::size_t got = 0;
  // A read may give fewer bytes than asked for, so the pieces are collected until 20 ms are there.
  // A read of 0 fails the test instead of looping forever.
  while (got < sizeof bytes) {
    const std::size_t n = source->read(bytes + got, sizeof bytes - got);
    ASSERT_GT(n, 0u);
    got += n;
  }
  source->stop();
  // A square wave of 1 kHz at 8 kHz: runs of 4 equal samples, alternately high and low.
  int changes = 0;
  for (int i = 1; i < 160; ++i) {
    const auto a = static_cast<std::int16_t>(bytes[2 * i - 2] | bytes[2 * i - 1] << 8);
    const auto b = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if ((a > 0) != (b > 0)) ++changes;
  }
  // 160 samples in runs of 4 make 40 runs, so 39 or 40 sign changes depending on where the first
  // run begins. The tolerance allows for a few samples disturbed by conversion.
  EXPECT_NEAR(changes, 40, 4);
  EXPECT_EQ(source->read(bytes, sizeof bytes), 0u);
}

// --mic auto: a real microphone or none, never sound that nobody recorded; the synthetic tone only
// when asked for by name. A microphone that cannot open says so on one line.
namespace fs = std::filesystem;

std::mutex LinesMutex;
std::vector<std::string> Lines;  // standard error lines, "E: ...", and standard output, "O: ..."
void KeepLine(const std::string& line, bool error) {
  std::lock_guard lock(LinesMutex);
  Lines.push_back((error ? "E: " : "O: ") + line);
}
// Takes the lines and leaves the list empty, so each check sees only what was said since the last
// one.
std::vector<std::string> TakeLines() {
  std::lock_guard lock(LinesMutex);
  return std::exchange(Lines, {});
}

// The machine the probe describes.
struct Machine {
  bool present;
  const char* presentReason;
  bool opens;
  const char* openReason;
};
// The probe is made of plain functions with no argument for state, so they read the machine from
// here. It must be set before MakeMicrophone is called.
Machine Current;
bool Present(std::string& reason) {
  reason = Current.presentReason;
  return Current.present;
}
const WaveInSource* Open(std::string& reason) {
  reason = Current.openReason;
  return Current.opens ? TestWaveInSource() : nullptr;
}
constexpr MicrophoneProbe FakeProbe{Present, Open};

class Microphone : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeLines();
    SetHostLineSink(KeepLine);
  }
  void TearDown() override {
    SetHostLineSink(nullptr);
    SetMicrophoneProbe(nullptr);
    SetWaveInSource(nullptr);
  }
};

TEST_F(Microphone, AutoTakesARealMicrophoneOrNoneAndSaysWhenThereIsNone) {
  struct Case {
    Machine machine;
    bool found;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{true, "", true, ""}, true, {}},
      {{false, "", false, ""}, false, {"E: no microphone found: movies have no sound"}},
      {{false, "GStreamer cannot start: no plugins", false, ""},
       false,
       {"E: no microphone found (GStreamer cannot start: no plugins): movies have no sound"}},
      {{true, "", false, "device busy"}, false, {"E: the microphone cannot open: device busy; movies have no sound"}},
  };
  SetMicrophoneProbe(&FakeProbe);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.machine.present << c.machine.presentReason << c.machine.opens);
    Current = c.machine;
    // Filled beforehand to show that MakeMicrophone clears an old reason and doesn't merely leave
    // the string alone.
    std::string error = "left from before";
    const WaveInSource* source = MakeMicrophone("auto", error);
    EXPECT_EQ(source, c.found ? TestWaveInSource() : nullptr);
    EXPECT_EQ(error, "") << "no microphone is no reason to stop";
    EXPECT_EQ(TakeLines(), c.lines);
  }
  // The tone of our own comes only by name.
  std::string error;
  const WaveInSource* synthetic = MakeMicrophone("synthetic", error);
  ASSERT_NE(synthetic, nullptr);
  EXPECT_STREQ(synthetic->name, "synthetic");
  EXPECT_EQ(TakeLines(), std::vector<std::string>{});
}

// A source that worked when the program started and cannot open when a movie starts (here a
// sound file that went away): the movie goes on without sound, and one line says why.
TEST_F(Microphone, ASourceThatCannotOpenWhenAMovieStartsSaysSoOnOneLine) {
  // The process id keeps test programs running at the same time from using one another's file.
  const fs::path wave = fs::temp_directory_path() / ("lumeko-mic-" + std::to_string(::getpid()) + ".wav");
  {
    // Half a second of silence: RIFF/WAVE, PCM, 1 channel, 8000 Hz, 16 bits.
    constexpr std::uint32_t Bytes = 8000;
    // Writes the low byte first, as WAVE files need, whatever the byte order of the machine.
    auto put32 = [](std::ofstream& out, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    auto put16 = [](std::ofstream& out, std::uint16_t v) {
      out.put(static_cast<char>(v));
      out.put(static_cast<char>(v >> 8));
    };
    std::ofstream out(wave, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, and with the sound 8036.
    put32(out, 36 + Bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, 8000);
    put32(out, 16000);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, Bytes);
    out << std::string(Bytes, '\0');
  }
  std::string error;
  // The file must be complete by now, because a pipeline is tried as soon as it is chosen; the
  // stream above was closed at the end of its block.
  const WaveInSource* source = MakeMicrophone("gst:filesrc location=" + wave.string() + " ! wavparse", error);
  ASSERT_NE(source, nullptr) << error;
  SetWaveInSource(source);
  AudioCapture audio{};
  audio::makeBuffers(audio, 4, 250);
  ASSERT_TRUE(audio::openDevice(audio));
  audio::closeDevice(audio);
  EXPECT_EQ(TakeLines(), std::vector<std::string>{});

  // The source stays installed while its file goes, so the failure can only appear at the next
  // open.
  fs::remove(wave);
  EXPECT_FALSE(audio::openDevice(audio));
  const std::vector<std::string> lines = TakeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("E: the microphone cannot open: ", 0), 0u) << lines[0];
  // The line must carry the reason, here the path that could not be opened, and not just the fact.
  EXPECT_NE(lines[0].find(wave.string()), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("; the movie has no sound")) << lines[0];
  audio::releaseBuffers(audio);
}

std::vector<std::string> LostLines;
void CatchLostLine(const std::string& line, bool error) {
  if (error) LostLines.push_back(line);
}

LRESULT QuietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// A microphone unplugged during a movie must reach the program (it pauses the movie) and the
// user, once; the program's own stop is no loss.
TEST(MicrophoneFactoryTest, AGstreamerSourceThatEndsOnItsOwnIsToldOnce) {
  // Clears windows and messages of earlier tests, so that the notice counted below can only belong
  // to this window.
  ResetWindowSystem();
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = QuietProc;
  windowClass.lpszClassName = u"WAVEINTEST";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  HWND window = CreateWindowExW(0, u"WAVEINTEST", nullptr, WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  ShowWindow(window, 1);
  const struct {
    const char* spec;
    bool endsOnItsOwn;
  } cases[] = {{"gst:audiotestsrc num-buffers=2", true}, {"gst:audiotestsrc", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    std::string error;
    const WaveInSource* source = MakeMicrophone(c.spec, error);
    ASSERT_NE(source, nullptr) << error;
    LostLines.clear();
    SetHostLineSink(CatchLostLine);
    ASSERT_TRUE(source->start());
    std::uint8_t bytes[1600];
    std::size_t got = 0;
    // n starts at 1 only to enter the loop. Reading stops at the end of the stream or after 6400
    // bytes, 400 ms of sound, which tells the short stream from the endless one.
    for (std::size_t n = 1; n > 0 && got < 4 * sizeof bytes; got += n) n = source->read(bytes, sizeof bytes);
    // The order differs on purpose: the endless source is stopped before the read that must give
    // 0, while the ended one is read once more and then stopped, neither of which may report the
    // loss again.
    if (!c.endsOnItsOwn) source->stop();
    EXPECT_EQ(source->read(bytes, sizeof bytes), 0u);
    if (c.endsOnItsOwn) source->stop();
    SetHostLineSink(nullptr);
    EXPECT_EQ(got < 4 * sizeof bytes, c.endsOnItsOwn) << got;
    int told = 0;
    MSG message{};
    // The zero wait checks for a message first, so GetMessageW doesn't block once the queue is
    // empty.
    while (WaitMessageFor(0) && GetMessageW(&message, nullptr, 0, 0)) {
      told += message.hwnd == window && message.message == WM_DEVICECHANGE &&
              message.wParam == DBT_DEVICEREMOVECOMPLETE;
    }
    EXPECT_EQ(told, c.endsOnItsOwn ? 1 : 0);
    ASSERT_EQ(LostLines.size(), c.endsOnItsOwn ? 1u : 0u);
    if (c.endsOnItsOwn) {
      EXPECT_EQ(LostLines[0], "the microphone stopped: its stream ended (audiotestsrc num-buffers=2)");
    }
  }
  ResetWindowSystem();
}


}  // namespace
