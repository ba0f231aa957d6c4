// Reading camera frames for lumeko-codec: raw packed UYVY (W x H x 2 bytes a frame, one after
// another) or a YUV4MPEG2 file with 4:2:2 frames (planar Y, U, V; turned into UYVY).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct FrameSource {
  int width = 0;
  int height = 0;
  std::vector<std::vector<std::uint8_t>> frames;  // each width * height * 2 bytes, UYVY
};

// Parses "WxH" with both numbers from 1 to 65535.
bool ParseSize(const char* text, int& width, int& height);

// Frames read one at a time into a buffer of the caller's: a stream of any length needs one
// frame of memory (two for YUV4MPEG2, whose planar frames are packed on the way).
struct FrameReader {
  FrameReader() = default;
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;
  ~FrameReader();
  FILE* file = nullptr;
  std::string path;
  bool y4m = false;
  int width = 0, height = 0;
  std::size_t frameBytes = 0;        // of one UYVY frame
  std::vector<std::uint8_t> planar;  // a YUV4MPEG2 frame as read
};

// Opens path ("-" for standard input) and reads a YUV4MPEG2 header if there is one. For a raw
// file width and height are the given size; a YUV4MPEG2 file gives its own (a given size must
// match). On failure returns false with a one-line reason in error.
bool OpenFrameReader(const std::string& path, int width, int height, FrameReader& reader,
                     std::string& error);

// The next frame into frame (resized to reader.frameBytes, UYVY): 1, or 0 at the end (a partial
// last raw frame is dropped), or -1 with a one-line reason in error.
int ReadNextFrame(FrameReader& reader, std::vector<std::uint8_t>& frame, std::string& error);

// Reads up to maxFrames frames (0: all) from path ("-" for standard input). For a raw file
// width and height are the given size; a YUV4MPEG2 file gives its own (a given size must
// match). On failure returns false with a one-line reason in error.
bool ReadFrames(const std::string& path, int width, int height, std::size_t maxFrames,
                FrameSource& source, std::string& error);

// Parses a YUV4MPEG2 stream header line (without the newline): size and chroma. Kept apart for
// fuzzing. False with a reason when the header is not a 4:2:2 stream of a usable size.
bool ParseY4mHeader(const std::string& line, int& width, int& height, std::string& error);
