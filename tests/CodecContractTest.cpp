// The contract of every lumeko-codec command, run as a real process: bad arguments or input give
// one line and exit 2, an OUT that cannot be written one line and exit 1, and neither leaves a
// file; "-" is standard input and standard output; memory follows the work.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "movie/AviWriter.h"
#include "tests/AviTestFixtures.h"
#include "tests/CodecProcess.h"
#include "tools/CodecContract.h"

namespace {

namespace fs = std::filesystem;
using namespace codectest;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer build with the __SANITIZE_ macros and Clang answers through
// __has_feature. The inner test stands on a line of its own because a preprocessor without
// __has_feature could not parse the call, even behind a defined() check.
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif
// Every run gets this much address space: an input that makes the tool allocate what the input
// does not hold fails instead of eating the machine. Sanitizers reserve far more for themselves.
constexpr rlim_t MemoryLimit = Sanitized ? 0 : rlim_t{256} << 20;

// Makes frames of two bytes a pixel whose content depends on nothing but the arguments, so two
// calls with the same numbers give equal bytes. The tests rely on this when they build the same
// frames once as raw UYVY and once as YUV4MPEG2.
std::string Uyvy(int frames, int width, int height, int seed) {
  // The cast comes first so that the whole product is worked out in size_t. One 64x16 frame is 1 *
  // 64 * 16 * 2 = 2048 bytes.
  std::string bytes(static_cast<std::size_t>(frames) * width * height * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The remainder keeps values within 0 to 250, and i / 640 * 13 shifts the pattern after each
    // 640 bytes, so successive stretches differ. With seed 1, byte 0 is 31, byte 1 is 38, and byte
    // 640 is (4480 + 13 + 31) % 251 = 6.
    bytes[i] = static_cast<char>((i * 7 + i / 640 * 13 + static_cast<std::size_t>(seed) * 31) % 251);
  }
  return bytes;
}

// The frames of a raw UYVY string as a YUV4MPEG2 4:2:2 stream; frame i gets frameHeaders[i % n].
std::string Y4m(const std::string& uyvy, int width, int height, const std::vector<std::string>& frameHeaders) {
  // The stream names its own size and chroma, which lets a command read it without --size.
  std::string out = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F25:1 Ip A1:1 C422\n";
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 2;
  // The frame count comes from the length of the raw string, which has to be whole frames. With
  // two frame headers and three frames, the headers used are 0, 1 and 0.
  for (std::size_t f = 0; f * frameBytes < uyvy.size(); ++f) {
    const std::string frame = uyvy.substr(f * frameBytes, frameBytes);
    out += frameHeaders[f % frameHeaders.size()] + "\n";
    // UYVY stores U, Y, V, Y for two pixels, while the stream wants whole planes: first all Y (odd
    // offsets), then U (offsets 0, 4, 8), then V (offsets 2, 6, 10). A 64x16 frame becomes 1024 +
    // 512 + 512 bytes, 2048 as before.
    for (std::size_t i = 1; i < frame.size(); i += 2) out += frame[i];
    for (std::size_t i = 0; i < frame.size(); i += 4) out += frame[i];
    for (std::size_t i = 2; i < frame.size(); i += 4) out += frame[i];
  }
  return out;
}

// Gives each test a fresh folder full of good and broken inputs and runs the tool with that folder
// as its working directory, so the command lines can use bare file names. Comparing Listing before
// and after a run shows what the run left behind.
class CodecContract : public ::testing::Test {
 protected:
  // The file sizes below are part of the expected messages: 2047, 2050, 153602 and 1500000 appear
  // word for word in the failure table, so a change here needs a change there.
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/lumeko-codec-contract-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Becomes the tool's TMPDIR in Call. It lies inside the test folder, so Listing also catches
    // temporary files left there.
    fs::create_directories(dir_ / "tmp");
    // Stands in the tables wherever IN, OUT or --audio names a folder instead of a file.
    fs::create_directories(dir_ / "folder");
    const std::string frame = Uyvy(1, 64, 16, 1);
    const std::string three = Uyvy(3, 64, 16, 2);
    const std::string header = "YUV4MPEG2 W64 H16 C422\n";
    // As many bytes as one 64x16 frame in 4:2:2 holds, so the broken streams below fail for the
    // one thing that is wrong in them and not for a missing payload.
    const std::string planar(2048, 'p');
    Write("frame.uyvy", frame);
    Write("three.uyvy", three);
    // Two bytes too many: 2050 is not a multiple of 2048. The next file misses by one byte the
    // other way, 2047.
    Write("plus2.uyvy", frame + "xy");
    Write("short.uyvy", frame.substr(1));
    Write("empty", "");
    Write("vga.uyvy", Uyvy(1, 320, 240, 3));
    Write("vga3.uyvy", Uyvy(3, 320, 240, 4));
    Write("vgaplus2.uyvy", Uyvy(1, 320, 240, 3) + "xy");
    // 640 * 240 * 2 = 307200 bytes is also exactly one 320x480 frame. Both preview rows that use
    // this file therefore hold a whole frame and can fail on the picture size alone.
    Write("wide.uyvy", Uyvy(1, 640, 240, 5));
    // The second frame header carries parameters, as the format allows.
    Write("three.y4m", Y4m(three, 64, 16, {"FRAME", "FRAME Ip XCOMMENT=x"}));
    // Same size and seed as vga3.uyvy, so the two files hold the same pictures and have to give
    // the same output.
    Write("vga3.y4m", Y4m(Uyvy(3, 320, 240, 4), 320, 240, {"FRAME"}));
    Write("c420.y4m", "YUV4MPEG2 W64 H16 F25:1 C420jpeg\nFRAME\n" + planar);
    // No chroma tag at all: the expected message shows that this is taken as 420jpeg and refused
    // like the file above.
    Write("nochroma.y4m", "YUV4MPEG2 W64 H16 F25:1\nFRAME\n" + planar);
    Write("oddwidth.y4m", "YUV4MPEG2 W63 H16 C422\nFRAME\n" + planar);
    Write("noheight.y4m", "YUV4MPEG2 W64 C422\nFRAME\n" + planar);
    // Ends without the newline that closes the header line, so the header counts as truncated
    // although its fields are complete.
    Write("cuthead.y4m", "YUV4MPEG2 W64 H16 C422");
    // One whole frame and then 3 of the 2048 bytes of the second, so the message has to name frame
    // 2.
    Write("cutframe.y4m", header + "FRAME\n" + planar + "FRAME\nxyz");
    // FRAMES begins with FRAME, so a reader that compared just the first five letters would accept
    // this second header.
    Write("badframe.y4m", header + "FRAME\n" + planar + "FRAMES\n" + planar);
    Write("noframe.y4m", header);
    // The header promises 65520 * 65528 * 2 = 8586789120 bytes and 100000 follow. A tool that
    // allocated the promised size before looking at the input would run into the address space
    // limit.
    Write("huge.y4m", "YUV4MPEG2 W65520 H65528 C422\nFRAME\n" + std::string(100000, 'h'));
    // Exactly the largest frame a stream may have, so it passes the size check and has to fail
    // later, when the data ends inside frame 1. Such a frame is 134217728 bytes, which still fits
    // into the 256 MiB of address space.
    Write("big8192.y4m", "YUV4MPEG2 W8192 H8192 C422\nFRAME\n" + std::string(100000, 'h'));
    Write("big.uyvy", std::string(1500000, 'b'));
    Write("sparse.uyvy", "");
    fs::resize_file(dir_ / "sparse.uyvy", std::uintmax_t{65520} * 65528 * 2);  // takes no room on the disk
    // Three bytes are one and a half 16-bit samples.
    Write("odd.pcm", "abc");
    Write("empty.pcm", "");
    std::string pcm;
    // 4000 samples of a sawtooth that rises from -16000 to 79 * 400 - 16000 = 15600 and starts
    // again after 80 samples, 8000 bytes in all.
    for (int i = 0; i < 4000; ++i) {
      const auto sample = static_cast<std::uint16_t>((i % 80) * 400 - 16000);
      // Low byte first, whatever the byte order of the machine: -16000 is 0xC180 as 16 bits and is
      // stored as 80 C1.
      pcm += static_cast<char>(sample & 0xFF);
      pcm += static_cast<char>(sample >> 8);
    }
    Write("sound.pcm", pcm);
    // Devices through links: a tool that removed what it failed to write would take the link only.
    fs::create_symlink("/dev/full", dir_ / "full");
    fs::create_symlink("/dev/null", dir_ / "null");
  }
  // remove_all takes symbolic links away without following them, so the links to /dev/full,
  // /dev/null and /dev/zero go and the devices stay.
  void TearDown() override { fs::remove_all(dir_); }

  // Replaces a file of that name. The stream is a temporary that is closed at the end of the
  // statement, so the bytes are in the file before a tool run that follows.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Gives an empty string for a file that does not exist. Tests that compare two results therefore
  // first check that one of them is not empty, or two missing files would count as equal.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Every name in the test folder and in the tool's temporary folder, with its type and, for a
  // file, its size and time of change: a file made, replaced or written shows. A file written and
  // put back as it was (timeless) shows without its time.
  std::set<std::string> Listing(const std::string& timeless = "") const {
    // A sorted set, because the order in which a folder is walked is not fixed and must not make
    // two listings differ.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      struct stat status {};
      // lstat describes a link itself. With stat, the entry for a link to a device would show the
      // device, and a link replaced by something else could go unnoticed.
      lstat(entry.path().c_str(), &status);
      // st_mode holds the type and the permissions together, so a changed permission shows as
      // well.
      std::vector<long long> facts = {status.st_mode};
      // Folders are listed without size and time, since a draft that is made and removed again
      // changes its folder's time though nothing is left.
      if (!S_ISDIR(status.st_mode)) facts.push_back(status.st_size);
      if (!S_ISDIR(status.st_mode) && entry.path() != dir_ / timeless) {
        facts.insert(facts.end(), {status.st_mtim.tv_sec, status.st_mtim.tv_nsec});
      }
      std::string line = fs::relative(entry.path(), dir_).string();
      for (long long fact : facts) line.append(1, ' ').append(std::to_string(fact));
      names.insert(line);
    }
    return names;
  }
  // Movies for repair: cut.avi with sound as a crash leaves it (the provisional header, whole
  // chunks, the head and a few bytes of one more), header.avi cut inside its header, noframe.avi
  // inside its first chunk, locked.avi a copy of cut.avi.
  void WriteMovies() const {
    // Builds the model with the tool itself, so the chunks in the cut movies are the ones its own
    // writer makes.
    const CodecResult made =
        RunCodec(Call("avi --size 64x16 --period 40 --times 1000,1120,1150 --audio sound.pcm three.uyvy whole.avi"));
    ASSERT_EQ(made.code, 0) << made.err;
    const std::vector<std::uint8_t> whole = avitest::ReadFile(dir_ / "whole.avi");
    fs::remove(dir_ / "whole.avi");
    // The size field at offset 340 counts the bytes that follow it, from offset 344 on, so the sum
    // is the offset at which the chunk list ends.
    const std::uint32_t moviEnd = avitest::Le32(whole, 340) + 344;
    std::uint32_t last = AviHeaderSize;
    // Steps from chunk to chunk: 8 bytes of head, then the data rounded up to an even length. Data
    // of 5 bytes takes (5 + 1) / 2 * 2 = 6, a step of 14. When the loop stops, last is the start
    // of the final chunk.
    for (std::uint32_t at = AviHeaderSize; at < moviEnd; at += 8 + (avitest::Le32(whole, at + 4) + 1) / 2 * 2) last = at;
    // These values have to match the avi command above: 64x16 pictures, a period of 40 ms written
    // as 40000 microseconds, and 16-bit mono PCM at 8000 samples a second.
    AviHeaderInfo info{};
    info.width = 64;
    info.height = 16;
    info.microsecondsPerFrame = info.streamScale = 40000;
    // Copies four characters without a terminating zero: the handler is a four-character code and
    // not a C string.
    std::memcpy(info.videoHandler, "mjpg", 4);
    info.audioStream = true;
    info.audioFormatTag = info.audioChannels = 1;
    info.audioBitsPerSample = 16;
    info.audioSamplesPerSecond = 8000;
    // Asks for the provisional header, the state a recording is in until it is finished.
    info.unfinished = true;
    std::uint8_t header[AviHeaderSize];
    avi::buildAviHeader(info, header);
    // Joins the provisional header to the real chunks and stops 12 bytes into the last one: its
    // 8-byte head and 4 bytes of data. The final chunk is thus cut and the index that followed it
    // is gone.
    const std::string cut = std::string(reinterpret_cast<const char*>(header), AviHeaderSize) +
                            std::string(whole.begin() + AviHeaderSize, whole.begin() + last + 12);
    Write("cut.avi", cut);
    Write("locked.avi", cut);
    Write("header.avi", cut.substr(0, 200));
    // The complete header, then the head and 4 data bytes of the first chunk, so the file is
    // recognised as a movie but has no frame to keep.
    Write("noframe.avi", cut.substr(0, AviHeaderSize + 12));
    // A name that is no device path: taken as one, it would name a/b.avi.
    Write("a\\b.avi", cut);
    fs::create_directory(dir_ / "a");
    // A real movie, so that a tool which read the backslash as a separator would find something to
    // repair and exit 0 instead of giving the expected error.
    Write("a/b.avi", cut);
  }
  // Prepares a run without starting it. Tests change the returned call, for example its input or
  // its file size limit, and then hand it to RunCodec or StartCodec.
  CodecCall Call(const std::string& args) const {
    CodecCall call;
    call.args = Words(args);
    call.cwd = dir_.string();
    call.addressSpace = MemoryLimit;
    // Sends the tool's temporary files into the test folder, where Listing sees them.
    call.env = {"TMPDIR=" + (dir_ / "tmp").string()};
    return call;
  }

  fs::path dir_;
};

// One row of the failure table. The fields with defaults come last, so that most rows need just
// the command line, the exit code and the words.
struct Case {
  const char* args;
  int code;
  // Looked up as a part of the line, so a row may give the beginning of a long message. The prefix
  // with the command is checked separately.
  const char* words;               // what the line says after "lumeko-codec COMMAND: "
  // The name of a file in the test folder, whose bytes are read and piped in. Without it the run
  // keeps the standard input that CodecCall gives by default, which the row for missing sound
  // relies on being empty.
  const char* pipe = nullptr;      // a file fed to standard input through a pipe
  rlim_t fileSize = 0;             // a limit on the size of the files the tool writes
  Stdout stdoutMode = Stdout::Pipe;
  const char* rewritten = nullptr;  // a file the tool wrote and had to put back: its bytes are as they were
};

TEST_F(CodecContract, EveryFailureIsOneLineOfItsReasonAnExitCodeAndNoFile) {
  WriteMovies();
  // In place, the repaired movie would pass a file size limit that the cut one is within.
  ASSERT_EQ(RunCodec(Call("repair cut.avi repaired.avi")).code, 0);
  // Both sizes are taken now because repaired.avi is removed next and must not be in the listing
  // the rows are compared with.
  const rlim_t cutSize = fs::file_size(dir_ / "cut.avi"), repairedSize = fs::file_size(dir_ / "repaired.avi");
  fs::remove(dir_ / "repaired.avi");
  // Without room between the two sizes no limit could let the cut movie exist and still stop the
  // repair halfway.
  ASSERT_LT(cutSize, repairedSize);
  // The middle of the two: with sizes of 1000 and 1100 the limit would be 1050, above the file as
  // it is and below the file as repair would make it.
  const rlim_t betweenSizes = (cutSize + repairedSize) / 2;
  // A movie being written: its writer holds the lock.
  const int locked = open((dir_ / "locked.avi").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(locked, LOCK_EX | LOCK_NB), 0);
  // An endless input that is no movie: its first bytes say so (with a file size limit, a tool that
  // copied on would fail fast).
  fs::create_symlink("/dev/zero", dir_ / "zero");
  // The rows share one folder and run in this order, so each has to leave the folder as it found
  // it. Rows with several mistakes also fix which one is reported: an unknown option or a wrong
  // number of names comes before clashing --times and --fps.
  const Case cases[] = {
      // Arguments.
      {"", 2, "needs a command: jpeg, bmp, preview, avi, repair (try --help)"},
      {"frobnicate a b", 2, "unknown command 'frobnicate'"},
      {"jpeg frame.uyvy out", 2, "frame.uyvy is raw frames: --size WxH is needed"},
      {"jpeg --size 64 frame.uyvy out", 2, "bad --size '64' (WxH, each from 1 to 65535)"},
      {"jpeg --size 0x16 frame.uyvy out", 2, "bad --size '0x16'"},
      {"jpeg --size 65536x16 frame.uyvy out", 2, "bad --size '65536x16'"},
      {"jpeg --size 64x16 --quality 7 frame.uyvy out", 2, "bad --quality '7' (0 to 6)"},
      {"jpeg --size 64x16 --quality -1 frame.uyvy out", 2, "bad --quality '-1'"},
      {"jpeg --size 64x16 --quality high frame.uyvy out", 2, "bad --quality 'high'"},
      {"jpeg --size 64x16 --decimate 3x1 frame.uyvy out", 2, "bad --decimate '3x1' (1x1, 2x1, 1x2 or 2x2)"},
      {"jpeg --size 64x16 --decimate 2 frame.uyvy out", 2, "bad --decimate '2'"},
      {"jpeg --size 40x16 frame.uyvy out", 2,
       "the picture 40x16 (the frame size divided by --decimate) is not a whole number of 16x8 blocks"},
      {"jpeg --size 64x12 frame.uyvy out", 2, "the picture 64x12 "},
      {"jpeg --size 64x8 --decimate 1x2 frame.uyvy out", 2, "the picture 64x4 "},
      {"jpeg --size 48x8 --decimate 2x1 frame.uyvy out", 2, "the picture 24x8 "},
      {"jpeg --size 64x15 --decimate 1x2 frame.uyvy out", 2, "the frame size 64x15 is not a multiple of --decimate 1x2"},
      {"jpeg --size 64x16 --size 64x16 frame.uyvy out", 2, "--size is given twice"},
      {"jpeg --size 64x16 --bogus frame.uyvy out", 2, "unknown option --bogus"},
      {"jpeg frame.uyvy out --size", 2, "--size needs a value"},
      {"jpeg --size=64x16 --quality= frame.uyvy out", 2, "bad --quality '' (0 to 6)"},
      {"jpeg --size=64x16 --quality=7 frame.uyvy out", 2, "bad --quality '7' (0 to 6)"},
      {"jpeg --size=64 frame.uyvy out", 2, "bad --size '64' (WxH, each from 1 to 65535)"},
      {"jpeg --size 64x16 --=x frame.uyvy out", 2, "unknown option --=x"},
      {"jpeg --size=64x16 --size=64x16 frame.uyvy out", 2, "--size is given twice"},
      {"jpeg --size 64x16 --quiet=yes frame.uyvy out", 2, "--quiet takes no value"},
      {"jpeg --size 64x16 -- --quality out", 2, "cannot read --quality: No such file or directory"},
      {"jpeg -- --size 64x16 frame.uyvy out", 2, "expects IN and OUT, not 4 file names"},
      {"bmp --size=64x16 --quality=2 frame.uyvy out", 2, "unknown option --quality=2"},
      {"repair --period= cut.avi out", 2, "--period needs milliseconds from 1 to 100000"},
      {"jpeg --size 64x16 frame.uyvy", 2, "expects IN and OUT, not 1 file names"},
      {"jpeg --size 64x16 frame.uyvy out extra", 2, "expects IN and OUT, not 3 file names"},
      {"jpeg --size 64x16 <empty> out", 2, "IN is an empty name"},
      {"jpeg --size 64x16 frame.uyvy <empty>", 2, "OUT is an empty name"},
      {"bmp --size 64x16 --quality 2 frame.uyvy out", 2, "unknown option --quality"},
      {"avi --size 64x16 --period 40 --fps 25 --bogus frame.uyvy out", 2, "unknown option --bogus"},
      {"avi --size 64x16 --period 40 --fps 25 frame.uyvy", 2, "expects IN and OUT, not 1 file names"},
      {"avi --size 64x16 --decimate 3x1 --period 40 --fps 25 frame.uyvy out", 2, "bad --decimate '3x1'"},
      {"avi --size 64x16 --quality 7 --period 40 --fps 25 frame.uyvy out", 2, "bad --quality '7'"},
      {"bmp --size 62x16 frame.uyvy out", 2, "frame.uyvy holds 2048 bytes, not a whole number of 62x16 frames"},
      {"bmp --size 63x16 frame.uyvy out", 2, "the frame width must be even, not 63"},
      {"preview --size 100x100 frame.uyvy out", 2, "the preview does not handle 100x100 frames"},
      {"preview --size 640x240 wide.uyvy out", 2, "the preview does not handle 640x240 frames"},
      {"preview --size 320x480 wide.uyvy out.ppm", 2, "the preview does not handle 320x480 frames"},
      {"preview three.y4m out", 2, "the preview does not handle 64x16 frames"},
      {"avi --size 64x16 --fps 25 frame.uyvy out", 2, "needs --period MS"},
      {"avi --size 64x16 --period 40 frame.uyvy out", 2, "needs either --times or --fps"},
      {"avi --size 64x16 --period 40 --fps 25 --times 1000 frame.uyvy out", 2, "needs either --times or --fps"},
      {"avi --size 64x16 --period 0 --fps 25 frame.uyvy out", 2, "--period needs milliseconds from 1 to 100000"},
      {"avi --size 64x16 --period 40 --times 1000,900,1100 three.uyvy out", 2, "--times needs non-decreasing"},
      {"avi --size 64x16 --period 40 --times 1000,x three.uyvy out", 2, "--times needs non-decreasing"},
      {"avi --size 64x16 --period 40 --fps 0 frame.uyvy out", 2, "--fps needs 1 to 1000"},
      {"avi --size 24x16 --period 40 --fps 25 frame.uyvy out", 2, "the picture 24x16 "},
      {"avi --size 64x16 --period 40 --fps 25 --audio - - out", 2, "IN and --audio cannot both be standard input",
       "frame.uyvy"},
      {"avi --size 64x16 --period 40 --fps 25 --audio <empty> frame.uyvy out", 2, "--audio is an empty name"},
      {"repair", 2, "expects IN and optionally OUT, not 0 file names"},
      {"repair cut.avi out extra", 2, "expects IN and optionally OUT, not 3 file names"},
      {"repair --fast cut.avi out", 2, "unknown option --fast"},
      {"repair --period 0 cut.avi out", 2, "--period needs milliseconds from 1 to 100000"},
      {"repair --period 40ms cut.avi", 2, "--period needs milliseconds from 1 to 100000"},
      {"repair cut.avi out --period", 2, "--period needs a value"},
      {"repair <empty>", 2, "IN is an empty name"},
      // Input.
      {"jpeg --size 64x16 none.uyvy out", 2, "cannot read none.uyvy: No such file or directory"},
      {"jpeg --size 64x16 folder out", 2, "cannot read folder: it is a folder"},
      {"jpeg --size 64x16 empty out", 2, "empty holds no frame"},
      {"jpeg --size 64x16 short.uyvy out", 2, "short.uyvy holds 2047 bytes, not a whole number of 64x16 frames of 2048 bytes"},
      {"jpeg --size 64x16 plus2.uyvy out", 2, "plus2.uyvy holds 2050 bytes, not a whole number of 64x16 frames"},
      {"bmp --size 64x16 plus2.uyvy out", 2, "plus2.uyvy holds 2050 bytes, not a whole number of 64x16 frames"},
      {"bmp --size 64x16 short.uyvy out", 2, "short.uyvy holds 2047 bytes, not a whole number of 64x16 frames"},
      {"bmp --size 64x16 none.uyvy out", 2, "cannot read none.uyvy: No such file or directory"},
      {"avi --size 64x16 --period 40 --fps 25 none.uyvy out", 2, "cannot read none.uyvy: No such file or directory"},
      {"avi --size 64x16 --period 40 --fps 25 empty out", 2, "empty holds no frame"},
      {"preview --size 320x240 vgaplus2.uyvy out", 2, "vgaplus2.uyvy holds 153602 bytes, not a whole number"},
      {"avi --size 64x16 --period 40 --fps 25 plus2.uyvy out", 2, "plus2.uyvy holds 2050 bytes, not a whole number"},
      {"jpeg --size 64x16 - out", 2, "standard input holds 2050 bytes, not a whole number of 64x16 frames", "plus2.uyvy"},
      {"avi --size 64x16 --period 40 --fps 25 - out", 2, "standard input holds 2050 bytes, not a whole number",
       "plus2.uyvy"},
      {"bmp --size 64x16 - out", 2, "standard input holds no frame", "empty"},
      {"jpeg c420.y4m out", 2, "c420.y4m: YUV4MPEG2 chroma 420jpeg is not 4:2:2 (C422)"},
      {"avi --period 40 --fps 25 nochroma.y4m out", 2, "nochroma.y4m: YUV4MPEG2 chroma 420jpeg is not 4:2:2"},
      {"bmp oddwidth.y4m out", 2, "oddwidth.y4m: YUV4MPEG2 width 63 is not even"},
      {"jpeg noheight.y4m out", 2, "noheight.y4m: YUV4MPEG2 header without width or height"},
      {"jpeg cuthead.y4m out", 2, "cuthead.y4m: truncated YUV4MPEG2 header"},
      {"jpeg --size 32x16 three.y4m out", 2, "three.y4m is 64x16 (its YUV4MPEG2 header) but --size gives 32x16"},
      {"jpeg cutframe.y4m out", 2, "cutframe.y4m ends inside frame 2 (64x16, 2048 bytes)"},
      {"avi --period 40 --fps 25 cutframe.y4m out", 2, "cutframe.y4m ends inside frame 2 (64x16, 2048 bytes)"},
      {"avi --period 40 --fps 25 - out", 2, "standard input ends inside frame 2 (64x16", "cutframe.y4m"},
      {"bmp badframe.y4m out", 2, "badframe.y4m: frame 2 has a bad YUV4MPEG2 frame header"},
      {"jpeg noframe.y4m out", 2, "noframe.y4m holds no frame"},
      {"bmp --size 8194x2 - out", 2,
       "standard input is not a regular file, and frames from a stream must be at most 8192x8192, not 8194x2",
       "frame.uyvy"},
      {"avi --size 64x16 --period 40 --times 1000 three.uyvy out", 2, "three.uyvy has 3 frames but --times gives 1"},
      {"avi --size 64x16 --period 40 --times 1,2,3,4 three.uyvy out", 2, "three.uyvy has 3 frames but --times gives 4"},
      {"avi --period 40 --times 1000,1120 three.y4m out", 2, "three.y4m has 3 frames but --times gives 2"},
      {"avi --period 40 --times 1000,1120,1150,1170 three.y4m out", 2, "three.y4m has 3 frames but --times gives 4"},
      {"avi --size 64x16 --period 40 --times 1000,1120 - out", 2, "standard input has 3 frames but --times gives 2",
       "three.uyvy"},
      {"avi --size 64x16 --period 40 --fps 25 --audio folder frame.uyvy out", 2, "cannot read folder: it is a folder"},
      {"avi --size 64x16 --period 40 --fps 25 --audio odd.pcm frame.uyvy out", 2,
       "odd.pcm does not hold whole 16-bit samples"},
      {"avi --size 64x16 --period 40 --fps 25 --audio empty.pcm frame.uyvy out", 2, "empty.pcm holds no sound"},
      {"avi --size 64x16 --period 40 --fps 25 --audio nosuch.pcm frame.uyvy out", 2,
       "cannot read nosuch.pcm: No such file or directory"},
      {"avi --size 64x16 --period 40 --fps 25 --audio - frame.uyvy out", 2, "standard input holds no sound"},
      {"avi --size 64x16 --period 40 --fps 25 --audio - frame.uyvy out", 2,
       "standard input does not hold whole 16-bit samples", "odd.pcm"},
      {"repair none.avi", 2, "cannot read none.avi: No such file or directory"},
      {"repair none.avi out", 2, "cannot read none.avi: No such file or directory"},
      {"repair folder out", 2, "cannot read folder: it is a folder"},
      {"repair null", 2, "cannot repair null in place: it is not a regular file (give OUT)"},
      {"repair frame.uyvy", 2, "frame.uyvy: not a movie this program writes"},
      {"repair frame.uyvy out", 2, "frame.uyvy: not a movie this program writes"},
      {"repair -", 2, "standard input: not a movie this program writes", "frame.uyvy"},
      {"repair - out", 2, "standard input: not a movie this program writes", "frame.uyvy"},
      {"repair header.avi", 2, "header.avi: cut off inside its header"},
      {"repair header.avi out", 2, "header.avi: cut off inside its header"},
      {"repair - -", 2, "standard input: cut off inside its header", "header.avi"},
      {"repair noframe.avi", 2, "noframe.avi: holds no whole frame"},
      {"repair - out", 2, "standard input: holds no whole frame", "noframe.avi"},
      {"repair locked.avi", 2, "locked.avi is locked: being written by another program"},
      {"repair locked.avi out", 2, "locked.avi is locked: being written by another program"},
      {"repair zero out", 2, "zero: not a movie this program writes", nullptr, 1 << 20},
      {"repair a\\b.avi", 2, "cannot read a\\b.avi: a file of that name cannot be repaired"},
      // Memory: sizes the input does not hold are refused before anything that size is allocated.
      {"jpeg --size 65520x65528 big.uyvy out", 2, "big.uyvy holds 1500000 bytes, not a whole number of 65520x65528 frames"},
      {"jpeg --size 65520x65528 - out", 2, "frames from a stream must be at most 8192x8192, not 65520x65528", "big.uyvy"},
      {"avi --period 40 --fps 25 huge.y4m out", 2, "huge.y4m ends inside frame 1 (65520x65528, 8586789120 bytes)"},
      {"avi --period 40 --fps 25 - out", 2, "frames from a stream must be at most 8192x8192, not 65520x65528", "huge.y4m"},
      {"avi --period 40 --fps 25 - out", 2, "standard input ends inside frame 1 (8192x8192", "big8192.y4m"},
      {"bmp --size 65520x65528 sparse.uyvy out", 2, "a 65520x65528 picture does not fit a BMP file (4 GB at most)"},
      // Output.
      {"jpeg --size 64x16 frame.uyvy no/such/out", 1, "cannot write no/such/out: No such file or directory"},
      {"bmp --size 64x16 frame.uyvy no/such/out", 1, "cannot write no/such/out: No such file or directory"},
      {"preview --size 320x240 vga.uyvy no/such/out", 1, "cannot write no/such/out: No such file or directory"},
      {"avi --size 64x16 --period 40 --fps 25 frame.uyvy no/such/out", 1, "cannot write no/such/out: No such file"},
      {"jpeg --size 64x16 frame.uyvy folder", 1, "cannot write folder: it is a folder"},
      {"avi --size 64x16 --period 40 --fps 25 frame.uyvy frame.uyvy/out", 1, "cannot write frame.uyvy/out: Not a directory"},
      {"jpeg --size 64x16 frame.uyvy full", 1, "cannot write full: No space left on device"},
      {"avi --size 64x16 --period 40 --fps 25 frame.uyvy full", 1, "cannot write full: No space left on device"},
      {"jpeg --size 64x16 frame.uyvy out", 1, "cannot write out: File too large", nullptr, 600},
      {"bmp --size 64x16 frame.uyvy out", 1, "cannot write out: File too large", nullptr, 600},
      {"preview --size 320x240 vga.uyvy out", 1, "cannot write out: File too large", nullptr, 600},
      {"avi --size 64x16 --period 40 --fps 25 three.uyvy out", 1, "cannot write out: File too large", nullptr, 600},
      {"avi --size 64x16 --period 40 --fps 25 --audio sound.pcm three.uyvy out", 1, "cannot write out: File too large",
       nullptr, 600},
      {"jpeg --size 64x16 frame.uyvy -", 1, "cannot write standard output: Broken pipe", nullptr, 0, Stdout::ReaderGone},
      {"bmp --size 64x16 frame.uyvy -", 1, "cannot write standard output: Broken pipe", nullptr, 0, Stdout::ReaderGone},
      {"preview --size 320x240 vga.uyvy -", 1, "cannot write standard output: Broken pipe", nullptr, 0, Stdout::ReaderGone},
      {"avi --size 64x16 --period 40 --fps 25 three.uyvy -", 1, "cannot write standard output: Broken pipe", nullptr, 0,
       Stdout::ReaderGone},
      {"jpeg --size 64x16 frame.uyvy -", 1, "cannot write standard output: Bad file descriptor", nullptr, 0,
       Stdout::Closed},
      {"repair cut.avi no/such/out", 1, "cannot write no/such/out: No such file or directory"},
      {"repair - no/such/out", 1, "cannot write no/such/out: No such file or directory", "cut.avi"},
      {"repair cut.avi folder", 1, "cannot write folder: it is a folder"},
      {"repair cut.avi full", 1, "cannot write full: No space left on device"},
      {"repair - full", 1, "cannot write full: No space left on device", "cut.avi"},
      {"repair cut.avi out", 1, "cannot write out: File too large", nullptr, 600},
      {"repair - out", 1, "cannot write out: File too large", "cut.avi", 600},
      {"repair cut.avi", 1, "cannot write cut.avi: File too large; it is as it was", nullptr, betweenSizes,
       Stdout::Pipe, "cut.avi"},
      {"repair cut.avi -", 1, "cannot write standard output: Broken pipe", nullptr, 0, Stdout::ReaderGone},
      {"repair -", 1, "cannot write standard output: Broken pipe", "cut.avi", 0, Stdout::ReaderGone},
  };
  // Taken after the movies, the lock and the links are in place, so that a difference can come
  // from a run alone.
  std::set<std::string> before = Listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string timeless = c.rewritten ? c.rewritten : "";
    // Read before the run, since the file is to be compared with its own earlier bytes.
    const std::string kept = c.rewritten ? Read(c.rewritten) : "";
    // A file that was written and put back has a new time, so for such a row both listings leave
    // that one time out while its size and mode still count.
    const std::set<std::string> expected = c.rewritten ? Listing(timeless) : before;
    CodecCall call = Call(c.args);
    // Lives until the end of this pass because the call keeps a pointer to it while the tool runs.
    const std::string input = c.pipe ? Read(c.pipe) : "";
    if (c.pipe) call.stdinBytes = &input;
    call.fileSize = c.fileSize;
    call.stdoutMode = c.stdoutMode;
    const CodecResult result = RunCodec(call);
    EXPECT_EQ(result.code, c.code) << result.err;
    // Without a command, or with an unknown one, the line starts with "lumeko-codec: ", otherwise
    // with "lumeko-codec jpeg: " and the like. The test for no arguments comes first because
    // args[0] does not exist then.
    const std::string command = call.args.empty() || std::string(c.args).rfind("frobnicate", 0) == 0
                                    ? ""
                                    : " " + call.args[0];
    // Exactly one newline: neither a silent failure nor a second line of explanation passes.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind("lumeko-codec" + command + ": ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.words), std::string::npos) << result.err;
    // A failed run must not put anything on standard output, including the rows where OUT is "-".
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Listing(timeless), expected);
    if (c.rewritten) {
      EXPECT_TRUE(Read(c.rewritten) == kept);
      // The file put back now carries a new time. The rows after it compare with a fresh listing,
      // or they would all fail for this row's change.
      before = Listing();
    }
  }
  // Releases the lock, which had to be held for both rows that use locked.avi.
  close(locked);
}

// Each command gives the same bytes from raw frames, from a YUV4MPEG2 stream that gives the size
// itself (frame headers with parameters included), and through real pipes as "-" IN and OUT;
// repair the same from a file and from a pipe (which it copies, as it reads the movie twice).
TEST_F(CodecContract, DashIsStandardInputAndOutputThroughRealPipes) {
  // Needed for sound.pcm's companion cut.avi, which the repair runs in the second half read.
  WriteMovies();
  // raw and y4m name two files with the same pictures, and size is what the raw one needs as
  // --size.
  struct Row {
    const char* head;  // the command and its options
    const char* raw;
    const char* y4m;
    const char* size;
  };
  const Row rows[] = {
      {"jpeg --decimate 2x1 --quality 4", "three.uyvy", "three.y4m", "64x16"},
      {"bmp", "three.uyvy", "three.y4m", "64x16"},
      {"preview", "vga3.uyvy", "vga3.y4m", "320x240"},
      {"avi --period 40 --times 1000,1120,1150 --audio sound.pcm", "three.uyvy", "three.y4m", "64x16"},
      {"avi --period 100 --fps 10", "vga3.uyvy", "vga3.y4m", "320x240"},
  };
  const std::set<std::string> before = Listing();
  for (const Row& row : rows) {
    const std::string head = std::string(row.head) + " ";
    SCOPED_TRACE(head);
    // The run from raw file to file is the yardstick for the three other ways below.
    const CodecResult made = RunCodec(Call(head + "--size " + row.size + " " + row.raw + " reference"));
    ASSERT_EQ(made.code, 0) << made.err;
    const std::string reference = Read("reference");
    // Read gives an empty string for a missing file, so this keeps the comparisons below from
    // passing on nothing.
    ASSERT_FALSE(reference.empty());
    // No --size here: the size has to come from the stream's header.
    EXPECT_EQ(RunCodec(Call(head + row.y4m + " fromy4m")).code, 0);
    EXPECT_EQ(Read("fromy4m"), reference);

    const std::string raw = Read(row.raw), y4m = Read(row.y4m);
    // Two runs through pipes, the raw frames with --size and the stream without. The inputs are
    // named strings because the calls hold pointers to them.
    for (const auto& [args, input] : {std::pair{head + "--size " + row.size + " - -", &raw}, {head + "- -", &y4m}}) {
      CodecCall call = Call(args);
      call.stdinBytes = input;
      const CodecResult piped = RunCodec(call);
      EXPECT_EQ(piped.code, 0) << piped.err;
      EXPECT_EQ(piped.err, "");
      // Compared inside EXPECT_TRUE, with the sizes as the message, so that a failure does not
      // print whole binary files.
      EXPECT_TRUE(piped.out == reference) << args << ": " << piped.out.size() << " bytes, not " << reference.size();
    }
    // Removed before the next row, which must not read an old result, and before the listing is
    // compared.
    fs::remove(dir_ / "reference");
    fs::remove(dir_ / "fromy4m");
    EXPECT_EQ(Listing(), before);  // nothing left in the temporary folder either
  }

  // The repair from file to file is the yardstick here, with --quiet because its message is not
  // under test.
  ASSERT_EQ(RunCodec(Call("repair --quiet cut.avi reference")).code, 0);
  const std::string reference = Read("reference"), cut = Read("cut.avi");
  // If repair changed nothing, a tool that merely copied its input would pass the checks below.
  ASSERT_NE(reference, cut);
  // The line that says what was done goes where the movie does not.
  const std::string said = "lumeko-codec repair: repaired standard input into ";
  // line is what follows the common beginning of the message, and null where --quiet has to keep
  // the run silent.
  const struct {
    const char* args;
    bool toStandardOutput;
    const char* line;
  } repairs[] = {
      {"repair - -", true, "standard output (it was cut off while it was recorded)"},
      {"repair -", true, "standard output (it was cut off while it was recorded)"},
      {"repair - piped.avi", false, "piped.avi (it was cut off while it was recorded)"},
      {"repair --quiet - -", true, nullptr},
  };
  for (const auto& r : repairs) {
    SCOPED_TRACE(r.args);
    CodecCall call = Call(r.args);
    call.stdinBytes = &cut;
    const CodecResult piped = RunCodec(call);
    EXPECT_EQ(piped.code, 0) << piped.err;
    // Picks the stream that does not carry the movie: standard error when the movie goes to
    // standard output, standard output when it goes to a file.
    const std::string& line = r.toStandardOutput ? piped.err : piped.out;
    const std::string out = r.toStandardOutput ? piped.out : Read("piped.avi");
    EXPECT_TRUE(out == reference) << out.size() << " bytes, not " << reference.size();
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), r.line ? 1 : 0) << line;
    if (r.line) {
      // A match at position 0, so the message has to begin this way. The whole movie had four
      // sound buffers and the cut went through the last chunk, which leaves 3 sound chunks to
      // report.
      EXPECT_EQ(line.rfind(said + r.line + ": header and index rebuilt for its 2 whole frames and 3 sound chunks", 0), 0u)
          << line;
    }
    // Checks the other stream: the movie has to start with RIFF, with no message mixed in before
    // it, and when the movie went to a file standard error has to stay empty.
    EXPECT_EQ(r.toStandardOutput ? piped.out.substr(0, 4) : piped.err, r.toStandardOutput ? "RIFF" : "");
  }
  fs::remove(dir_ / "reference");
  fs::remove(dir_ / "piped.avi");
  EXPECT_EQ(Listing(), before);
}

// "--opt=value" is "--opt value", anywhere among the files; after "--" everything is a file,
// a name that looks like an option too.
TEST_F(CodecContract, AnOptionsValueAfterEqualsAndFilesAfterDoubleDashGiveTheSameBytes) {
  WriteMovies();
  // The same frames under a name that starts like an option, so the rows that read it after "--"
  // can be compared with those that read three.uyvy.
  Write("-x", Read("three.uyvy"));
  // In each pair spaced writes the file first and other writes the file second, which the
  // comparison below relies on.
  const struct {
    const char* spaced;
    const char* other;
  } pairs[] = {
      {"jpeg --size 64x16 --quality 3 --decimate 2x1 three.uyvy first",
       "jpeg --size=64x16 --quality=3 --decimate=2x1 three.uyvy second"},
      {"jpeg --size 64x16 --quality 3 three.uyvy first", "jpeg three.uyvy --quality=3 second --size=64x16"},
      {"jpeg --size 64x16 three.uyvy first", "jpeg --size 64x16 -- -x second"},
      {"avi --size 64x16 --period 40 --fps 25 --audio sound.pcm three.uyvy first",
       "avi --size=64x16 --period=40 --fps=25 --audio=sound.pcm three.uyvy second"},
      {"avi --size 64x16 --period 40 --times 1000,1120,1150 three.uyvy first",
       "avi --size=64x16 --period=40 --times=1000,1120,1150 -- -x second"},
      {"repair --period 40 cut.avi first", "repair --period=40 -- cut.avi second"},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.other);
    for (const char* args : {p.spaced, p.other}) {
      const CodecResult result = RunCodec(Call(args));
      EXPECT_EQ(result.code, 0) << result.err;
      EXPECT_EQ(result.err, "");
    }
    // Two missing files would read as equal empty strings.
    EXPECT_FALSE(Read("first").empty());
    EXPECT_TRUE(Read("first") == Read("second"));
    // Removed so that the next pair cannot be compared with results of this one.
    fs::remove(dir_ / "first");
    fs::remove(dir_ / "second");
  }
}

// The argument rules as a function: a table of argument lists and what they give.
std::string Scanned(const std::string& words) {
  // Owns the characters that argv points to, so it must not be changed once argv is filled.
  std::vector<std::string> args = Words(words);
  // Starts with the first real argument: unlike the argv of main, it has no program name in front.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  Arguments arguments;
  std::string error;
  // The starting values stand for "not given". Quality starts at -1 because 0 is a valid quality,
  // while 0 is out of range for a size and for the period below.
  int width = 0, height = 0, quality = -1;
  std::uint32_t period = 0;
  // Scanning fills arguments and has to come first. The chain stops at the first function that
  // fails, so the text in error belongs to that one.
  if (!ScanArguments(static_cast<int>(argv.size()), argv.data(), {"--size", "--quality", "--period"}, arguments, error) ||
      !TakeSize(arguments, width, height, error) || !TakeQuality(arguments, quality, error) ||
      !TakePeriod(arguments, period, error)) {
    return "error: " + error;
  }
  std::string out;
  // Options are printed in this fixed order, whatever their order in the arguments: "in
  // --quality=3 out --size 640x480" gives "size 640x480; quality 3; files [in] [out]".
  if (width) out += "size " + std::to_string(width) + "x" + std::to_string(height) + "; ";
  if (quality >= 0) out += "quality " + std::to_string(quality) + "; ";
  if (period) out += "period " + std::to_string(period) + "; ";
  if (arguments.quiet) out += "quiet; ";
  out += "files";
  // The brackets make an empty name visible, as [] in the result.
  for (const std::string& file : arguments.files) out += " [" + file + "]";
  return out;
}

// Works on the functions directly, without a process. The rows pin down that a value is split off
// at the first equals sign ("--quality=3=4" gives '3=4'), that an option takes the next argument
// whatever it is ("--quality in out" gives 'in'), and that a second "--" is a file name.
TEST(CodecArguments, EqualsGivesAValueAndDoubleDashEndsTheOptions) {
  const struct {
    const char* args;  // <empty> is an empty argument
    const char* scanned;
  } cases[] = {
      {"--quality=3 in out", "quality 3; files [in] [out]"},
      {"--size=640x480 in out", "size 640x480; files [in] [out]"},
      {"--size 640x480 --quality 3 in out", "size 640x480; quality 3; files [in] [out]"},
      {"in --quality=3 out --size 640x480", "size 640x480; quality 3; files [in] [out]"},
      {"--period=40 in", "period 40; files [in]"},
      {"--=x in out", "error: unknown option --=x"},
      {"--quality= in out", "error: bad --quality '' (0 to 6)"},
      {"--quality <empty> in out", "error: bad --quality '' (0 to 6)"},
      {"--quality=-1 in out", "error: bad --quality '-1' (0 to 6)"},
      {"--quality=3=4 in out", "error: bad --quality '3=4' (0 to 6)"},
      {"--quality 3 --quality=4 in out", "error: --quality is given twice"},
      {"in out --quality", "error: --quality needs a value"},
      {"--quality in out", "error: bad --quality 'in' (0 to 6)"},
      {"--bogus=1 in out", "error: unknown option --bogus=1"},
      {"-x in out", "error: unknown option -x"},
      {"-- -file out", "files [-file] [out]"},
      {"-- --quality 3", "files [--quality] [3]"},
      {"in -- out --", "files [in] [out] [--]"},
      {"--quality=3 -- --size=640x480", "quality 3; files [--size=640x480]"},
      {"- -", "files [-] [-]"},
      {"<empty> out", "files [] [out]"},
      {"--quiet in out", "quiet; files [in] [out]"},
      {"--quiet=yes in out", "error: --quiet takes no value"},
      {"--quiet in --quiet", "error: --quiet is given twice"},
  };
  for (const auto& c : cases) EXPECT_EQ(Scanned(c.args), c.scanned) << c.args;
}

// The sound is read only as far as the movie holds it: /dev/zero works under the memory limit, and
// a long sound file given as standard input is left read no further than the movie's sound.
TEST_F(CodecContract, SoundIsReadOnlyAsFarAsTheMovieUsesIt) {
  // Frames at 1000, 1120 and 1150 ms with a 40 ms period fill four slots: four 640-byte buffers.
  const std::string head = "avi --size 64x16 --period 40 --times 1000,1120,1150 --audio ";
  // Counts the picture entries of the movie's index and adds up the bytes of its sound entries,
  // which tells how many slots were filled and how much sound was used.
  const auto slotsAndSound = [&](const char* name) {
    const std::vector<std::uint8_t> movie = avitest::ReadFile(dir_ / name);
    std::pair<int, std::uint32_t> counts{0, 0};
    for (const avitest::IndexEntry& entry : avitest::ReadIndex(movie)) {
      if (entry.id == "00dc") ++counts.first;
      if (entry.id == "01wb") counts.second += entry.size;
    }
    return counts;
  };
  // /dev/zero has no end, so a tool that read all the sound before starting would not finish
  // within its address space.
  const CodecResult zero = RunCodec(Call(head + "/dev/zero three.uyvy zero.avi"));
  ASSERT_EQ(zero.code, 0) << zero.err;
  // A slot of 40 ms at 8000 samples a second is 320 samples, 640 bytes of 16-bit sound, and four
  // slots make 2560.
  EXPECT_EQ(slotsAndSound("zero.avi"), (std::pair<int, std::uint32_t>{4, 2560}));

  // 4 MiB, far more than the 2560 bytes needed, so reading to the end would show clearly in the
  // offset.
  Write("long.pcm", std::string(4 << 20, '\x01'));
  // A plain file instead of a pipe, because its read position can be asked for afterwards.
  const int sound = open((dir_ / "long.pcm").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(sound, 0);
  CodecCall call = Call(head + "- three.uyvy long.avi");
  call.stdinFd = sound;
  const CodecResult fromStdin = RunCodec(call);
  const off_t consumed = lseek(sound, 0, SEEK_CUR);  // the tool shared this open file
  // Closed before the assertions, since a failed ASSERT leaves the test at once.
  close(sound);
  ASSERT_EQ(fromStdin.code, 0) << fromStdin.err;
  EXPECT_EQ(slotsAndSound("long.avi"), (std::pair<int, std::uint32_t>{4, 2560}));
  // The position started at 0, so it has to have passed at least the sound that is in the movie.
  EXPECT_GE(consumed, 2560);
  EXPECT_LT(consumed, 2560 + 65536);  // what the file's reading buffer may take ahead
}

// A failed run leaves an OUT that was there as it was; a good run replaces it, keeping its
// permissions, makes a new OUT with the permissions of the umask, writes through a link to the
// file the link names, and writes into a device.
TEST_F(CodecContract, AFailedRunLeavesAnExistingOutAsItWas) {
  // umask gives the old mask only in exchange for a new one, so it is set to 0 for a moment and
  // put back by the next line.
  const mode_t mask = umask(0);
  umask(mask);
  // good makes the command succeed and bad makes it exit 2 for its input. Both are used with the
  // same options.
  struct Row {
    const char* head;
    const char* good;
    const char* bad;
  };
  const Row rows[] = {
      {"jpeg --size 64x16", "frame.uyvy", "plus2.uyvy"},
      {"bmp --size 64x16", "frame.uyvy", "plus2.uyvy"},
      {"preview --size 320x240", "vga.uyvy", "vgaplus2.uyvy"},
      {"avi --size 64x16 --period 40 --fps 25", "three.uyvy", "plus2.uyvy"},
      {"repair", "cut.avi", "frame.uyvy"},
  };
  WriteMovies();
  const std::string earlier = "an earlier file";
  for (const Row& row : rows) {
    const std::string head = std::string(row.head) + " ";
    SCOPED_TRACE(head);
    Write("kept", earlier);
    // Neither the owner's nor the others' part matches what a new file gets under the common mask
    // 022 (0644), so a replacement that did not carry the permissions over would show.
    fs::permissions(dir_ / "kept", fs::perms(0640));
    EXPECT_EQ(RunCodec(Call(head + row.bad + " kept")).code, 2);
    EXPECT_EQ(Read("kept"), earlier);
    CodecCall limited = Call(head + row.good + " kept");
    // Smaller than what any of these commands writes, so the run fails while writing, after its
    // input was accepted. This is the second way to fail, with exit 1 instead of 2.
    limited.fileSize = 600;
    EXPECT_EQ(RunCodec(limited).code, 1);
    EXPECT_EQ(Read("kept"), earlier);
    EXPECT_EQ(RunCodec(Call(head + row.good + " kept")).code, 0);
    EXPECT_NE(Read("kept"), earlier);
    EXPECT_EQ(fs::status(dir_ / "kept").permissions(), fs::perms(0640));
    EXPECT_EQ(RunCodec(Call(head + row.good + " fresh")).code, 0);
    // With a mask of 022 this is 0666 & ~022 = 0644.
    EXPECT_EQ(fs::status(dir_ / "fresh").permissions(), fs::perms(0666 & ~mask));
    fs::remove(dir_ / "fresh");
    EXPECT_EQ(RunCodec(Call(head + row.good + " null")).code, 0);
    // A tool that put its finished file in the place of OUT would have replaced the link by a
    // plain file here.
    EXPECT_TRUE(fs::is_symlink(dir_ / "null"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }
  ASSERT_EQ(RunCodec(Call("jpeg --size 64x16 frame.uyvy reference")).code, 0);
  Write("target", earlier);
  // The target is a relative name, which is resolved from the folder that holds the link.
  fs::create_symlink("target", dir_ / "link");
  EXPECT_EQ(RunCodec(Call("jpeg --size 64x16 frame.uyvy link")).code, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  // The bytes have to arrive in the file behind the link, and the check above shows that the link
  // itself is still one.
  EXPECT_EQ(Read("target"), Read("reference"));
  // Any file name will do, a backslash in it too.
  for (const char* head : {"jpeg --size 64x16 frame.uyvy", "bmp --size 64x16 frame.uyvy",
                           "avi --size 64x16 --period 40 --fps 25 three.uyvy", "repair cut.avi"}) {
    EXPECT_EQ(RunCodec(Call(std::string(head) + " a\\b")).code, 0) << head;
    // WriteMovies has made a folder named a, so a tool that took the backslash for a separator
    // could write a/b without an error. The check for a file with the backslash in its name finds
    // that out.
    EXPECT_TRUE(fs::is_regular_file(dir_ / "a\\b")) << head;
    fs::remove(dir_ / "a\\b");
  }
}

// Waits for a draft of the tool to appear in the watched folder; false after timeoutMs.
bool WaitForDraft(int watch, int timeoutMs) {
  pollfd ready{watch, POLLIN, 0};
  // Goes on while there are events. A timeout gives 0 and an error -1, and both end the loop. The
  // limit applies to each wait, so events for other files start it again.
  while (poll(&ready, 1, timeoutMs) == 1) {
    // Aligned because the bytes are read through inotify_event pointers below.
    alignas(inotify_event) char events[4096];
    // One read may return several events packed one after another. A result of 0 or less skips the
    // inner loop and goes back to poll.
    const ssize_t got = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      // len is 0 for an event without a name, so it is tested before name is read.
      if (event->len && std::string(event->name).rfind(".lumeko-codec-", 0) == 0) return true;
      // len counts the zero bytes that pad the name, so this lands on the next event: with a
      // 16-byte head and a len of 32 the step is 48.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

// SIGINT, SIGTERM or SIGHUP while a movie is made from a pipe ends the tool by that signal, and
// its draft goes with it.
TEST_F(CodecContract, ASignalWhileWritingTakesTheDraftAlong) {
  const std::set<std::string> before = Listing();
  const std::string frame = Read("frame.uyvy");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    // Non-blocking, so that a read with nothing to fetch returns at once and poll alone does the
    // waiting.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // Watching starts before the tool does, or the draft could be created unnoticed and the wait
    // below would run out.
    ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_CREATE), 0);
    CodecCall call = Call("avi --size 64x16 --period 40 --fps 25 - out.avi");
    const std::string noBytes;
    call.stdinBytes = &noBytes;  // a pipe whose writing end this test holds
    // Unlike RunCodec this returns while the tool is still running, so the test has to wait for
    // the process and close the three descriptors itself.
    const CodecChild child = StartCodec(call);
    ASSERT_GT(child.pid, 0);
    // One frame: the tool makes its draft, writes the frame and waits for the next.
    std::thread([&] {
      // Blocks SIGPIPE in this short-lived thread alone. If the tool has already ended, the write
      // then fails and is reported by the EXPECT instead of killing the test, and the signal mask
      // of the test's own thread stays as it was.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      EXPECT_EQ(write(child.in, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }).join();
    // The signal must not be sent earlier: before the draft exists there would be nothing to clean
    // up and the test would prove nothing.
    EXPECT_TRUE(WaitForDraft(watch, 10000));
    kill(child.pid, signal);
    CodecResult result;
    // Waits before child.in is closed. Closing it first would give the tool the end of its input,
    // and it could finish the movie normally instead of ending by the signal.
    Wait(child.pid, result);
    close(child.in);
    close(child.out);
    close(child.err);
    close(watch);
    // The process has to have died of the signal itself, which a shell or a script can tell from
    // an ordinary exit code.
    EXPECT_EQ(result.signal, signal);
    // Neither the draft nor out.avi may be there, in the folder or in the temporary one.
    EXPECT_EQ(Listing(), before);
  }
}

}  // namespace
