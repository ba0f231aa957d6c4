// A device root of its own for a test: a new empty folder in the system's temporary folder that
// is the device root while the object lives. The root before it is given back and the folder
// removed at the end (kept when LUMEKO_KEEP_TEST_FILES is set, to look at what a test wrote).
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Files.h"

class TempDeviceRoot {
 public:
  explicit TempDeviceRoot(const std::string& tag) : previous_(DeviceRoot()) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("lumeko-" + tag + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "no temporary folder " << pattern;
    path_ = pattern;
    SetDeviceRoot(path_);
  }
  ~TempDeviceRoot() {
    SetDeviceRoot(previous_);
    std::error_code error;
    if (!std::getenv("LUMEKO_KEEP_TEST_FILES")) std::filesystem::remove_all(path_, error);
  }
  TempDeviceRoot(const TempDeviceRoot&) = delete;
  TempDeviceRoot& operator=(const TempDeviceRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};
