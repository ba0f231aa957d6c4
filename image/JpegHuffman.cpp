// Huffman coder of the fast paths: the coefficients are gathered in zigzag order once, a 64-bit
// mask of the non-zero ones drives the loop, and codes leave the accumulator 32 bits at a time.
#include <algorithm>

#include "image/JpegConstants.h"
#include "image/JpegKernels.h"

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

// Bit k set when zigzag coefficient k is not zero.
std::uint64_t NonZeroMask(const std::int16_t* zigzag) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t zeros = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(zigzag + 16 * i));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(zigzag + 16 * i + 8));
    const __m128i packed = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    zeros |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(packed)))
             << (16 * i);
  }
  return ~zeros;
#else
  std::uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) mask |= static_cast<std::uint64_t>(zigzag[k] != 0) << k;
  return mask;
#endif
}

// Code and extra bits of a value in one put: size is its category, the extra bits are the
// value itself or, for a negative one, its one's complement magnitude.
inline void PutValue(HuffmanWriter& w, std::uint32_t entry, std::int32_t value, std::uint32_t magnitude,
                     int size) {
  const std::uint32_t sign = static_cast<std::uint32_t>(value >> 31);
  const std::uint32_t extra = (magnitude ^ sign) & ((1u << size) - 1);
  PutBits(w, ((entry & 0xFFFF) << size) | extra, static_cast<int>(entry >> 16) + size);
}

inline int SizeOf(std::uint32_t magnitude) {
  return magnitude ? 32 - __builtin_clz(magnitude) : 0;
}

}  // namespace

void EncodeBlockFast(const std::int16_t* block, HuffmanWriter& w, std::int16_t& predictor,
                     const std::uint32_t* dcCodes, const std::uint32_t* acCodes) {
  alignas(16) std::int16_t zigzag[64];
  for (int k = 0; k < 64; ++k) zigzag[k] = block[ZigzagSource[k]];

  const std::int32_t diff = block[0] - predictor;
  predictor = block[0];
  const std::uint32_t dcMagnitude = static_cast<std::uint32_t>(diff < 0 ? -diff : diff);
  const int dcSize = SizeOf(dcMagnitude);
  PutValue(w, dcCodes[dcSize], diff, dcMagnitude, dcSize);

  std::uint64_t pending = NonZeroMask(zigzag) & ~std::uint64_t{1};
  const bool endsWithZero = (pending >> 63) == 0;
  int last = 0;
  while (pending) {
    const int k = __builtin_ctzll(pending);
    pending &= pending - 1;
    int run = k - last - 1;
    last = k;
    for (; run >= 16; run -= 16) {
      const std::uint32_t zrl = acCodes[0xF0];
      PutBits(w, zrl & 0xFFFF, static_cast<int>(zrl >> 16));
    }
    const std::int32_t value = zigzag[k];
    // Category 11 has no AC code: the magnitude stops at 1023.
    const std::uint32_t magnitude = std::min<std::uint32_t>(value < 0 ? -value : value, 1023);
    const int size = SizeOf(magnitude);
    PutValue(w, acCodes[run * 16 + size], value, magnitude, size);
  }
  if (endsWithZero) {
    const std::uint32_t eob = acCodes[0x00];
    PutBits(w, eob & 0xFFFF, static_cast<int>(eob >> 16));
  }
}

}  // namespace jpeg
