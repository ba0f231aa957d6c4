// AVX-512 kernel set. The transform runs the four blocks of an MCU at once, one in each 128-bit
// lane. The coder builds every code of a block in vectors: the coefficients in zigzag order, their
// categories and extra bits, the non-zero ones packed together, their runs of zeros, the run/size
// codes looked up and joined with any ZRL codes before them and with their extra bits; a scalar
// loop then puts two codes at a time into the accumulator and writes whole bytes once per two.
#if defined(__x86_64__)

#include <immintrin.h>

#include "image/JpegConstants.h"
#include "image/JpegKernels.h"
#include "platform/CpuFeatures.h"
#include "platform/Transpose8x8.h"

// GCC 12's AVX-512 headers start some intrinsics from a deliberately undefined register.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace jpeg {
namespace {

// ---- Transform --------------------------------------------------------------------------------

alignas(64) constexpr std::array<std::int16_t, 64> ShiftMultiplier = [] {
  std::array<std::int16_t, 64> table{};
  for (int i = 0; i < 64; ++i) table[i] = static_cast<std::int16_t>(1 << PreShift[i]);
  return table;
}();

LUMEKO_AVX512 inline __m512i Mul(int c, __m512i x) {
  return _mm512_mulhi_epi16(_mm512_set1_epi16(static_cast<short>(c)), x);
}

[[gnu::always_inline]] LUMEKO_AVX512 inline void Pass(const __m512i* d, __m512i* o) {
  const __m512i t0 = _mm512_adds_epi16(d[0], d[7]), t7 = _mm512_subs_epi16(d[0], d[7]);
  const __m512i t1 = _mm512_adds_epi16(d[1], d[6]), t6 = _mm512_subs_epi16(d[1], d[6]);
  const __m512i t2 = _mm512_adds_epi16(d[2], d[5]), t5 = _mm512_subs_epi16(d[2], d[5]);
  const __m512i t3 = _mm512_adds_epi16(d[3], d[4]), t4 = _mm512_subs_epi16(d[3], d[4]);
  const __m512i e10 = _mm512_adds_epi16(t0, t3), e13 = _mm512_subs_epi16(t0, t3);
  const __m512i e11 = _mm512_adds_epi16(t1, t2), e12 = _mm512_subs_epi16(t1, t2);
  o[0] = _mm512_adds_epi16(e10, e11);
  o[4] = _mm512_subs_epi16(e10, e11);
  const __m512i z1 = Mul(C0_707107, _mm512_slli_epi16(_mm512_adds_epi16(e12, e13), 1));
  o[2] = _mm512_adds_epi16(e13, z1);
  o[6] = _mm512_subs_epi16(e13, z1);
  const __m512i p10 = _mm512_adds_epi16(t4, t5), p11 = _mm512_adds_epi16(t5, t6);
  const __m512i p12 = _mm512_adds_epi16(t6, t7);
  const __m512i z5 = Mul(C0_382683x2, _mm512_subs_epi16(p10, p12));
  const __m512i z2 = _mm512_adds_epi16(Mul(C0_541196, _mm512_slli_epi16(p10, 1)), z5);
  const __m512i z4 = _mm512_adds_epi16(Mul(C1_306563h, _mm512_slli_epi16(p12, 2)), z5);
  const __m512i z3 = Mul(C0_707107, _mm512_slli_epi16(p11, 1));
  const __m512i z11 = _mm512_adds_epi16(t7, z3), z13 = _mm512_subs_epi16(t7, z3);
  o[5] = _mm512_adds_epi16(z13, z2);
  o[3] = _mm512_subs_epi16(z13, z2);
  o[1] = _mm512_adds_epi16(z11, z4);
  o[7] = _mm512_subs_epi16(z11, z4);
}

LUMEKO_AVX512 inline __m128i Load128(const std::int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Row k of each of four blocks, one block a 128-bit lane.
LUMEKO_AVX512 inline __m512i LoadRows(McuWorkspace& ws, int k) {
  const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(ws.blockY0 + 8 * k)),
                                              Load128(ws.blockY1 + 8 * k), 1);
  const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(ws.blockCb + 8 * k)),
                                               Load128(ws.blockCr + 8 * k), 1);
  return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

LUMEKO_AVX512 void TransformMcu(McuWorkspace& ws, const JpegTables& t) {
  __m512i d[8], o[8];
  for (int k = 0; k < 8; ++k) d[k] = LoadRows(ws, k);
  Pass(d, o);  // o[v], lane c of each block: (c, v)
  simd::Transpose8x8(o);
  Pass(o, d);  // d[u], lane v of each block: X(u, v)
  const __m512i one = _mm512_set1_epi16(1);
  __m512i result[8];
  for (int u = 0; u < 8; ++u) {
    const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(ShiftMultiplier.data() + 8 * u));
    const __m256i luma = _mm256_broadcastsi128_si256(Load128(t.lumaScaledQuantizer + 8 * u));
    const __m256i chroma = _mm256_broadcastsi128_si256(Load128(t.chromaScaledQuantizer + 8 * u));
    const __m512i q = _mm512_inserti64x4(_mm512_castsi256_si512(luma), chroma, 1);
    const __m512i shifted = _mm512_mullo_epi16(d[u], _mm512_broadcast_i32x4(m));
    result[u] = _mm512_srai_epi16(_mm512_adds_epi16(_mm512_mulhi_epi16(q, shifted), one), 1);
  }
  // Rows 0..3 and 4..7 of each block into one register each (a 4 by 4 transpose of 128-bit
  // lanes), so that the coder's two loads of a block each read one store.
  std::int16_t* blocks[4] = {ws.blockY0, ws.blockY1, ws.blockCb, ws.blockCr};
  for (int half = 0; half < 2; ++half) {
    const __m512i* r = result + 4 * half;
    const __m512i t0 = _mm512_shuffle_i64x2(r[0], r[1], 0x44), t1 = _mm512_shuffle_i64x2(r[0], r[1], 0xEE);
    const __m512i t2 = _mm512_shuffle_i64x2(r[2], r[3], 0x44), t3 = _mm512_shuffle_i64x2(r[2], r[3], 0xEE);
    _mm512_storeu_si512(blocks[0] + 32 * half, _mm512_shuffle_i64x2(t0, t2, 0x88));
    _mm512_storeu_si512(blocks[1] + 32 * half, _mm512_shuffle_i64x2(t0, t2, 0xDD));
    _mm512_storeu_si512(blocks[2] + 32 * half, _mm512_shuffle_i64x2(t1, t3, 0x88));
    _mm512_storeu_si512(blocks[3] + 32 * half, _mm512_shuffle_i64x2(t1, t3, 0xDD));
  }
}

// ---- Coder ------------------------------------------------------------------------------------

// Word indexes of the zigzag positions 0..31 and 32..63 in a block stored u*8+v.
struct ZigzagIndex {
  alignas(64) std::uint16_t first[32];
  alignas(64) std::uint16_t second[32];
};
constexpr ZigzagIndex ZigzagWords = [] {
  ZigzagIndex index{};
  for (int k = 0; k < 32; ++k) {
    index.first[k] = static_cast<std::uint16_t>(TransposedZigzag[k] / 2);
    index.second[k] = static_cast<std::uint16_t>(TransposedZigzag[k + 32] / 2);
  }
  return index;
}();

// The codes of one block in order: code bits and their number. The DC code with its extra bits,
// each AC code with any ZRL codes before it and its extra bits (at most 3 * 11 + 16 + 10 = 59
// bits), the end of block.
struct BlockCodes {
  alignas(64) std::uint64_t bits[64 + 16];
  alignas(64) std::uint32_t length[64 + 16];
};

// Up to 59 bits; fewer than 8 pending before.
inline void AddLong(HuffmanWriter& w, std::uint64_t bits, int length) {
  if (length > 32) {
    AddBits(w, static_cast<std::uint32_t>(bits >> 32), length - 32);
    FlushBytes(w);
    length = 32;
  }
  w.bits = (w.bits << length) | (bits & 0xFFFFFFFFu);
  w.count += length;
  FlushBytes(w);
}

// Two codes joined when they fit the accumulator behind 7 pending bits.
[[gnu::always_inline]] inline void PutCodes(HuffmanWriter& w, const BlockCodes& codes, int count) {
  int i = 0;
  for (; i + 1 < count; i += 2) {
    const int first = static_cast<int>(codes.length[i]), second = static_cast<int>(codes.length[i + 1]);
    if (first + second <= 57) [[likely]] {
      w.bits = (w.bits << (first + second)) | (codes.bits[i] << second) | codes.bits[i + 1];
      w.count += first + second;
      FlushBytes(w);
    } else {
      AddLong(w, codes.bits[i], first);
      AddLong(w, codes.bits[i + 1], second);
    }
  }
  if (i < count) AddLong(w, codes.bits[i], static_cast<int>(codes.length[i]));
}

struct CodeTables {
  const std::uint32_t* dc;
  const std::uint32_t* ac;
  __m512i zrl;  // 64-bit lanes 0..3: the bits of that many ZRL codes
  int zrlLength;
};

LUMEKO_AVX512 inline CodeTables TablesOf(const std::uint32_t* dc, const std::uint32_t* ac) {
  const std::uint64_t code = ac[0xF0] & 0xFFFF;
  const int length = static_cast<int>(ac[0xF0] >> 16);
  const std::uint64_t two = code << length | code;
  return {dc, ac, _mm512_setr_epi64(0, code, two, two << length | code, 0, 0, 0, 0), length};
}

// table[index] for indexes 0..255, by permutes of 32 entries at a time.
LUMEKO_AVX512 inline __m512i LookUp(const std::uint32_t* table, __m512i index, __mmask16 valid) {
  const __m512i page = _mm512_srli_epi32(index, 5);
  __m512i entry = _mm512_permutex2var_epi32(_mm512_loadu_si512(table), index, _mm512_loadu_si512(table + 16));
  const __m512i second = _mm512_permutex2var_epi32(_mm512_loadu_si512(table + 32), index, _mm512_loadu_si512(table + 48));
  entry = _mm512_mask_mov_epi32(entry, _mm512_cmpeq_epi32_mask(page, _mm512_set1_epi32(1)), second);
  if (!_mm512_mask_cmpgt_epu32_mask(valid, index, _mm512_set1_epi32(63))) return entry;
  for (int p = 2; p < 8; ++p) {
    const __m512i found = _mm512_permutex2var_epi32(_mm512_loadu_si512(table + 32 * p), index,
                                                    _mm512_loadu_si512(table + 32 * p + 16));
    entry = _mm512_mask_mov_epi32(entry, _mm512_cmpeq_epi32_mask(page, _mm512_set1_epi32(p)), found);
  }
  return entry;
}

// The codes of the non-zero coefficients among the 16 at zigzag positions 16c..16c+15 (mask),
// stored from codes[n]; last is the position of the non-zero coefficient before them (0: DC).
LUMEKO_AVX512 inline void ChunkCodes(__m256i coefficients, int c, __mmask16 mask, int last,
                                     const CodeTables& t, BlockCodes& codes, int n) {
  const __m512i one = _mm512_set1_epi32(1), low8 = _mm512_set1_epi32(0xFF);
  const __m512i value = _mm512_cvtepi16_epi32(coefficients);
  const __m512i magnitude = _mm512_min_epi32(_mm512_abs_epi32(value), _mm512_set1_epi32(1023));
  // The exponent of the magnitude as a float is 126 + its category.
  const __m512i size = _mm512_sub_epi32(
      _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(magnitude)), 23), _mm512_set1_epi32(126));
  const __m512i extra = _mm512_and_si512(_mm512_xor_si512(magnitude, _mm512_srai_epi32(value, 31)),
                                         _mm512_sub_epi32(_mm512_sllv_epi32(one, size), one));
  const __m512i positions =
      _mm512_add_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm512_set1_epi32(16 * c));
  // Position in bits 0..7, category in 8..15, extra bits in 16..31; the non-zero ones packed.
  const __m512i packed = _mm512_maskz_compress_epi32(
      mask, _mm512_or_si512(_mm512_or_si512(positions, _mm512_slli_epi32(size, 8)), _mm512_slli_epi32(extra, 16)));
  const __m512i before = _mm512_alignr_epi32(packed, _mm512_set1_epi32(last), 15);
  const __m512i run = _mm512_sub_epi32(_mm512_sub_epi32(_mm512_and_si512(packed, low8), _mm512_and_si512(before, low8)), one);
  const __m512i sizes = _mm512_and_si512(_mm512_srli_epi32(packed, 8), low8);
  const __m512i index = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(run, _mm512_set1_epi32(15)), 4), sizes);
  const __mmask16 valid = static_cast<__mmask16>((1u << __builtin_popcount(mask)) - 1);
  const __m512i entry = LookUp(t.ac, index, valid);
  const __m512i code = _mm512_or_si512(_mm512_sllv_epi32(_mm512_and_si512(entry, _mm512_set1_epi32(0xFFFF)), sizes),
                                       _mm512_srli_epi32(packed, 16));
  const __m512i codeLength = _mm512_add_epi32(_mm512_srli_epi32(entry, 16), sizes);
  if (!_mm512_mask_cmpgt_epu32_mask(valid, run, _mm512_set1_epi32(15))) {
    _mm512_storeu_si512(codes.length + n, codeLength);
    _mm512_storeu_si512(codes.bits + n, _mm512_cvtepu32_epi64(_mm512_castsi512_si256(code)));
    _mm512_storeu_si512(codes.bits + n + 8, _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(code, 1)));
    return;
  }
  const __m512i zrls = _mm512_srli_epi32(run, 4);
  _mm512_storeu_si512(codes.length + n,
                      _mm512_add_epi32(codeLength, _mm512_mullo_epi32(zrls, _mm512_set1_epi32(t.zrlLength))));
  for (int h = 0; h < 2; ++h) {
    const __m256i part = h ? _mm512_extracti64x4_epi64(code, 1) : _mm512_castsi512_si256(code);
    const __m256i partLength = h ? _mm512_extracti64x4_epi64(codeLength, 1) : _mm512_castsi512_si256(codeLength);
    const __m256i partZrls = h ? _mm512_extracti64x4_epi64(zrls, 1) : _mm512_castsi512_si256(zrls);
    const __m512i prefix = _mm512_permutexvar_epi64(_mm512_cvtepu32_epi64(partZrls), t.zrl);
    _mm512_storeu_si512(codes.bits + n + 8 * h,
                        _mm512_or_si512(_mm512_sllv_epi64(prefix, _mm512_cvtepu32_epi64(partLength)),
                                        _mm512_cvtepu32_epi64(part)));
  }
}

[[gnu::always_inline]] LUMEKO_AVX512 inline void CodeBlock(const std::int16_t* block, HuffmanWriter& w,
                                                           std::int16_t& predictor, const CodeTables& t) {
  BlockCodes codes;
  const std::int32_t diff = block[0] - predictor;
  predictor = block[0];
  const std::uint32_t dcMagnitude = static_cast<std::uint32_t>(diff < 0 ? -diff : diff);
  const int dcSize = dcMagnitude ? 32 - __builtin_clz(dcMagnitude) : 0;
  const std::uint32_t dcEntry = t.dc[dcSize];
  const std::uint32_t extra = (dcMagnitude ^ static_cast<std::uint32_t>(diff >> 31)) & ((1u << dcSize) - 1);
  codes.bits[0] = ((dcEntry & 0xFFFF) << dcSize) | extra;
  codes.length[0] = (dcEntry >> 16) + static_cast<std::uint32_t>(dcSize);
  int n = 1;

  const __m512i a = _mm512_loadu_si512(block), b = _mm512_loadu_si512(block + 32);
  const __m512i z[2] = {
      _mm512_permutex2var_epi16(a, _mm512_load_si512(ZigzagWords.first), b),
      _mm512_permutex2var_epi16(a, _mm512_load_si512(ZigzagWords.second), b)};
  const std::uint64_t nonZero =
      (static_cast<std::uint64_t>(_mm512_test_epi16_mask(z[1], z[1])) << 32 |
       _mm512_test_epi16_mask(z[0], z[0])) & ~std::uint64_t{1};
  int last = 0;
  // Up to the chunk of the last non-zero coefficient; an empty chunk before it adds no code.
  const int chunks = nonZero ? (63 - __builtin_clzll(nonZero)) / 16 + 1 : 0;
  for (int c = 0; c < chunks; ++c) {
    const __mmask16 mask = static_cast<__mmask16>(nonZero >> (16 * c));
    const __m256i half = c & 1 ? _mm512_extracti64x4_epi64(z[c >> 1], 1) : _mm512_castsi512_si256(z[c >> 1]);
    ChunkCodes(half, c, mask, last, t, codes, n);
    n += __builtin_popcount(mask);
    last = mask ? 16 * c + 31 - __builtin_clz(static_cast<unsigned>(mask) | 1u) : last;
  }
  if (last != 63) {
    codes.bits[n] = t.ac[0x00] & 0xFFFF;
    codes.length[n] = t.ac[0x00] >> 16;
    ++n;
  }
  PutCodes(w, codes, n);
}

LUMEKO_AVX512 void CodeMcu(const McuWorkspace& ws, const JpegTables& t, HuffmanWriter& writer,
                           std::int16_t* predictors) {
  HuffmanWriter w = writer;
  const CodeTables luma = TablesOf(t.dcLumaCodes, t.acLumaCodes);
  const CodeTables chroma = TablesOf(t.dcChromaCodes, t.acChromaCodes);
  CodeBlock(ws.blockY0, w, predictors[0], luma);
  CodeBlock(ws.blockY1, w, predictors[0], luma);
  CodeBlock(ws.blockCb, w, predictors[1], chroma);
  CodeBlock(ws.blockCr, w, predictors[2], chroma);
  writer = w;
}

}  // namespace

const JpegKernels Avx512Kernels = {LoadMcuSse2, TransformMcu, CodeMcu};

}  // namespace jpeg

#endif
