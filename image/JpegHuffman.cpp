// Huffman coder of the fast paths: a 64-bit mask of the non-zero coefficients, moved to zigzag
// order by table, drives the loop; codes leave the accumulator 32 bits at a time.
#include <algorithm>

#include "image/JpegConstants.h"
#include "image/JpegKernels.h"
#include "platform/CpuFeatures.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jpeg {
namespace {

constexpr std::array<std::uint8_t, 64> ZigzagSource = [] {
  std::array<std::uint8_t, 64> table{};
  for (int k = 0; k < 64; ++k) table[k] = TransposedZigzag[k] / 2;
  return table;
}();

// For each byte of a mask over the block's memory order (byte r: coefficients 8r..8r+7), the
// same bits moved to their zigzag positions.
using MaskTable = std::array<std::array<std::uint64_t, 256>, 8>;
constexpr MaskTable ZigzagBits = [] {
  std::array<int, 64> zigzagOf{};
  for (int k = 0; k < 64; ++k) zigzagOf[ZigzagSource[k]] = k;
  MaskTable table{};
  for (int r = 0; r < 8; ++r) {
    for (int b = 0; b < 256; ++b) {
      std::uint64_t bits = 0;
      for (int j = 0; j < 8; ++j)
        if (b & (1 << j)) bits |= std::uint64_t{1} << zigzagOf[r * 8 + j];
      table[r][b] = bits;
    }
  }
  return table;
}();

// Bit i set when block[i] is not zero (memory order). For each coefficient, coded[i] holds in
// its high half the magnitude limited to 1023 (category 11 has no AC code) and in its low half
// the extra bits to send: the magnitude, or its one's complement for a negative value.
std::uint64_t PrepareCoefficients(const std::int16_t* block, std::uint32_t* coded) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i largest = _mm_set1_epi16(1023);
  std::uint64_t zeros = 0;
  for (int i = 0; i < 8; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    const __m128i sign = _mm_srai_epi16(v, 15);
    const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
    const __m128i limited = _mm_subs_epu16(magnitude, _mm_subs_epu16(magnitude, largest));
    const __m128i extra = _mm_xor_si128(limited, sign);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coded + 8 * i), _mm_unpacklo_epi16(extra, limited));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coded + 8 * i + 4), _mm_unpackhi_epi16(extra, limited));
    const int zeroBits = _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(v, zero), zero)) & 0xFF;
    zeros |= static_cast<std::uint64_t>(zeroBits) << (8 * i);
  }
  return ~zeros;
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) {
    const std::int32_t v = block[i];
    const std::uint32_t magnitude = std::min<std::uint32_t>(v < 0 ? -v : v, 1023);
    const std::uint32_t extra = (v < 0 ? ~magnitude : magnitude) & 0xFFFF;
    coded[i] = (magnitude << 16) | extra;
    mask |= static_cast<std::uint64_t>(v != 0) << i;
  }
  return mask;
#endif
}

std::uint64_t ToZigzagOrder(std::uint64_t mask) {
  std::uint64_t zigzag = 0;
  for (int r = 0; r < 8; ++r) zigzag |= ZigzagBits[r][(mask >> (8 * r)) & 0xFF];
  return zigzag;
}

inline int SizeOf(std::uint32_t magnitude) {
  return magnitude ? 32 - __builtin_clz(magnitude) : 0;
}

// The writer's state in locals: stores through the output pointer may alias anything, so a
// writer kept in memory would be reloaded after every byte.
struct LocalWriter {
  explicit LocalWriter(HuffmanWriter& w) : target(w), state(w) {}
  ~LocalWriter() { target = state; }
  HuffmanWriter& target;
  HuffmanWriter state;
};

// Code and extra bits of a value in one put: size is its category, the extra bits are the
// value itself or, for a negative one, its one's complement magnitude.
inline void AddValue(HuffmanWriter& w, std::uint32_t entry, std::int32_t value,
                     std::uint32_t magnitude, int size) {
  const std::uint32_t sign = static_cast<std::uint32_t>(value >> 31);
  const std::uint32_t extra = (magnitude ^ sign) & ((1u << size) - 1);
  AddBits(w, ((entry & 0xFFFF) << size) | extra, static_cast<int>(entry >> 16) + size);
}

[[gnu::always_inline]] inline void EncodeBlockBody(const std::int16_t* block,
                                                   HuffmanWriter& writer, std::int16_t& predictor,
                                                   const std::uint32_t* dcCodes,
                                                   const std::uint32_t* acCodes) {
  LocalWriter local(writer);
  HuffmanWriter& w = local.state;

  const std::int32_t diff = block[0] - predictor;
  predictor = block[0];
  const std::uint32_t dcMagnitude = static_cast<std::uint32_t>(diff < 0 ? -diff : diff);
  const int dcSize = SizeOf(dcMagnitude);
  AddValue(w, dcCodes[dcSize], diff, dcMagnitude, dcSize);
  FlushBytes(w);

  alignas(16) std::uint32_t coded[64];
  std::uint64_t pending = ToZigzagOrder(PrepareCoefficients(block, coded)) & ~std::uint64_t{1};
  const bool endsWithZero = (pending >> 63) == 0;
  int last = 0;
  // Two coefficients (at most 2 x 26 bits behind fewer than 8) go in before bytes are written.
  bool flushNext = false;
  while (pending) {
    const int k = __builtin_ctzll(pending);
    pending &= pending - 1;
    int run = k - last - 1;
    last = k;
    if (run >= 16) {
      const std::uint32_t zrl = acCodes[0xF0];
      for (; run >= 16; run -= 16) PutBits(w, zrl & 0xFFFF, static_cast<int>(zrl >> 16));
      flushNext = false;
    }
    const std::uint32_t word = coded[ZigzagSource[k]];
    const int size = 16 - __builtin_clz(word);  // the magnitude is at least 1
    const std::uint32_t entry = acCodes[run * 16 + size];
    AddBits(w, ((entry & 0xFFFF) << size) | (word & ((1u << size) - 1)),
            static_cast<int>(entry >> 16) + size);
    if (flushNext) FlushBytes(w);
    flushNext = !flushNext;
  }
  if (w.count >= 8) FlushBytes(w);
  if (endsWithZero) {
    const std::uint32_t eob = acCodes[0x00];
    PutBits(w, eob & 0xFFFF, static_cast<int>(eob >> 16));
  }
}

// The four blocks of an MCU with the writer kept in registers throughout.
[[gnu::always_inline]] inline void EncodeMcuBody(const McuWorkspace& ws, const JpegTables& t,
                                                 HuffmanWriter& writer, std::int16_t* predictors) {
  HuffmanWriter w = writer;
  EncodeBlockBody(ws.blockY0, w, predictors[0], t.dcLumaCodes, t.acLumaCodes);
  EncodeBlockBody(ws.blockY1, w, predictors[0], t.dcLumaCodes, t.acLumaCodes);
  EncodeBlockBody(ws.blockCb, w, predictors[1], t.dcChromaCodes, t.acChromaCodes);
  EncodeBlockBody(ws.blockCr, w, predictors[2], t.dcChromaCodes, t.acChromaCodes);
  writer = w;
}

}  // namespace

void EncodeBlockFast(const std::int16_t* block, HuffmanWriter& writer, std::int16_t& predictor,
                     const std::uint32_t* dcCodes, const std::uint32_t* acCodes) {
  EncodeBlockBody(block, writer, predictor, dcCodes, acCodes);
}

void EncodeMcuFast(const McuWorkspace& ws, const JpegTables& t, HuffmanWriter& writer,
                   std::int16_t* predictors) {
  EncodeMcuBody(ws, t, writer, predictors);
}

#if defined(__x86_64__)
// The same code where single-instruction variable shifts and bit counts exist.
LUMEKO_AVX2_BMI2 void EncodeMcuFastBmi2(
    const McuWorkspace& ws, const JpegTables& t, HuffmanWriter& writer,
    std::int16_t* predictors) {
  EncodeMcuBody(ws, t, writer, predictors);
}
#endif

}  // namespace jpeg
