// Reading camera frames for lumeko-codec: raw packed UYVY (W x H x 2 bytes a frame, one after
// another) or a YUV4MPEG2 stream with 4:2:2 frames (planar Y, U, V; turned into UYVY).
//
// Memory follows the input: a regular file's length is checked against the frame size before a
// frame is allocated; from a pipe or a device a frame buffer grows only as its bytes arrive, and
// frames larger than MaxStreamDimension on a side are refused. An input that is not whole frames
// is an error, wherever the cut is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline constexpr int MaxStreamDimension = 8192;

struct FrameReader {
  FrameReader() = default;
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;
  ~FrameReader();
  FILE* file = nullptr;
  std::string name;              // IN as messages name it
  bool y4m = false;
  bool regular = false;          // a regular file, whose length is known
  std::uint64_t remaining = 0;   // bytes of a regular file not yet read
  int width = 0, height = 0;
  std::size_t frameBytes = 0;    // of one UYVY frame (and of one 4:2:2 planar frame)
  std::size_t frames = 0;        // frames read or skipped so far
  std::size_t knownFrames = 0;   // the frames of a regular raw file (known when it opens), else 0
  std::string pending;           // bytes read ahead to tell a YUV4MPEG2 stream from raw frames
  std::vector<std::uint8_t> planar;
};

// Opens path ("-" for standard input) and reads a YUV4MPEG2 header if there is one. A raw input
// needs the size (width, height); a YUV4MPEG2 stream gives its own, and a size given as well must
// match it. False with a one-line reason when the input cannot be read as frames of that size.
bool OpenFrameReader(const std::string& path, int width, int height, FrameReader& reader,
                     std::string& error);

// The next frame into frame (UYVY, reader.frameBytes): 1, or 0 at the end of the input, or -1
// with a one-line reason (no frame at all, a cut frame, a bad frame header, a read error).
int ReadNextFrame(FrameReader& reader, std::vector<std::uint8_t>& frame, std::string& error);

// Reads past the rest of the input, counting its frames into count; false with a reason where it
// is not whole frames.
bool SkipRemainingFrames(FrameReader& reader, std::size_t& count, std::string& error);

// The first frame, for the commands that take one: the rest of the input must be whole frames
// (it is read, not kept).
bool ReadFirstFrame(FrameReader& reader, std::vector<std::uint8_t>& frame, std::string& error);

// Parses a YUV4MPEG2 stream header line (without the newline): size and chroma. Kept apart for
// fuzzing. False with a reason when the header is not a 4:2:2 stream of a usable size.
bool ParseY4mHeader(const std::string& line, int& width, int& height, std::string& error);
// A frame header line (without the newline): "FRAME", then parameters each after a space.
bool IsY4mFrameHeader(const std::string& line);
