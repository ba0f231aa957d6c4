/*
 * Checks the way from a packed 4:2:2 frame to a finished JPEG stream, and the interchangeable
 * kernel sets that do the work. Bit strings worked out by hand pin down the block coders; the
 * faster kernel sets are then compared with the scalar one, both stage by stage (loading,
 * transforming and coding an MCU) and as whole streams. Stream tests choose a path by name, kernel
 * tests call the entries of the dispatch table directly. Coding carries state from block to block,
 * the DC predictor and the bits that do not yet fill a byte, so several tests start with some
 * already pending.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "image/JpegConstants.h"
#include "image/JpegEncoder.h"
#include "image/JpegKernels.h"
#include "tests/JpegTestSupport.h"

namespace {

using namespace jpegtest;

// The two bytes dropped at the end are the end marker. The stream must hold at least the header
// and that marker, so callers assert a successful encode first where they need the data.
std::vector<std::uint8_t> Entropy(const std::vector<std::uint8_t>& stream) {
  return {stream.begin() + JpegHeaderLength, stream.end() - 2};
}

std::vector<std::uint8_t> UniformFrame(int width, int height, std::uint8_t u, std::uint8_t y,
                                       std::uint8_t v) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 2);
  // Four bytes hold two pixels as U, Y, V, Y, so the frame needs an even number of pixels.
  for (std::size_t i = 0; i < frame.size(); i += 4) {
    frame[i] = u;
    frame[i + 1] = y;
    frame[i + 2] = v;
    frame[i + 3] = y;
  }
  return frame;
}

// Bits given as a string of 0 and 1 to bytes; the last byte filled with ones.
std::vector<std::uint8_t> Bytes(const std::string& bits) {
  // The 20 bits of one grey MCU become 0x28, 0xA0, 0x0F. No 0x00 is added after a 0xFF, so this
  // fits only bits that form no such byte.
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::string byte = bits.substr(i, 8);
    byte.resize(8, '1');
    out.push_back(static_cast<std::uint8_t>(std::stoi(byte, nullptr, 2)));
  }
  return out;
}

JpegTables TablesAt(int shift) {
  JpegEncoder encoder{};
  jpeg::setQuality(encoder, shift);
  return encoder.tables;
}

TEST(JpegPipeline, MidGreyFrameCodesZeroBlocks) {
  // Per MCU: Y0 and Y1 "00" + "1010", Cb and Cr "00" + "00": 20 bits.
  const std::string mcu = "00101000101000000000";
  for (const char* path : SupportedJpegPaths()) {
    for (auto [w, h, mcus] : {std::tuple{16, 8, 1}, {32, 16, 4}, {48, 8, 3}}) {
      // Samples of 128 become 0 after the level shift, so all coefficients and DC differences are
      // 0. An MCU covers 16x8 pixels, which makes four of them in 32x16.
      const auto frame = UniformFrame(w, h, 128, 128, 128);
      const Encoded e = Encode(frame, w, h, 1, 1, 2, path);
      ASSERT_TRUE(e.ok);
      std::string bits;
      for (int i = 0; i < mcus; ++i) bits += mcu;
      EXPECT_EQ(Entropy(e.stream), Bytes(bits)) << path << " " << w << "x" << h;
      EXPECT_EQ(e.stream.size(), JpegHeaderLength + (bits.size() + 7) / 8 + 2);
      EXPECT_EQ(e.stream[e.stream.size() - 2], 0xFF);
      EXPECT_EQ(e.stream.back(), 0xD9);
    }
  }
}

TEST(JpegPipeline, WhiteLumaBlockHasOnlyItsDcCoefficient) {
  const JpegTables t = TablesAt(0);
  alignas(32) std::int16_t block[64];
  // White is 255 - 128 = 127 in each sample. The DC coefficient is 8 * 127 = 1016, and 1016 / 16 =
  // 63.5 has to round up to 64.
  std::fill(block, block + 64, 127);
  EXPECT_EQ(jpeg::forwardDctQuantize(block, t.lumaScaledQuantizer), 0);
  EXPECT_EQ(block[0], 64);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;

  // First Y0: DC difference 64 (category 7: "11110" + "1000000") and end of block; every other
  // block a zero difference.
  for (const char* path : SupportedJpegPaths()) {
    const Encoded e = Encode(UniformFrame(16, 8, 128, 255, 128), 16, 8, 1, 1, 0, path);
    ASSERT_TRUE(e.ok);
    // The stream has 30 bits: 16 for Y0, 6 for Y1 and 4 for each chrominance block. Two ones fill
    // the last byte, 000000 becoming 0x03.
    EXPECT_EQ(Entropy(e.stream), (std::vector<std::uint8_t>{0xF4, 0x0A, 0x28, 0x03})) << path;
  }
}

struct BlockCase {
  const char* name;
  std::vector<std::pair<int, int>> zigzagValues;  // (zigzag position, value); 0 is DC
  std::string bits;                               // the bits expected, before stuffing
};

std::string CodeBits(std::uint32_t entry) {
  std::string bits;
  // Counting down from the stored length keeps leading zeros: code 2 of length 3 gives 010, not
  // 10.
  for (int i = static_cast<int>(entry >> 16) - 1; i >= 0; --i) bits += ((entry >> i) & 1) ? '1' : '0';
  return bits;
}

// Bytes with 0x00 after every 0xFF, the last partial byte left-aligned; and the bit position.
std::pair<std::vector<std::uint8_t>, int> Stuff(const std::string& bits) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  for (; i + 8 <= bits.size(); i += 8) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2)));
    if (out.back() == 0xFF) out.push_back(0);
  }
  const int rest = static_cast<int>(bits.size() - i);
  // Stuffed bytes count as well, because the coders' positions count what was written: eight ones
  // give position 16, not 8.
  const int position = static_cast<int>(out.size()) * 8 + rest;
  if (rest) out.push_back(static_cast<std::uint8_t>(std::stoi(bits.substr(i), nullptr, 2) << (8 - rest)));
  return {out, position};
}

// Codes a block given in zigzag terms with the definition and with the fast coder.
void CheckBlock(const BlockCase& c, const JpegTables& t) {
  alignas(32) std::int16_t block[64] = {};
  // TransposedZigzag holds byte offsets into a block of 16-bit values, so half an entry is the
  // array index.
  for (auto [k, value] : c.zigzagValues) block[jpeg::TransposedZigzag[k] / 2] = static_cast<std::int16_t>(value);
  const auto [bytes, bits] = Stuff(c.bits);

  std::vector<std::uint8_t> out(512, 0);
  std::int32_t position = 0;
  // Starting from 0 makes the coded DC difference equal to the DC value itself. Afterwards the
  // predictor must hold that value, ready for the next block.
  std::int16_t predictor = 0;
  EXPECT_EQ(jpeg::encodeBlock(block, out.data(), position, predictor, t.dcLumaCodes, t.acLumaCodes), 0);
  EXPECT_EQ(position, bits) << c.name;
  EXPECT_EQ(predictor, block[0]);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + bytes.size()), bytes) << c.name;

  std::vector<std::uint8_t> fast(512, 0);
  jpeg::HuffmanWriter w{fast.data(), 0, 0};
  std::int16_t fastPredictor = 0;
  jpeg::EncodeBlockFast(block, w, fastPredictor, t.dcLumaCodes, t.acLumaCodes);
  // The fast coder may leave whole bytes in the writer. The oldest bits are the highest of the
  // w.count valid ones, so bytes are taken from the top, and through EmitStuffedByte so that 0xFF
  // still gets its 0x00.
  for (; w.count >= 8; w.count -= 8) jpeg::EmitStuffedByte(w, static_cast<std::uint32_t>(w.bits >> (w.count - 8)) & 0xFF);
  // The partial byte is stored without moving next; the position below would otherwise count its
  // bits twice.
  if (w.count) *w.next = static_cast<std::uint8_t>(w.bits << (8 - w.count));
  EXPECT_EQ((w.next - fast.data()) * 8 + w.count, bits) << c.name;
  EXPECT_EQ(std::vector<std::uint8_t>(fast.begin(), fast.begin() + bytes.size()), bytes) << c.name;
}

TEST(JpegPipeline, BlockCodingCases) {
  const JpegTables t = TablesAt(2);
  const std::string zrl = "11111111001", eob = "1010", dc0 = "00";
  // Runs count the zeros since the last coded coefficient: position 63 alone follows 62 = 3 * 16 +
  // 14 zeros, hence three ZRLs and symbol 0xE1. A negative value of category n is stored as value
  // + 2^n - 1, so -5 in category 3 becomes 2, or 010.
  const BlockCase cases[] = {
      // 20 zeros, then 1: one ZRL, then run 4 size 1, its extra bit, end of block.
      {"zrl", {{21, 1}}, dc0 + zrl + "111011" + "1" + eob},
      // Last coefficient non-zero: three ZRLs, run 14 size 1, and no end of block.
      {"last", {{63, 1}}, dc0 + zrl + zrl + zrl + CodeBits(t.acLumaCodes[0xE1]) + "1"},
      // Zigzag 62 last: run 13, the extra bit of -1, then end of block.
      {"eob", {{62, -1}}, dc0 + zrl + zrl + zrl + CodeBits(t.acLumaCodes[0xD1]) + "0" + eob},
      // DC 2047: category 11; the 0xFF byte it makes is followed by 0x00.
      {"stuff", {{0, 2047}}, "111111110" "11111111111" + eob},
      {"dc-negative", {{0, -5}}, "100" "010" + eob},
      // Category 11 has no AC code: 1500 is coded as 1023, -2000 as -1023.
      {"clamp", {{1, 1500}}, dc0 + "1111111110000011" + "1111111111" + eob},
      {"clamp-negative", {{1, -2000}}, dc0 + "1111111110000011" + "0000000000" + eob},
  };
  for (const BlockCase& c : cases) CheckBlock(c, t);
  // Checks the helper that the block cases rely on: 111111110, eleven ones and 1010 make 0xFF,
  // 0x7F, 0xFA, and the stuffed zero goes behind the first.
  EXPECT_EQ(Stuff(cases[3].bits).first, (std::vector<std::uint8_t>{0xFF, 0x00, 0x7F, 0xFA}));
}

TEST(JpegPipeline, ClampedValueCodesLikeTheLargestCategoryTen) {
  const JpegTables t = TablesAt(6);
  // -1024 is the first value beyond category 10 on the negative side, 32767 the largest the type
  // holds. DC stays 0, so only the AC limit is tested.
  for (auto [big, limit] : {std::pair{1500, 1023}, {-1024, -1023}, {32767, 1023}}) {
    alignas(32) std::int16_t a[64] = {}, b[64] = {};
    a[jpeg::TransposedZigzag[5] / 2] = static_cast<std::int16_t>(big);
    b[jpeg::TransposedZigzag[5] / 2] = static_cast<std::int16_t>(limit);
    std::uint8_t outA[64] = {}, outB[64] = {};
    std::int32_t pa = 0, pb = 0;
    std::int16_t da = 0, db = 0;
    jpeg::encodeBlock(a, outA, pa, da, t.dcLumaCodes, t.acLumaCodes);
    jpeg::encodeBlock(b, outB, pb, db, t.dcLumaCodes, t.acLumaCodes);
    EXPECT_EQ(pa, pb);
    EXPECT_EQ(0, std::memcmp(outA, outB, sizeof outA)) << big;
  }
}

TEST(JpegPipeline, PendingBitsWaitInTheNextByte) {
  const JpegTables t = TablesAt(2);
  alignas(32) std::int16_t zero[64] = {};
  std::uint8_t out[8] = {};
  std::int32_t position = 0;
  std::int16_t predictor = 0;
  // Both calls share position and predictor, as successive blocks of a picture do. The second must
  // keep the six bits in out[0] and go on at the seventh.
  jpeg::encodeBlock(zero, out, position, predictor, t.dcLumaCodes, t.acLumaCodes);
  EXPECT_EQ(position, 6);
  EXPECT_EQ(out[0], 0x28);  // "001010" and two free zero bits
  jpeg::encodeBlock(zero, out, position, predictor, t.dcLumaCodes, t.acLumaCodes);
  EXPECT_EQ(position, 12);
  EXPECT_EQ(out[0], 0x28 | 0x00);  // "00101000" then "1010" waits in out[1]
  EXPECT_EQ(out[1], 0xA0);
}

// A picture whose pixels are each repeated h times across and v times down encodes, with
// decimation (h, v), exactly as the picture itself does without decimation.
std::vector<std::uint8_t> Enlarge(const std::vector<std::uint8_t>& frame, int width, int height,
                                  int h, int v) {
  std::vector<std::uint8_t> big(frame.size() * h * v);
  const std::size_t bigRow = static_cast<std::size_t>(width) * h * 2;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = &big[static_cast<std::size_t>(y) * v * bigRow];
    for (int x = 0; x < width; x += 2) {
      const std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * width + x) * 2];
      // Only factors 1 and 2 are handled: an h other than 1 is treated as a doubling.
      if (h == 1) {
        std::memcpy(row + x * 2, p, 4);
      } else {
        // The pair U Y0 V Y1 becomes four pixels, Y0 twice and then Y1 twice, with U and V
        // repeated. Averaging equal samples returns the same value, so no rounding can hide a
        // wrong source pixel.
        const std::uint8_t pair[8] = {p[0], p[1], p[2], p[1], p[0], p[3], p[2], p[3]};
        std::memcpy(row + x * 4, pair, 8);
      }
    }
    if (v == 2) std::memcpy(row + bigRow, row, bigRow);
  }
  return big;
}

TEST(JpegPipeline, DecimationReadsTheRightSourcePixels) {
  const auto picture = TexturedFrame(64, 32, 7);
  for (const char* path : SupportedJpegPaths()) {
    const Encoded plain = Encode(picture, 64, 32, 1, 1, 3, path);
    for (auto [h, v] : {std::pair{2, 1}, {1, 2}, {2, 2}}) {
      const auto big = Enlarge(picture, 64, 32, h, v);
      const Encoded decimated = Encode(big, 64 * h, 32 * v, h, v, 3, path);
      EXPECT_EQ(decimated.stream, plain.stream) << path << " " << h << "x" << v;
    }
  }
}

TEST(JpegPipeline, HalvedPictureTakesItsSecondMcuSixtyFourBytesIn) {
  // 640x480 at 2x2: the MCU at x = 16 reads source pixels from x = 32, byte 64 of the row.
  auto source = UniformFrame(640, 480, 128, 128, 128);
  auto picture = UniformFrame(320, 240, 128, 128, 128);
  // Source pixels 32 to 63 of rows 0 to 15 turn white; halved, they are pixels 16 to 31 of rows 0
  // to 7, exactly one MCU. The rows are 1280 and 640 bytes long, and b + 1 picks the luminance
  // byte.
  for (int y = 0; y < 16; ++y)
    for (int b = 64; b < 128; b += 2) source[static_cast<std::size_t>(y) * 1280 + b + 1] = 255;
  for (int y = 0; y < 8; ++y)
    for (int b = 32; b < 64; b += 2) picture[static_cast<std::size_t>(y) * 640 + b + 1] = 255;
  for (const char* path : SupportedJpegPaths()) {
    EXPECT_EQ(Encode(source, 640, 480, 2, 2, 2, path).stream,
              Encode(picture, 320, 240, 1, 1, 2, path).stream) << path;
  }
}

TEST(JpegPipeline, StreamThatWouldOverrunFailsInsideTheBuffer) {
  struct Frame { int w, h; std::vector<std::uint8_t> data; };
  const Frame frames[] = {{64, 32, NoiseFrame(64, 32, 5)}, {320, 240, NoiseFrame(320, 240, 6)}};
  constexpr std::size_t Guard = 64;
  for (const Frame& f : frames) {
    const Encoded full = Encode(f.data, f.w, f.h, 1, 1, 6, "scalar");
    ASSERT_TRUE(full.ok);
    const std::size_t length = full.stream.size();
    // The limits lie around the exact length, inside the end marker, inside the data and right
    // behind the header. None is below the header length, because writeHeader is not told the
    // capacity.
    const std::size_t capacities[] = {length + 1, length, length - 1, length - 2, length / 2,
                                      JpegHeaderLength + 40, JpegHeaderLength + 1, JpegHeaderLength};
    for (const char* path : SupportedJpegPaths()) {
      for (std::size_t capacity : capacities) {
        PathScope scope(path);
        JpegEncoder encoder{};
        encoder.workspace.decimationX = encoder.workspace.decimationY = 1;
        jpeg::setQuality(encoder, 6);
        // The buffer is 64 bytes longer than the capacity passed on, so a write past the limit
        // lands in memory the test owns and can inspect.
        std::vector<std::uint8_t> out(capacity + Guard, 0xA5);
        jpeg::writeHeader(encoder, f.w, f.h, out.data());
        const bool ok = jpeg::encodeFrame(encoder, out.data(), capacity, f.data.data());
        // A capacity equal to the length must be enough; one byte less must fail and leave a total
        // length of 0.
        EXPECT_EQ(ok, capacity >= length) << path << " " << capacity << " of " << length;
        EXPECT_EQ(encoder.info.totalLength, ok ? static_cast<std::int32_t>(length) : 0);
        if (ok) {
          EXPECT_TRUE(std::equal(full.stream.begin(), full.stream.end(), out.begin()));
        }
        for (std::size_t i = capacity; i < capacity + Guard; ++i)
          ASSERT_EQ(out[i], 0xA5) << path << " wrote past capacity " << capacity;
      }
    }
  }
}

TEST(JpegPipeline, EveryImplementationWritesTheSameBytes) {
  for (auto [h, v] : {std::pair{1, 1}, {2, 1}, {1, 2}, {2, 2}}) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      // After decimation the picture is 48x24 in each case: three MCUs across and three down.
      const int sw = 48 * h, sh = 24 * v;
      const auto frame = seed == 1 ? TexturedFrame(sw, sh, seed) : NoiseFrame(sw, sh, seed);
      for (int q = 0; q <= 6; ++q) {
        const Encoded reference = Encode(frame, sw, sh, h, v, q, "scalar");
        ASSERT_TRUE(reference.ok);
        // Stuffing: inside the data every 0xFF is followed by 0x00.
        const auto data = Entropy(reference.stream);
        for (std::size_t i = 0; i + 1 < data.size(); ++i)
          if (data[i] == 0xFF) {
            ASSERT_EQ(data[i + 1], 0x00) << i;
          }
        // The end marker follows directly, so a final 0xFF would have 0xFF behind it instead of
        // its 0x00.
        ASSERT_NE(data.back(), 0xFF);
        for (const char* path : SupportedJpegPaths()) {
          EXPECT_EQ(Encode(frame, sw, sh, h, v, q, path).stream, reference.stream)
              << path << " " << h << "x" << v << " q" << q << " seed " << seed;
        }
      }
    }
  }
}

// The kernel sets of the table that run here, the scalar definition left out.
std::vector<const simd::KernelSet<JpegKernels>*> FastKernelSets() {
  // The pointers refer to entries of the dispatch table. Sets this processor cannot run must stay
  // out, as the tests call the kernels directly. If only the scalar set runs, the list is empty
  // and the comparison loops do nothing.
  std::vector<const simd::KernelSet<JpegKernels>*> sets;
  for (const auto& set : JpegDispatch.table) {
    if (simd::Runs(set, cpu::Features()) && set.kernels != &jpeg::ScalarKernels) sets.push_back(&set);
  }
  return sets;
}

void FillBlock(std::int16_t* block, std::mt19937& random, int range) {
  // A range of 256 gives -128 to 127, and 65536 the whole 16-bit range. The remainder becomes an
  // int before the subtraction, which would wrap in unsigned arithmetic.
  for (int i = 0; i < 64; ++i) block[i] = static_cast<std::int16_t>(static_cast<int>(random() % range) - range / 2);
}

TEST(JpegKernels, TransformsEqualTheDefinitionOnAnySamples) {
  std::mt19937 random(9);
  const JpegTables t = TablesAt(6);
  for (int round = 0; round < 2000; ++round) {
    // 256 covers level-shifted samples; the wider ranges go beyond them, up to values where 16-bit
    // arithmetic can overflow, and there too the kernels must agree.
    const int range = round % 3 == 0 ? 65536 : (round % 3 == 1 ? 256 : 4096);
    McuWorkspace samples{};
    for (std::int16_t* block : {samples.blockY0, samples.blockY1, samples.blockCb, samples.blockCr}) {
      FillBlock(block, random, range);
    }
    McuWorkspace expected = samples;
    jpeg::ScalarKernels.transformMcu(expected, t);
    for (const auto* set : FastKernelSets()) {
      McuWorkspace got = samples;
      set->kernels->transformMcu(got, t);
      // The whole workspace is compared, not only the four blocks, so a kernel must leave every
      // other field as the definition does.
      ASSERT_EQ(0, std::memcmp(&got, &expected, sizeof got)) << set->name << " round " << round;
    }
  }
}

TEST(JpegKernels, McuLoadingEqualsTheDefinition) {
  const auto frame = NoiseFrame(64, 32, 21);
  for (auto [h, v] : {std::pair{1, 1}, {2, 1}, {1, 2}, {2, 2}}) {
    const int width = 64 / h;
    for (int x = 0; x + 16 <= width; x += 16) {
      // x counts decimated pixels of two bytes each, so h = 2 and x = 16 start at byte 64. The
      // width passed is decimated too; times h it is the 64 pixels of a source row.
      const std::uint8_t* src = frame.data() + 2 * h * x;
      McuWorkspace expected{};
      expected.decimationX = h;
      expected.decimationY = v;
      jpeg::ScalarKernels.loadMcu(expected, src, width);
      for (const auto* set : FastKernelSets()) {
        McuWorkspace got{};
        got.decimationX = h;
        got.decimationY = v;
        set->kernels->loadMcu(got, src, width);
        EXPECT_EQ(0, std::memcmp(&got, &expected, sizeof got)) << set->name << " " << h << "x" << v << " x " << x;
      }
    }
  }
}

// The bytes a kernel set codes an MCU into behind `pending` bits, the last byte filled with zeros;
// and the predictors after it.
std::vector<std::uint8_t> CodeMcu(const JpegKernels& kernels, const McuWorkspace& ws, const JpegTables& t,
                                  int pending, std::uint64_t pendingBits, std::vector<std::int16_t>& predictors) {
  std::vector<std::uint8_t> out(2 * JpegWorstCaseMcuBytes, 0);
  jpeg::HuffmanWriter w{out.data(), pendingBits, pending};
  // The start values differ and are not zero, so a kernel that ignored or mixed up the predictors
  // would code other DC differences.
  std::int16_t p[3] = {7, -3, 100};
  kernels.codeMcu(ws, t, w, p);
  for (; w.count >= 8; w.count -= 8) jpeg::EmitStuffedByte(w, static_cast<std::uint32_t>(w.bits >> (w.count - 8)) & 0xFF);
  // Here next moves past the partial byte, so that the resize below keeps it.
  if (w.count) *w.next++ = static_cast<std::uint8_t>(w.bits << (8 - w.count));
  out.resize(static_cast<std::size_t>(w.next - out.data()));
  predictors.assign(p, p + 3);
  return out;
}

// Blocks whose codes are the longest the fast coders join: three ZRL codes, a 16-bit run/size code
// and ten extra bits in one (59 bits), two such in a row, one at the last position (no end of
// block), and a block of 63 coefficients of category 10; behind 0 to 7 pending bits.
TEST(JpegKernels, LongestCodesEqualTheDefinition) {
  // Position 50 alone follows 49 = 3 * 16 + 1 zeros: with luminance codes that is 3 * 11 + 16 + 10
  // = 59 bits. Positions 17, 34 and 51 each follow exactly 16 zeros, the shortest run that needs a
  // ZRL, and leave a run of 0.
  const std::vector<std::vector<std::pair<int, int>>> blocks = {
      {{0, 2047}, {50, 1023}},
      {{49, -1023}, {50, 1023}},
      {{0, -2047}, {63, -1023}},
      {{17, 1}, {34, -1023}, {51, 1023}},
      {},
  };
  std::vector<std::pair<int, int>> full;
  for (int k = 0; k < 64; ++k) full.push_back({k, k % 2 ? 1023 : -1023});
  for (int q : {0, 6}) {
    const JpegTables t = TablesAt(q);
    for (std::size_t first = 0; first <= blocks.size(); ++first) {
      McuWorkspace ws{};
      std::int16_t* targets[4] = {ws.blockY0, ws.blockY1, ws.blockCb, ws.blockCr};
      for (int b = 0; b < 4; ++b) {
        // The index wraps round six patterns, the five listed and the full block, so as first
        // advances each pattern reaches each of the four blocks.
        const std::size_t which = (first + b) % (blocks.size() + 1);
        for (auto [k, value] : which == blocks.size() ? full : blocks[which])
          targets[b][jpeg::TransposedZigzag[k] / 2] = static_cast<std::int16_t>(value);
      }
      for (int pending = 0; pending < 8; ++pending) {
        std::vector<std::int16_t> expectedPredictors, predictors;
        // The mask keeps just the pending bits of an alternating pattern: three pending bits are
        // 101, and none gives 0.
        const auto expected = CodeMcu(jpeg::ScalarKernels, ws, t, pending, 0x55u & ((1u << pending) - 1), expectedPredictors);
        for (const auto* set : FastKernelSets()) {
          EXPECT_EQ(CodeMcu(*set->kernels, ws, t, pending, 0x55u & ((1u << pending) - 1), predictors), expected)
              << set->name << " q" << q << " blocks from " << first << " pending " << pending;
          EXPECT_EQ(predictors, expectedPredictors) << set->name;
        }
      }
    }
  }
}

// Coefficients of every size, runs of zeros of every length, and 0 to 7 bits already pending.
TEST(JpegKernels, McuCodingEqualsTheDefinition) {
  std::mt19937 random(31);
  const JpegTables t = TablesAt(3);
  for (int round = 0; round < 500; ++round) {
    McuWorkspace ws{};
    for (std::int16_t* block : {ws.blockY0, ws.blockY1, ws.blockCb, ws.blockCr}) {
      constexpr int ranges[] = {65536, 4096, 64, 8};  // the small ones give codes short enough to join
      FillBlock(block, random, ranges[round % 4]);
      const int zeros = static_cast<int>(random() % 65);
      // A position can be drawn more than once, so zeros is only an upper limit on how many
      // coefficients are cleared here.
      for (int k = 0; k < zeros; ++k) block[random() % 64] = 0;
    }
    const int pending = round % 8;
    const std::uint64_t pendingBits = random() & ((1u << pending) - 1);
    std::vector<std::int16_t> expectedPredictors, predictors;
    const auto expected = CodeMcu(jpeg::ScalarKernels, ws, t, pending, pendingBits, expectedPredictors);
    for (const auto* set : FastKernelSets()) {
      ASSERT_EQ(CodeMcu(*set->kernels, ws, t, pending, pendingBits, predictors), expected) << set->name << " round " << round;
      EXPECT_EQ(predictors, expectedPredictors) << set->name << " round " << round;
    }
  }
}

TEST(JpegPipeline, DefaultPathIsTheFastestSupported) {
  // Selecting the path anew keeps the result independent of whatever an earlier test chose. The
  // list must run from the fastest path down to the scalar one.
  simd::UseFastestPath(JpegDispatch);
  const auto all = SupportedJpegPaths();
  EXPECT_STREQ(simd::ActivePath(JpegDispatch), all.front());
  EXPECT_STREQ(all.back(), "scalar");
}

}  // namespace

namespace {

TEST(JpegPipeline, RefusesUnknownDecimationOrPartialBlocks) {
  const auto frame = jpegtest::NoiseFrame(64, 32, 1);
  struct Case { int h, v, width, height; };
  // Factors 0 and 3 are unsupported, 24 is no multiple of the MCU's 16 columns and 12 none of its
  // 8 rows.
  for (const Case c : {Case{0, 1, 32, 16}, Case{1, 3, 32, 16}, Case{1, 1, 24, 16}, Case{1, 1, 32, 12}}) {
    JpegEncoder encoder{};
    encoder.workspace.decimationX = c.h;
    encoder.workspace.decimationY = c.v;
    jpeg::setQuality(encoder, 2);
    // 64 KiB is far more than these small pictures need, so a refusal cannot come from lack of
    // space.
    std::vector<std::uint8_t> out(1 << 16);
    // encodeFrame takes no size argument; the width and height reach it through encoder.info,
    // which this call fills.
    jpeg::writeHeader(encoder, c.width, c.height, out.data());
    EXPECT_FALSE(jpeg::encodeFrame(encoder, out.data(), out.size(), frame.data())) << c.h << "x" << c.v;
    EXPECT_EQ(encoder.info.totalLength, 0);
  }
}

}  // namespace
