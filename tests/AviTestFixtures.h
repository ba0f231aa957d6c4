// Helpers for the movie tests: small JPEG streams made by libjpeg-turbo (so every movie can be
// read by ffprobe), a reader of the files the writer makes, and ffprobe itself.
#pragma once

#include <turbojpeg.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace avitest {

inline std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::string Tag(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 32x16 4:2:2 JPEG of a grey ramp, made once.
inline const std::vector<std::uint8_t>& BaseJpeg() {
  static const std::vector<std::uint8_t> jpeg = [] {
    constexpr int W = 32, H = 16;
    std::vector<unsigned char> grey(W * H);
    for (int i = 0; i < W * H; ++i) grey[i] = static_cast<unsigned char>(i % W * 8);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, grey.data(), W, 0, H, TJPF_GRAY, &out, &size, TJSAMP_GRAY, 90, 0);
    std::vector<std::uint8_t> result(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return result;
  }();
  return jpeg;
}

// The base JPEG with a comment segment after SOI that names the frame: "f<id>" and padding so
// that the whole stream is extra bytes longer than with no padding.
inline std::vector<std::uint8_t> TaggedJpeg(int id, int extra) {
  const std::vector<std::uint8_t>& base = BaseJpeg();
  std::string text = std::to_string(id);
  text.insert(text.begin(), 'f');
  text.push_back(';');
  text.append(static_cast<std::size_t>(extra), 'x');
  const auto length = static_cast<std::uint16_t>(text.size() + 2);
  std::vector<std::uint8_t> out(base.size() + 4 + text.size());
  std::uint8_t* at = out.data();
  *at++ = 0xFF;  // SOI
  *at++ = 0xD8;
  *at++ = 0xFF;  // COM
  *at++ = 0xFE;
  *at++ = static_cast<std::uint8_t>(length >> 8);
  *at++ = static_cast<std::uint8_t>(length & 0xFF);
  std::memcpy(at, text.data(), text.size());
  std::memcpy(at + text.size(), base.data() + 2, base.size() - 2);
  return out;
}

// The frame id of a chunk's JPEG stream (from its comment), -1 if none.
inline int FrameIdAt(const std::vector<std::uint8_t>& file, std::size_t data) {
  if (data + 8 > file.size() || file[data + 2] != 0xFF || file[data + 3] != 0xFE) return -1;
  return std::atoi(reinterpret_cast<const char*>(file.data() + data + 7));
}

struct IndexEntry {
  std::string id;
  std::uint32_t flags, offset, size;
};

inline std::vector<IndexEntry> ReadIndex(const std::vector<std::uint8_t>& file) {
  std::vector<IndexEntry> entries;
  const std::uint32_t moviEnd = Le32(file, 340) + 344;
  if (moviEnd + 8 > file.size() || Tag(file, moviEnd) != "idx1") return entries;
  const std::uint32_t size = Le32(file, moviEnd + 4);
  for (std::uint32_t at = moviEnd + 8; at + 16 <= moviEnd + 8 + size && at + 16 <= file.size(); at += 16) {
    entries.push_back({Tag(file, at), Le32(file, at + 4), Le32(file, at + 8), Le32(file, at + 12)});
  }
  return entries;
}

// The frame ids of the video index entries, in order.
inline std::vector<int> VideoFrameIds(const std::vector<std::uint8_t>& file) {
  std::vector<int> ids;
  for (const IndexEntry& e : ReadIndex(file)) {
    if (e.id == "00dc") ids.push_back(FrameIdAt(file, e.offset + 344 + 8));
  }
  return ids;
}

struct Probe {
  std::string messages;                             // anything ffprobe said besides the values
  std::vector<std::map<std::string, std::string>> streams;
};

inline Probe RunFfprobe(const std::filesystem::path& file) {
  const std::string command =
      "ffprobe -v error -count_packets -show_entries "
      "stream=codec_type,codec_name,sample_rate,channels,r_frame_rate,duration,nb_frames,nb_read_packets "
      "-of compact=p=0:nk=0 '" + file.string() + "' 2>&1";
  Probe probe;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {"cannot run ffprobe", {}};
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '|')) text.pop_back();
    if (text.rfind("codec_name=", 0) != 0) {
      probe.messages += text + "\n";
      continue;
    }
    std::map<std::string, std::string> stream;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t bar = text.find('|', start);
      if (bar == std::string::npos) bar = text.size();
      std::string field = text.substr(start, bar - start);
      std::size_t eq = field.find('=');
      if (eq != std::string::npos) stream[field.substr(0, eq)] = field.substr(eq + 1);
      start = bar + 1;
    }
    probe.streams.push_back(stream);
  }
  if (pclose(pipe) != 0) probe.messages += "ffprobe failed\n";
  return probe;
}

// What ffmpeg says while it decodes every stream of the file ("" when it has nothing to say).
inline std::string DecodeMessages(const std::filesystem::path& file) {
  const std::string command = "ffmpeg -nostdin -v error -i '" + file.string() + "' -f null - 2>&1";
  std::string messages;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "cannot run ffmpeg";
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) messages += line;
  if (pclose(pipe) != 0) messages += "ffmpeg failed\n";
  return messages;
}

// Runs check on many files, two at a time.
template <typename Result, typename Check>
std::vector<Result> ForAllFiles(const std::vector<std::filesystem::path>& files, Check check) {
  std::vector<Result> results(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < files.size();) results[i] = check(files[i]);
  };
  std::thread helper(work);
  work();
  helper.join();
  return results;
}

// What is wrong with a movie as a whole file: the header's sizes, the index after the last chunk
// and nothing after it, every entry naming a chunk of its kind and size, the frame and sound
// counts of the header matching the index. "" when nothing is.
inline std::string WholeMovieProblems(const std::vector<std::uint8_t>& file) {
  std::string problems;
  auto problem = [&problems](const std::string& text) { problems += text + "; "; };
  if (file.size() < 356 || Tag(file, 0) != "RIFF" || Tag(file, 8) != "AVI " || Tag(file, 344) != "movi") {
    return "no movie header";
  }
  if (Le32(file, 4) != file.size() - 8) problem("RIFF size " + std::to_string(Le32(file, 4)));
  const std::uint64_t moviEnd = std::uint64_t{Le32(file, 340)} + 344;
  if (moviEnd + 8 > file.size() || Tag(file, moviEnd) != "idx1") return problems + "no idx1 after the movi list";
  const std::uint32_t indexSize = Le32(file, moviEnd + 4);
  if (moviEnd + 8 + indexSize != file.size()) problem("bytes after the index: " + std::to_string(file.size() - moviEnd - 8 - indexSize));
  if ((Le32(file, 44) & 0x10) == 0) problem("no has-index flag");
  std::uint32_t video = 0, sound = 0;
  for (const IndexEntry& e : ReadIndex(file)) {
    const std::uint64_t at = std::uint64_t{e.offset} + 344;
    if (at + 8 > moviEnd || Tag(file, at) != e.id || (Le32(file, at + 4) + 1) / 2 * 2 != e.size ||
        at + 8 + e.size > moviEnd) {
      problem("entry " + e.id + " at " + std::to_string(e.offset) + " names no such chunk");
      continue;
    }
    if (e.id == "00dc") ++video;
    else sound += Le32(file, at + 4);
  }
  if (Le32(file, 48) != video || Le32(file, 140) != video) {
    problem("header frames " + std::to_string(Le32(file, 48)) + " for " + std::to_string(video) + " video entries");
  }
  const bool soundStream = Le32(file, 56) == 2;
  if (soundStream != (sound > 0)) problem("streams " + std::to_string(Le32(file, 56)));
  if (soundStream && Le32(file, 264) != sound / 2) problem("sound length " + std::to_string(Le32(file, 264)));
  return problems;
}

// Probes many files, two at a time.
inline std::vector<Probe> RunFfprobeAll(const std::vector<std::filesystem::path>& files) {
  std::vector<Probe> probes(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < files.size();) probes[i] = RunFfprobe(files[i]);
  };
  std::thread helper(work);
  work();
  helper.join();
  return probes;
}

}  // namespace avitest
