// Movies play in the desktop's media framework: a movie with repeated slots and sound, made by
// the real tool, is demuxed and decoded by GStreamer, which must show one picture per video
// index entry.
#include <gtest/gtest.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/AviTestFixtures.h"

namespace fs = std::filesystem;
using namespace avitest;

namespace {

// Pictures GStreamer decodes from the movie's video stream; -1 when the pipeline fails or stalls.
int PicturesDecoded(const fs::path& movie) {
  gst_init(nullptr, nullptr);
  const std::string description = "filesrc location=\"" + movie.string() +
                                  "\" ! avidemux name=demux demux.video_0 ! jpegdec"
                                  " ! appsink name=sink sync=false";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return -1;
  }
  GstAppSink* sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), "sink"));
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  int pictures = 0;
  constexpr GstClockTime Timeout = 10 * GST_SECOND;
  while (GstSample* sample = gst_app_sink_try_pull_sample(sink, Timeout)) {
    ++pictures;
    gst_sample_unref(sample);
  }
  const bool ended = gst_app_sink_is_eos(sink);
  GstBus* bus = gst_element_get_bus(pipeline);
  if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    GError* failure = nullptr;
    gst_message_parse_error(message, &failure, nullptr);
    ADD_FAILURE() << "GStreamer: " << (failure ? failure->message : "error");
    if (failure) g_error_free(failure);
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return ended ? pictures : -1;
}

TEST(AviPlayback, GStreamerShowsOnePicturePerIndexEntry) {
  const fs::path dir = fs::temp_directory_path() / ("lumeko-playback-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Four 32x16 frames at 1000, 1120, 1150 and 1170 ms with a 40 ms period: repeats in the
  // index; and sound for the whole movie.
  std::vector<char> frames(32 * 16 * 2 * 4);
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<char>(i % 2 ? 16 + i % 200 : 128);
  std::ofstream(dir / "in.uyvy", std::ios::binary).write(frames.data(), static_cast<std::streamsize>(frames.size()));
  std::vector<char> sound(16000, 0);
  std::ofstream(dir / "in.pcm", std::ios::binary).write(sound.data(), static_cast<std::streamsize>(sound.size()));
  const fs::path movie = dir / "movie.avi";
  const std::string command = std::string(LUMEKO_BIN_DIR) + "/lumeko-codec avi --size 32x16 --period 40" +
                              " --times 1000,1120,1150,1170 --audio '" + (dir / "in.pcm").string() + "' '" +
                              (dir / "in.uyvy").string() + "' '" + movie.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const std::vector<std::uint8_t> file = ReadFile(movie);
  int videoEntries = 0, soundEntries = 0;
  for (const IndexEntry& entry : ReadIndex(file)) {
    videoEntries += entry.id == "00dc";
    soundEntries += entry.id == "01wb";
  }
  ASSERT_GT(videoEntries, 4);  // repeats
  ASSERT_GT(soundEntries, 0);
  EXPECT_EQ(Tag(file, 188), "MJPG");
  EXPECT_EQ(PicturesDecoded(movie), videoEntries);
  fs::remove_all(dir);
}

}  // namespace
