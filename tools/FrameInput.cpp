/*
 * Turns a file or stream into UYVY frames, read one at a time or skipped and counted. Opening
 * comes first: it sniffs the first bytes to choose between raw frames and YUV4MPEG2, settles the
 * frame size and checks what it can of the length. Later reads share the reader's state: bytes
 * read ahead are used before the file, and the count of unread bytes lets a regular file be
 * checked before memory is spent. A clean end is told apart from a cut frame by where the input
 * stops, and from a read error by the file's error flag.
 */
#include "tools/FrameInput.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "tools/CodecContract.h"

namespace {

constexpr std::size_t MaxHeaderLine = 4096;
constexpr char Y4mMagic[] = "YUV4MPEG2";     // then a space (or the newline)
// The nine letters of the magic and the separator after them.
constexpr std::size_t MagicBytes = 10;
constexpr std::size_t StreamStep = 1 << 20;  // a stream's frame buffer grows at least this much

std::string SizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

std::string NoFrame(const FrameReader& r) { return r.name + " holds no frame"; }

std::string NotWholeFrames(const FrameReader& r, std::uint64_t bytes) {
  return r.name + " holds " + std::to_string(bytes) + " bytes, not a whole number of " +
         SizeText(r.width, r.height) + " frames of " + std::to_string(r.frameBytes) + " bytes";
}

std::string EndsInsideFrame(const FrameReader& r) {
  return r.name + " ends inside frame " + std::to_string(r.frames + 1) + " (" + SizeText(r.width, r.height) +
         ", " + std::to_string(r.frameBytes) + " bytes)";
}

// The reason for a short read: a read error, else what the input's end means there.
std::string ShortRead(const FrameReader& r, const std::string& atEnd) {
  // A short read alone does not tell an error from the end of the input; the file's error flag
  // does.
  if (std::ferror(r.file)) return "cannot read " + r.name + ": " + std::strerror(errno);
  return atEnd;
}

// Bytes from the read-ahead, then from the file; returns how many.
std::size_t ReadBytes(FrameReader& r, std::uint8_t* out, std::size_t bytes) {
  const std::size_t ahead = std::min(bytes, r.pending.size());
  std::memcpy(out, r.pending.data(), ahead);
  r.pending.erase(0, ahead);
  if (ahead == bytes) return bytes;
  const std::size_t got = std::fread(out + ahead, 1, bytes - ahead, r.file);
  // Only bytes taken from the file count here, not those from the read-ahead. The clamp keeps the
  // count from wrapping below 0 if the file grows while it is read.
  if (r.regular) r.remaining -= std::min<std::uint64_t>(got, r.remaining);
  return ahead + got;
}

// Bytes into buffer: at once from a regular file (its length was checked first), in growing
// steps from a stream, so that a frame costs memory only as its bytes arrive.
std::size_t ReadBlock(FrameReader& r, std::vector<std::uint8_t>& buffer, std::size_t bytes) {
  // A buffer that already has the size, as from an earlier frame, is filled in one go even from a
  // stream.
  if (r.regular || buffer.size() >= bytes) {
    buffer.resize(bytes);
    return ReadBytes(r, buffer.data(), bytes);
  }
  std::size_t got = 0;
  while (got < bytes) {
    // The step matches what has arrived, but is at least 1 MiB: a 5 MiB frame is read in steps of
    // 1, 1, 2 and 1 MiB. After a short read the buffer is longer than its valid bytes, so callers
    // must compare the returned count.
    const std::size_t step = std::min(bytes - got, std::max(got, StreamStep));
    buffer.resize(got + step);
    const std::size_t read = ReadBytes(r, buffer.data() + got, step);
    got += read;
    if (read < step) break;
  }
  return got;
}

std::size_t SkipBytes(FrameReader& r, std::size_t bytes) {
  // Seeking past the end of a file can succeed, which would hide a cut frame, so a seek is used
  // only when the bytes are known to be there. Otherwise they are read and thrown away.
  if (r.regular && r.pending.empty() && bytes <= r.remaining &&
      fseeko(r.file, static_cast<off_t>(bytes), SEEK_CUR) == 0) {
    r.remaining -= bytes;
    return bytes;
  }
  static std::uint8_t scratch[1 << 16];
  std::size_t got = 0;
  while (got < bytes) {
    const std::size_t step = std::min(bytes - got, sizeof scratch);
    const std::size_t read = ReadBytes(r, scratch, step);
    got += read;
    if (read < step) break;
  }
  return got;
}

// A line without its newline: 1; 0 at the end of the input before any byte; -1 when the input
// ends inside it; -2 when it is longer than any header.
int ReadLine(FrameReader& r, std::string& line) {
  line.clear();
  std::uint8_t c = 0;
  while (ReadBytes(r, &c, 1) == 1) {
    if (c == '\n') return 1;
    // A line of exactly 4096 characters still passes if the newline comes next; one more character
    // gives -2.
    if (line.size() >= MaxHeaderLine) return -2;
    line.push_back(static_cast<char>(c));
  }
  return line.empty() ? 0 : -1;
}

// A YUV4MPEG2 frame header: 1, 0 at the end of the input, -1 with a reason.
int ReadFrameHeader(FrameReader& r, std::string& error) {
  std::string line;
  const int got = ReadLine(r, line);
  const std::string frame = "frame " + std::to_string(r.frames + 1);
  if (got == 0) {
    if (std::ferror(r.file)) return error = ShortRead(r, ""), -1;
    // The end of the input is normal only after at least one frame; before that it is an error.
    return r.frames ? 0 : (error = NoFrame(r), -1);
  }
  if (got == -1) return error = ShortRead(r, r.name + " ends inside the header of " + frame), -1;
  if (got == -2 || !IsY4mFrameHeader(line)) {
    return error = r.name + ": " + frame + " has a bad YUV4MPEG2 frame header", -1;
  }
  return 1;
}

// Planar 4:2:2 (Y plane, then half-width U and V planes) to packed U Y0 V Y1.
void PackUyvy(const std::uint8_t* planar, std::size_t pixels, std::uint8_t* packed) {
  // The pixel count must be even and the two buffers must not overlap. For 4 pixels, Y0 Y1 Y2 Y3
  // U0 U1 V0 V1 becomes U0 Y0 V0 Y1 U1 Y2 V1 Y3. Rows need no handling of their own because the
  // width is even, so no pair spans two of them.
  const std::uint8_t* y = planar;
  const std::uint8_t* u = y + pixels;
  const std::uint8_t* v = u + pixels / 2;
  for (std::size_t pair = 0; pair < pixels / 2; ++pair) {
    packed[4 * pair] = u[pair];
    packed[4 * pair + 1] = y[2 * pair];
    packed[4 * pair + 2] = v[pair];
    packed[4 * pair + 3] = y[2 * pair + 1];
  }
}

bool OpenFile(const std::string& path, FrameReader& r, std::string& error) {
  r.name = InputName(path);
  r.file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!r.file) return error = "cannot read " + r.name + ": " + std::strerror(errno), false;
  struct stat status {};
  if (fstat(fileno(r.file), &status) != 0) return error = "cannot read " + r.name + ": " + std::strerror(errno), false;
  if (S_ISDIR(status.st_mode)) return error = "cannot read " + r.name + ": it is a folder", false;
  r.regular = S_ISREG(status.st_mode);
  if (r.regular) {
    // Standard input may be a regular file already read in part, so the length counts from the
    // current position. An unknown position counts as nothing left.
    const off_t at = ftello(r.file);
    r.remaining = status.st_size > at && at >= 0 ? static_cast<std::uint64_t>(status.st_size - at) : 0;
  }
  return true;
}

// Looks at the first bytes: a YUV4MPEG2 stream or raw frames. They are read again afterwards.
bool LooksLikeY4m(FrameReader& r) {
  std::uint8_t head[MagicBytes];
  const std::size_t got = ReadBytes(r, head, MagicBytes);
  const bool y4m = got == MagicBytes && std::memcmp(head, Y4mMagic, MagicBytes - 1) == 0 &&
                   (head[MagicBytes - 1] == ' ' || head[MagicBytes - 1] == '\n');
  // A regular file is wound back and its count restored, which keeps later seeks possible.
  // Anything else keeps the bytes in the read-ahead, which ReadBytes hands out first.
  if (r.regular && fseeko(r.file, -static_cast<off_t>(got), SEEK_CUR) == 0) {
    r.remaining += got;
  } else {
    r.pending.assign(reinterpret_cast<const char*>(head), got);
  }
  return y4m;
}

bool ReadY4mHeader(FrameReader& r, int& width, int& height, std::string& error) {
  std::string line;
  if (ReadLine(r, line) != 1) return error = ShortRead(r, r.name + ": truncated YUV4MPEG2 header"), false;
  int w = 0, h = 0;
  if (!ParseY4mHeader(line, w, h, error)) return error = r.name + ": " + error, false;
  // A width of 0 means that the caller gave no size, so the header's is taken without comparison.
  if (width && (w != width || h != height)) {
    return error = r.name + " is " + SizeText(w, h) + " (its YUV4MPEG2 header) but --size gives " +
                   SizeText(width, height), false;
  }
  width = w;
  height = h;
  return true;
}

}  // namespace

bool ParseY4mHeader(const std::string& line, int& width, int& height, std::string& error) {
  std::istringstream words(line);
  std::string word;
  if (!(words >> word) || word != Y4mMagic) return error = "not a YUV4MPEG2 header", false;
  long long w = 0, h = 0;
  // A header without a C word counts as 4:2:0 and is therefore refused below.
  std::string chroma = "420jpeg";
  while (words >> word) {
    // Words with other first letters are passed over. A missing W or H leaves its value at 0,
    // which is caught after the loop.
    if (word[0] == 'W' && !ParseNumber(word.c_str() + 1, 1, 65535, w)) {
      return error = "bad width in YUV4MPEG2 header", false;
    }
    if (word[0] == 'H' && !ParseNumber(word.c_str() + 1, 1, 65535, h)) {
      return error = "bad height in YUV4MPEG2 header", false;
    }
    if (word[0] == 'C') chroma = word.substr(1);
  }
  if (w == 0 || h == 0) return error = "YUV4MPEG2 header without width or height", false;
  if (chroma != "422") return error = "YUV4MPEG2 chroma " + chroma + " is not 4:2:2 (C422)", false;
  // Each U and V pair covers two neighbouring pixels, so an odd row could not be packed.
  if (w % 2 != 0) return error = "YUV4MPEG2 width " + std::to_string(w) + " is not even", false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

bool IsY4mFrameHeader(const std::string& line) {
  return line == "FRAME" || line.rfind("FRAME ", 0) == 0;
}

FrameReader::~FrameReader() {
  // Standard input was not opened here, so it is left open.
  if (file && file != stdin) std::fclose(file);
}

bool OpenFrameReader(const std::string& path, int width, int height, FrameReader& reader,
                     std::string& error) {
  if (!OpenFile(path, reader, error)) return false;
  // The format must be known before the size is judged, since only raw frames depend on the caller
  // for it.
  reader.y4m = LooksLikeY4m(reader);
  if (reader.y4m && !ReadY4mHeader(reader, width, height, error)) return false;
  if (!reader.y4m && width == 0) return error = reader.name + " is raw frames: --size WxH is needed", false;
  if (width % 2 != 0) return error = "the frame width must be even, not " + std::to_string(width), false;
  if (!reader.regular && (width > MaxStreamDimension || height > MaxStreamDimension)) {
    return error = reader.name + " is not a regular file, and frames from a stream must be at most " +
                   SizeText(MaxStreamDimension, MaxStreamDimension) + ", not " + SizeText(width, height), false;
  }
  reader.width = width;
  reader.height = height;
  // The cast comes first so that the product is not computed as int: 40000x40000 needs
  // 3,200,000,000 bytes, more than a 32-bit int holds.
  reader.frameBytes = static_cast<std::size_t>(width) * height * 2;
  if (reader.regular && !reader.y4m) {
    if (reader.remaining == 0) return error = NoFrame(reader), false;
    // A 320x240 frame is 153,600 bytes, so a file of 460,800 holds 3 frames, and one byte more is
    // refused before any frame is read.
    if (reader.remaining % reader.frameBytes) return error = NotWholeFrames(reader, reader.remaining), false;
    reader.knownFrames = reader.remaining / reader.frameBytes;
  }
  return true;
}

int ReadNextFrame(FrameReader& reader, std::vector<std::uint8_t>& frame, std::string& error) {
  if (!reader.y4m) {
    const std::size_t got = ReadBlock(reader, frame, reader.frameBytes);
    if (got == reader.frameBytes) return ++reader.frames, 1;
    if (std::ferror(reader.file)) return error = ShortRead(reader, ""), -1;
    if (got == 0) return reader.frames ? 0 : (error = NoFrame(reader), -1);
    // Whole frames read earlier are added, so the message gives the input's full length up to the
    // cut.
    return error = NotWholeFrames(reader, reader.frames * reader.frameBytes + got), -1;
  }
  const int header = ReadFrameHeader(reader, error);
  if (header <= 0) return header;
  // Checked before the buffer is sized, so a short file with a huge size in its header costs no
  // memory. Read-ahead bytes are added because the remaining count leaves them out.
  if (reader.regular && reader.remaining + reader.pending.size() < reader.frameBytes) {
    return error = EndsInsideFrame(reader), -1;
  }
  if (ReadBlock(reader, reader.planar, reader.frameBytes) != reader.frameBytes) {
    return error = ShortRead(reader, EndsInsideFrame(reader)), -1;
  }
  frame.resize(reader.frameBytes);
  PackUyvy(reader.planar.data(), static_cast<std::size_t>(reader.width) * reader.height, frame.data());
  return ++reader.frames, 1;
}

bool SkipRemainingFrames(FrameReader& reader, std::size_t& count, std::string& error) {
  count = 0;
  for (;;) {
    if (reader.y4m) {
      const int header = ReadFrameHeader(reader, error);
      if (header < 0) return false;
      if (header == 0) return true;
    }
    const std::size_t got = SkipBytes(reader, reader.frameBytes);
    if (got != reader.frameBytes) {
      if (std::ferror(reader.file)) return error = ShortRead(reader, ""), false;
      // For raw frames, no bytes at a frame boundary is the normal end. In YUV4MPEG2 a frame
      // header has already been read here, so the same result means a cut frame.
      if (!reader.y4m && got == 0) return true;
      error = reader.y4m ? EndsInsideFrame(reader)
                         : NotWholeFrames(reader, reader.frames * reader.frameBytes + got);
      return false;
    }
    // The reader's total keeps frame numbers in messages right, while count covers only the frames
    // skipped by this call.
    ++reader.frames;
    ++count;
  }
}

bool ReadFirstFrame(FrameReader& reader, std::vector<std::uint8_t>& frame, std::string& error) {
  std::size_t rest = 0;
  // On a newly opened reader, an input without frames already gives -1 with a reason, so a false
  // result has its message. The frame may be filled even when a later cut makes the result false.
  return ReadNextFrame(reader, frame, error) > 0 && SkipRemainingFrames(reader, rest, error);
}
