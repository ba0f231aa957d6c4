// Nothing is allocated per frame: a hundred frames in every state and mode make no allocation.
#include "tests/CaptureTestFixture.h"

#include <atomic>
#include <cstdlib>
#include <new>


namespace {
// Both are atomic because operator new can run on several threads while a count is on.
std::atomic<bool> Counting{false};
std::atomic<long> Allocations{0};
}  // namespace

// The test program's allocator counts while a test asks it to. Every form allocates with malloc
// and frees with free; GCC, inlining a delete, cannot see that the new it pairs with did too.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// malloc(0) may return null, which would look like a failure here, so an empty request asks for
// one byte.
void* operator new(std::size_t size) {
  if (Counting) ++Allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The array forms only forward, so one array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  if (Counting) ++Allocations;
  const std::size_t alignment = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 100
  // bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
  if (void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
// The nothrow forms count in the same way but hand a null from malloc to the caller instead of
// throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (Counting) ++Allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  if (Counting) ++Allocations;
  const std::size_t alignment = static_cast<std::size_t>(align);
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
  return operator new(size, align, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

using namespace capture_test;

namespace {

class Allocation : public CaptureWorld {
 protected:
  void SetUp() override {
    CaptureWorld::SetUp();
    UseTestMicrophone();
  }
  // Ends the count first, so the base class's own teardown is not counted.
  void TearDown() override {
    Counting = false;
    CaptureWorld::TearDown();
  }

  // Allocations made by a hundred frames, 20 ms apart (no Interval shot falls due).
  long HundredFrames() {
    // The picture's storage is allocated before the count starts; the loop then changes it in
    // place.
    auto frame = FlatFrame(100);
    Allocations = 0;
    Counting = true;
    for (int i = 0; i < 100; ++i) {
      // One byte differs from frame to frame, so no two frames of a run are identical.
      frame[1] = static_cast<std::uint8_t>(i);
      FrameAt(tick + 20, frame);
    }
    Counting = false;
    return Allocations;
  }
};

TEST_F(Allocation, NoFrameAllocatesInAnyStateOrMode) {
  Counting = true;
  // At least 64 characters do not fit inside the string object itself, and the length is known
  // only at run time. Without this check a counter that never counted would pass every step below.
  std::string seen(64 + tick % 2, 'x');  // the counter sees an allocation
  Counting = false;
  ASSERT_EQ(Allocations, 1);
  // Fed ahead of the counted runs: 96000 bytes, which is 6 s at 16000 bytes a second, against 2 s
  // of frames in one run.
  std::vector<std::uint8_t> sound(640 * 150, 7);
  FeedTestWave(sound.data(), sound.size());
  struct Step {
    const char* what;
    std::function<void()> enter;
  };
  // The order matters: each step starts from the state and mode that the one before it left.
  const Step steps[] = {
      {"Photo, Live", [] {}},
      {"Photo, held", [&] {
         OnKey(Action);
         auto frame = FlatFrame(50);
         Frame(frame);
       }},
      {"Interval, running", [&] {
         OnKey(Action);  // keeps the held photo
         SetMode(CaptureModeValue::Interval);
         OnKey(Action);
       }},
      {"Video, recording with sound", [&] {
         // The first press ends the running series and the second, after the mode change, starts
         // the recording.
         OnKey(Action);
         SetMode(CaptureModeValue::Video);
         OnKey(Action);
       }},
      {"Video, paused", [] { OnKey(Action); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Entering a state lies outside the count, so only the frames that follow must do without
    // allocation.
    step.enter();
    EXPECT_EQ(HundredFrames(), 0);
  }
  // Checks that the last press really paused the movie.
  EXPECT_EQ(State.AppState, AppStateValue::Held);
}

}  // namespace
