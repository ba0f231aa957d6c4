// The processor's features and how every codec's kernel table chooses from them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "image/BmpRow.h"
#include "image/JpegEncoder.h"
#include "image/JpegKernels.h"
#include "platform/CpuFeatures.h"
#include "platform/KernelDispatch.h"
#include "preview/Preview.h"
#include "preview/PreviewKernels.h"

namespace {

// The same hooks for each codec.
struct Codec {
  // Printed with each failed check, because the loops below run the same checks on one codec after
  // another.
  const char* name;
  // std::function hides the Kernels type of the table, so dispatchers of different types fit in
  // one vector.
  std::function<const char*()> active;
  std::function<std::vector<const char*>()> supported;
  std::function<bool(const char*)> use;
  std::function<void()> useFastest;
  std::function<const char*(std::uint32_t)> fastestFor;  // the path the table picks
};

// The lambdas hold the dispatcher by reference, so it must outlive the Codec. The dispatchers
// passed in by Codecs() are globals, which makes it fine to build and drop Codec lists freely.
template <typename Kernels>
Codec CodecOf(const char* name, simd::Dispatch<Kernels>& d) {
  // The first four hooks work on the dispatcher's current state. The last one looks up the table
  // for a feature mask given by the caller and leaves the active path as it is.
  return {name,
          [&d] { return simd::ActivePath(d); },
          [&d] { return simd::SupportedPaths(d); },
          [&d](const char* path) { return simd::UsePath(d, path); },
          [&d] { simd::UseFastestPath(d); },
          [&d](std::uint32_t features) { return d.table[simd::FastestIndex(d.table, features)].name; }};
}

// The order is part of the contract: tests below use index 0 for preview, 1 for jpeg and 2 for
// bmp.
std::vector<Codec> Codecs() {
  return {CodecOf("preview", PreviewDispatch), CodecOf("jpeg", JpegDispatch),
          CodecOf("bmp", BmpRowDispatch)};
}

// The active paths and the feature limit are global, so each test has to leave them as the next
// one expects them.
class KernelTables : public ::testing::Test {
 protected:
  // The limit is lifted first. In the other order useFastest would choose under the old limit, and
  // a codec could stay on "scalar" for the tests that follow.
  void TearDown() override {
    cpu::LimitFeatures(cpu::AllFeatures);
    for (const Codec& codec : Codecs()) codec.useFastest();
  }
};

#if defined(__x86_64__) && !defined(__clang__)
// The compiler's own run-time check reads the same CPUID bits and operating-system state.
TEST_F(KernelTables, DetectionAgreesWithTheCompilersRuntime) {
  // Fills in the runtime's feature data that __builtin_cpu_supports reads.
  __builtin_cpu_init();
  struct Case {
    std::uint32_t feature;
    bool supported;
    const char* name;
  };
  // The builtin returns an int that may be any nonzero value, so "!= 0" makes it a bool that can
  // be compared with the masked bit.
  const Case cases[] = {
      {cpu::Sse2, __builtin_cpu_supports("sse2") != 0, "sse2"},
      {cpu::Ssse3, __builtin_cpu_supports("ssse3") != 0, "ssse3"},
      {cpu::Avx2, __builtin_cpu_supports("avx2") != 0, "avx2"},
      {cpu::Bmi1, __builtin_cpu_supports("bmi") != 0, "bmi"},
      {cpu::Bmi2, __builtin_cpu_supports("bmi2") != 0, "bmi2"},
      {cpu::Lzcnt, __builtin_cpu_supports("lzcnt") != 0, "lzcnt"},
      {cpu::Avx512F, __builtin_cpu_supports("avx512f") != 0, "avx512f"},
      {cpu::Avx512Bw, __builtin_cpu_supports("avx512bw") != 0, "avx512bw"},
      {cpu::Avx512Vnni, __builtin_cpu_supports("avx512vnni") != 0, "avx512vnni"},
      {cpu::Avx512Vbmi, __builtin_cpu_supports("avx512vbmi") != 0, "avx512vbmi"},
      {cpu::Avx512Vbmi2, __builtin_cpu_supports("avx512vbmi2") != 0, "avx512vbmi2"},
  };
  for (const Case& c : cases) EXPECT_EQ((cpu::Detected() & c.feature) != 0, c.supported) << c.name;
  EXPECT_EQ(cpu::Detected() & cpu::Neon, 0u);
}
#endif

#if defined(__aarch64__)
TEST_F(KernelTables, NeonIsAlwaysThere) { EXPECT_EQ(cpu::Detected(), cpu::Neon); }
#endif

// Which set each table picks for a processor with these features: a set is chosen only when every
// feature its code is built for is there.
#if defined(__x86_64__)
TEST_F(KernelTables, EachTablePicksTheFastestSetTheFeaturesAllow) {
  using namespace cpu;
  struct Case {
    const char* what;
    std::uint32_t features;
    const char* preview;
    const char* jpeg;
    const char* bmp;
  };
  // The rows sit close to each set's limit. A table without a set for a feature skips it: with
  // SSE2 alone bmp stays "scalar", and with SSSE3 added only bmp moves. The jpeg table asks for
  // more than AVX2: with BMI1 and BMI2 but no LZCNT it stays on "sse2". The "avx-512 without" rows
  // each leave something out, and none of the tables then picks "avx512"; the one built on Avx2Set
  // instead of Avx2Bmi2Set also drops jpeg to "sse2".
  const Case cases[] = {
      {"nothing", 0, "scalar", "scalar", "scalar"},
      {"baseline", Sse2, "sse2", "sse2", "scalar"},
      {"ssse3", Sse2 | Ssse3, "sse2", "sse2", "ssse3"},
      {"avx2 without bmi2 and lzcnt", Sse2 | Ssse3 | Avx2, "avx2", "sse2", "avx2"},
      {"avx2 without lzcnt", Sse2 | Avx2 | Bmi1 | Bmi2, "avx2", "sse2", "avx2"},
      {"avx2, bmi and lzcnt", Sse2 | Ssse3 | Avx2 | Bmi1 | Bmi2 | Lzcnt, "avx2", "avx2", "avx2"},
      {"avx-512 without vnni", Avx2Bmi2Set | Avx512F | Avx512Bw | Avx512Vbmi, "avx2", "avx2", "avx2"},
      {"avx-512 without vbmi", Avx2Set | Avx512F | Avx512Bw | Avx512Vnni, "avx2", "sse2", "avx2"},
      {"avx-512 without vbmi2", Avx2Bmi2Set | Avx512F | Avx512Bw | Avx512Vnni | Avx512Vbmi, "avx2", "avx2", "avx2"},
      {"avx-512 with vnni, vbmi and vbmi2", Avx512Set, "avx512", "avx512", "avx512"},
      {"everything", AllFeatures, "avx512", "avx512", "avx512"},
  };
  // The masks are arguments and no kernel runs, so the AVX-512 rows can be checked on a processor
  // without AVX-512.
  const std::vector<Codec> codecs = Codecs();
  for (const Case& c : cases) {
    EXPECT_STREQ(codecs[0].fastestFor(c.features), c.preview) << c.what;
    EXPECT_STREQ(codecs[1].fastestFor(c.features), c.jpeg) << c.what;
    EXPECT_STREQ(codecs[2].fastestFor(c.features), c.bmp) << c.what;
  }
}
#elif defined(__aarch64__)
// Here the tables are asked with two masks: no features, then NEON alone.
TEST_F(KernelTables, EachTablePicksNeonWhenItIsThere) {
  const std::vector<Codec> codecs = Codecs();
  for (const Codec& codec : codecs) {
    EXPECT_STREQ(codec.fastestFor(0), "scalar") << codec.name;
    EXPECT_STREQ(codec.fastestFor(cpu::Neon), "neon") << codec.name;
  }
}
#endif

// Three answers must agree after useFastest: the active path, the head of the supported list and
// the table's pick for the current features. The emptiness check comes first because front() and
// back() need an element.
TEST_F(KernelTables, EveryCodecStartsOnItsFastestPathAndEndsItsListWithScalar) {
  for (const Codec& codec : Codecs()) {
    codec.useFastest();
    const std::vector<const char*> paths = codec.supported();
    ASSERT_FALSE(paths.empty()) << codec.name;
    EXPECT_STREQ(codec.active(), paths.front()) << codec.name;
    EXPECT_STREQ(paths.back(), "scalar") << codec.name;
    EXPECT_STREQ(codec.active(), codec.fastestFor(cpu::Features())) << codec.name;
  }
}

// Begins on "scalar" so that a refused name that still switched to a faster path would show.
TEST_F(KernelTables, ForcingAPathTheTableLacksChangesNothing) {
  for (const Codec& codec : Codecs()) {
    ASSERT_TRUE(codec.use("scalar")) << codec.name;
    // Near misses as well as unknown names: "scalar2" would pass a prefix comparison and "AVX2"
    // one that ignores case.
    for (const char* path : {"", "mmx", "scalar2", "AVX2"}) {
      EXPECT_FALSE(codec.use(path)) << codec.name << " " << path;
      EXPECT_STREQ(codec.active(), "scalar") << codec.name << " " << path;
    }
#if defined(__x86_64__)
    EXPECT_FALSE(codec.use("neon")) << codec.name;
#endif
    codec.useFastest();
    EXPECT_STREQ(codec.active(), codec.supported().front()) << codec.name;
  }
}

// A test that takes features away sees every codec fall back, and cannot force a path it took.
TEST_F(KernelTables, LimitedFeaturesLowerEveryCodec) {
  // The limit comes before useFastest, which makes the choice. With no features left the supported
  // list shrinks to its one entry, "scalar".
  cpu::LimitFeatures(0);
  for (const Codec& codec : Codecs()) {
    codec.useFastest();
    EXPECT_STREQ(codec.active(), "scalar") << codec.name;
    ASSERT_EQ(codec.supported().size(), 1u) << codec.name;
    for (const char* path : {"sse2", "ssse3", "avx2", "avx512", "neon"}) {
      EXPECT_FALSE(codec.use(path)) << codec.name << " " << path;
    }
  }
#if defined(__x86_64__)
  // SSE2 alone separates the tables: preview and jpeg have a path for it, bmp does not. The
  // expected names follow the order of Codecs().
  cpu::LimitFeatures(cpu::Sse2);
  const char* expected[] = {"sse2", "sse2", "scalar"};
  const std::vector<Codec> codecs = Codecs();
  for (std::size_t i = 0; i < codecs.size(); ++i) {
    codecs[i].useFastest();
    EXPECT_STREQ(codecs[i].active(), expected[i]) << codecs[i].name;
  }
#endif
  // Lifting the limit must bring back the choice for the detected features, so a limit leaves
  // nothing behind.
  cpu::LimitFeatures(cpu::AllFeatures);
  for (const Codec& codec : Codecs()) {
    codec.useFastest();
    EXPECT_STREQ(codec.active(), codec.fastestFor(cpu::Detected())) << codec.name;
  }
}

}  // namespace
