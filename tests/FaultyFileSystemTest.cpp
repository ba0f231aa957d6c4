// The fault model fails the way a real file system does: a write that crosses a full disk or the
// size limit takes what fits and the next is refused, overwriting and cutting need no room, room
// comes back when a file shrinks or goes, a late error shows at a stream's flush or close with
// part of the data on the disk, and a close that reports an error still closes.
// (SmallDiskTest.cpp runs the same sequence on a real small file system.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/test/FaultyFileSystem.h"
#include "tests/TempDeviceRoot.h"

namespace {

namespace fs = std::filesystem;

class FaultyFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
  }
  void TearDown() override {
    ClearFileFaultPlan();
  }
  std::string Path(const char* name) const { return (root_ / name).string(); }
  static int Open(const std::string& path, int flags = O_RDWR | O_CREAT) {
    return FileSystem().open(path.c_str(), flags | O_CLOEXEC, 0644);
  }
  // The result of one write of n bytes, and errno when it failed.
  struct Result {
    long n;
    int error;
    bool operator==(const Result&) const = default;
  };
  static Result Write(int fd, std::size_t n) {
    static const std::vector<char> data(1 << 20, 'x');
    errno = 0;
    const long written = FileSystem().write(fd, data.data(), n);
    return {written, written < 0 ? errno : 0};
  }

  TempDeviceRoot deviceRoot_{"faulty"};
  const fs::path root_ = deviceRoot_.path();
};

TEST_F(FaultyFileSystem, AFullDiskTakesWhatFitsThenRefusesAndRoomComesBack) {
  FileFaultPlan plan;
  plan.diskFullAt = 25000;
  SetFileFaultPlan(plan);
  const int fd = Open(Path("a"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Write(fd, 10000), (Result{10000, 0}));
  EXPECT_EQ(Write(fd, 10000), (Result{10000, 0}));
  EXPECT_EQ(Write(fd, 10000), (Result{5000, 0}));  // the short write
  EXPECT_EQ(Write(fd, 10000), (Result{-1, ENOSPC}));
  EXPECT_EQ(fs::file_size(Path("a")), 25000u);
  // Overwriting bytes the file holds takes no room.
  ASSERT_EQ(FileSystem().seek(fd, 1000, SEEK_SET), 1000);
  EXPECT_EQ(Write(fd, 20000), (Result{20000, 0}));
  // Growing by a cut takes room too; shrinking gives it back.
  ASSERT_EQ(FileSystem().truncate(fd, 25001), -1);
  EXPECT_EQ(errno, ENOSPC);
  ASSERT_EQ(FileSystem().truncate(fd, 20000), 0);
  ASSERT_EQ(FileSystem().seek(fd, 0, SEEK_END), 20000);
  EXPECT_EQ(Write(fd, 10000), (Result{5000, 0}));
  ASSERT_EQ(FileSystem().close(fd), 0);
  // Another file finds the disk full until this one goes.
  const int other = Open(Path("b"));
  EXPECT_EQ(Write(other, 100), (Result{-1, ENOSPC}));
  ASSERT_EQ(FileSystem().remove(Path("a").c_str()), 0);
  EXPECT_EQ(Write(other, 30000), (Result{25000, 0}));
  FileSystem().close(other);
}

TEST_F(FaultyFileSystem, AFileAtItsSizeLimitTakesWhatFitsThenRefusesWithEfbig) {
  FileFaultPlan plan;
  plan.fileSizeLimit = 15000;
  SetFileFaultPlan(plan);
  const int fd = Open(Path("big"));
  EXPECT_EQ(Write(fd, 10000), (Result{10000, 0}));
  EXPECT_EQ(Write(fd, 10000), (Result{5000, 0}));
  EXPECT_EQ(Write(fd, 10000), (Result{-1, EFBIG}));
  FileSystem().close(fd);
  // The limit is per file.
  const int second = Open(Path("second"));
  EXPECT_EQ(Write(second, 10000), (Result{10000, 0}));
  FileSystem().close(second);
}

// Through a stream the failure shows where the buffer hands its bytes on, with what fitted on the
// disk; the next stream is not harmed by the last one's failure.
TEST_F(FaultyFileSystem, AStreamSeesTheFailureAtAFlushOrCloseWithPartOfTheDataOnDisk) {
  struct Case {
    const char* name;
    FileFaultPlan plan;
    bool atClose;  // else at the flush
    int error;
    std::uintmax_t onDisk;
  };
  FileFaultPlan full;
  full.diskFullAt = 300;
  FileFaultPlan limit;
  limit.fileSizeLimit = 200;
  FileFaultPlan failClose;
  failClose.failClose = 1;
  const Case cases[] = {
      {"full disk, flush", full, false, ENOSPC, 300},
      {"full disk, close", full, true, ENOSPC, 300},
      {"size limit, close", limit, true, EFBIG, 200},
      {"late write-back error at close", failClose, true, EIO, 1000},
  };
  const std::vector<char> data(1000, 'y');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Path("s"));
    SetFileFaultPlan(c.plan);
    WFILE* stream = _wfopen(u"\\s", u"w+bx");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(fwrite(data.data(), 1, data.size(), stream), data.size());  // buffered: no failure yet
    EXPECT_EQ(FileWriteCount(), 0);
    if (!c.atClose) {
      EXPECT_EQ(fflush(stream), -1);
      EXPECT_EQ(StreamError(stream), c.error);
    }
    errno = 0;
    const int closed = fclose(stream);
    if (c.atClose) {
      EXPECT_EQ(closed, -1);
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(fs::file_size(Path("s")), c.onDisk);
  }
}

TEST_F(FaultyFileSystem, LateSyncAndCloseErrorsComeOnceAtTheirCall) {
  FileFaultPlan plan;
  plan.failSync = 2;
  plan.failClose = 2;
  SetFileFaultPlan(plan);
  const int a = Open(Path("a")), b = Open(Path("b")), c = Open(Path("c"));
  EXPECT_EQ(FileSystem().sync(a), 0);
  EXPECT_EQ(FileSystem().sync(b), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(FileSystem().sync(c), 0);
  EXPECT_EQ(FileSystem().close(a), 0);
  EXPECT_EQ(FileSystem().close(b), -1);
  EXPECT_EQ(errno, EIO);
  // As on a real system the descriptor is closed all the same.
  EXPECT_EQ(fcntl(b, F_GETFD), -1);
  EXPECT_EQ(FileSystem().close(c), 0);
  EXPECT_EQ(FileSyncCount(), 3);
}

TEST_F(FaultyFileSystem, AReadOnlyFileSystemRefusesEveryChangeAndStillReads) {
  {
    const int fd = Open(Path("kept"));
    ASSERT_EQ(Write(fd, 10).n, 10);
    FileSystem().close(fd);
  }
  FileFaultPlan plan;
  plan.readOnly = true;
  SetFileFaultPlan(plan);
  const int flags[] = {O_WRONLY, O_RDWR, O_WRONLY | O_CREAT | O_EXCL, O_RDONLY | O_TRUNC};
  for (int f : flags) {
    SCOPED_TRACE(f);
    EXPECT_EQ(Open(Path(f & O_EXCL ? "new" : "kept"), f), -1);
    EXPECT_EQ(errno, EROFS);
  }
  EXPECT_EQ(FileSystem().rename(Path("kept").c_str(), Path("moved").c_str()), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(FileSystem().remove(Path("kept").c_str()), -1);
  EXPECT_EQ(errno, EROFS);
  const int reader = Open(Path("kept"), O_RDONLY);
  ASSERT_GE(reader, 0);
  char back[16];
  EXPECT_EQ(FileSystem().read(reader, back, sizeof back), 10);
  FileSystem().close(reader);
  EXPECT_FALSE(fs::exists(Path("new")));
  EXPECT_EQ(fs::file_size(Path("kept")), 10u);
}

TEST_F(FaultyFileSystem, ANameTakenJustBeforeAnExclusiveCreateIsRefusedAndLeftAlone) {
  FileFaultPlan plan;
  plan.namesTaken = 1;
  SetFileFaultPlan(plan);
  EXPECT_EQ(_wfopen(u"\\x.jpg", u"w+bx"), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(fs::exists(Path("x.jpg")));
  WFILE* second = _wfopen(u"\\y.jpg", u"w+bx");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(fclose(second), 0);
  // Creating or replacing without "x" is not affected.
  plan.namesTaken = 5;
  SetFileFaultPlan(plan);
  WFILE* plain = _wfopen(u"\\x.jpg", u"w+b");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(fclose(plain), 0);
}

}  // namespace
