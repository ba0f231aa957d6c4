// AVX-512 kernel set. The transform runs the four blocks of an MCU at once, one in each 128-bit
// lane. The coder builds every code of a block in vectors: the coefficients in zigzag order, the
// non-zero ones and their positions packed together, then for 16 of them at a time their
// categories, extra bits and runs of zeros, the run/size codes looked up and joined with their
// extra bits and any ZRL codes before them, and two codes joined in one where no ZRL comes in; a
// scalar loop puts these into a 64-bit word that is written when full.
#if defined(__x86_64__)

#include <algorithm>

#include "image/JpegConstants.h"
#include "image/JpegKernels.h"
#include "platform/Avx512Intrinsics.h"
#include "platform/CpuFeatures.h"
#include "platform/Transpose8x8.h"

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
alignas(64) constexpr std::array<std::uint16_t, 32> LaneIndex = [] {
  std::array<std::uint16_t, 32> lanes{};
  for (int i = 0; i < 32; ++i) lanes[i] = static_cast<std::uint16_t>(i);
  return lanes;
}();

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

// The MCU's codes gather in a whole 64-bit word that leaves when full, instead of whole bytes
// after every code. `free` is 1..64; bits above the 64 - free pending ones are left over from
// codes already written and leave past bit 63 with the next shifts.
struct WordWriter {
  std::uint8_t* next;
  std::uint64_t bits;
  int free;
};

inline void WriteWord(WordWriter& w) {
  const std::uint64_t inverted = ~w.bits;
  if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) [[likely]] {
    const std::uint64_t bigEndian = __builtin_bswap64(w.bits);
    std::memcpy(w.next, &bigEndian, 8);
    w.next += 8;
  } else {
    HuffmanWriter bytes{w.next, 0, 0};
    for (int i = 0; i < 8; ++i) EmitStuffedByte(bytes, static_cast<std::uint32_t>(w.bits >> (56 - 8 * i)) & 0xFF);
    w.next = bytes.next;
  }
}

// bits holds exactly `length` bits, 1..63.
[[gnu::always_inline]] inline void Put(WordWriter& w, std::uint64_t bits, int length) {
  if (length < w.free) [[likely]] {
    w.bits = (w.bits << length) | bits;
    w.free -= length;
    return;
  }
  const int rest = length - w.free;
  w.bits = (w.bits << w.free) | (bits >> rest);
  WriteWord(w);
  w.bits = bits;
  w.free = 64 - rest;
}

inline WordWriter ToWords(const HuffmanWriter& w) { return {w.next, w.bits, 64 - w.count}; }

inline HuffmanWriter ToBytes(const WordWriter& w) {
  const int count = 64 - w.free;
  HuffmanWriter bytes{w.next, count ? w.bits & (~std::uint64_t{0} >> (64 - count)) : 0, count};
  if (count >= 8) FlushBytes(bytes);
  return bytes;
}

[[gnu::always_inline]] inline void PutCodes(WordWriter& w, const BlockCodes& codes, int count) {
  for (int i = 0; i < count; ++i) Put(w, codes.bits[i], static_cast<int>(codes.length[i]));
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

// The codes of up to 16 non-zero coefficients in zigzag order (values and positions in 16-bit
// lanes, `count` of them), stored from codes[n]; last is the position of the non-zero
// coefficient before them (0: DC). Returns the number of entries stored: without ZRL codes two
// codes are joined in one entry (at most 2 * 26 bits), else each code with its ZRL codes before
// it is an entry of its own.
LUMEKO_AVX512 inline int GroupCodes(__m256i values, __m256i positions, int count, int last,
                                    const CodeTables& t, BlockCodes& codes, int n) {
  const __m512i one = _mm512_set1_epi32(1);
  const __mmask16 valid = static_cast<__mmask16>((1u << count) - 1);
  const __m512i value = _mm512_cvtepi16_epi32(values);
  const __m512i magnitude = _mm512_min_epi32(_mm512_abs_epi32(value), _mm512_set1_epi32(1023));
  // The exponent of the magnitude as a float is 126 + its category.
  const __m512i size = _mm512_sub_epi32(
      _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(magnitude)), 23), _mm512_set1_epi32(126));
  const __m512i extra = _mm512_and_si512(_mm512_xor_si512(magnitude, _mm512_srai_epi32(value, 31)),
                                         _mm512_sub_epi32(_mm512_sllv_epi32(one, size), one));
  const __m512i position = _mm512_cvtepu16_epi32(positions);
  const __m512i before = _mm512_alignr_epi32(position, _mm512_set1_epi32(last), 15);
  const __m512i run = _mm512_sub_epi32(_mm512_sub_epi32(position, before), one);
  const __m512i index = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(run, _mm512_set1_epi32(15)), 4), size);
  const __m512i entry = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), valid, index, t.ac, 4);
  const __m512i code = _mm512_maskz_or_epi32(
      valid, _mm512_sllv_epi32(_mm512_and_si512(entry, _mm512_set1_epi32(0xFFFF)), size), extra);
  const __m512i codeLength = _mm512_maskz_add_epi32(valid, _mm512_srli_epi32(entry, 16), size);
  if (!_mm512_mask_cmpgt_epu32_mask(valid, run, _mm512_set1_epi32(15))) {
    const __m512i low = _mm512_set1_epi64(0xFFFFFFFF);
    const __m512i secondLength = _mm512_srli_epi64(codeLength, 32);
    const __m512i pair = _mm512_or_si512(_mm512_sllv_epi64(_mm512_and_si512(code, low), secondLength),
                                         _mm512_srli_epi64(code, 32));
    const __m512i pairLength = _mm512_add_epi64(_mm512_and_si512(codeLength, low), secondLength);
    if (count > 4) {
      // Two pairs in one entry where every such join fits.
      const __m512i nextLength = _mm512_unpackhi_epi64(pairLength, pairLength);
      const __m512i quadLength = _mm512_add_epi64(pairLength, nextLength);
      if (!_mm512_mask_cmpgt_epu64_mask(0x55, quadLength, _mm512_set1_epi64(63))) {
        const __m512i quad = _mm512_or_si512(_mm512_sllv_epi64(pair, nextLength), _mm512_unpackhi_epi64(pair, pair));
        const __m512i evens = _mm512_setr_epi64(0, 2, 4, 6, 0, 2, 4, 6);
        _mm512_storeu_si512(codes.bits + n, _mm512_permutexvar_epi64(evens, quad));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes.length + n),
                            _mm512_cvtepi64_epi32(_mm512_permutexvar_epi64(evens, quadLength)));
        return (count + 3) / 4;
      }
    }
    _mm512_storeu_si512(codes.bits + n, pair);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes.length + n), _mm512_cvtepi64_epi32(pairLength));
    return (count + 1) / 2;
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
  return count;
}

struct Sequence {
  __m512i first, second;  // lanes 0..31 and 32..63
};

// The lanes of z[0] under m0 followed by those of z[1] under m1, k0 being m0's count.
LUMEKO_AVX512 inline Sequence Compress(const __m512i* z, __mmask32 m0, __mmask32 m1, int k0, bool both) {
  const __m512i lanes = _mm512_load_si512(LaneIndex.data());
  const __m512i head = _mm512_maskz_compress_epi16(m0, z[0]), tail = _mm512_maskz_compress_epi16(m1, z[1]);
  const __m512i shift = _mm512_set1_epi16(static_cast<short>(32 - k0));
  const __mmask32 fromTail = ~((1u << k0) - 1);
  Sequence s;
  s.first = _mm512_permutex2var_epi16(head, _mm512_mask_add_epi16(lanes, fromTail, lanes, shift), tail);
  s.second = both ? _mm512_permutexvar_epi16(_mm512_add_epi16(lanes, shift), tail) : _mm512_setzero_si512();
  return s;
}

LUMEKO_AVX512 inline int LaneOf(const Sequence& s, int lane) {
  const __m512i picked = _mm512_permutexvar_epi16(_mm512_set1_epi16(static_cast<short>(lane & 31)),
                                                  lane < 32 ? s.first : s.second);
  return _mm_cvtsi128_si32(_mm512_castsi512_si128(picked)) & 0xFFFF;
}

LUMEKO_AVX512 inline __m256i Half(const Sequence& s, int group) {
  const __m512i r = group < 2 ? s.first : s.second;
  return group & 1 ? _mm512_extracti64x4_epi64(r, 1) : _mm512_castsi512_si256(r);
}

[[gnu::always_inline]] LUMEKO_AVX512 inline void CodeBlock(const std::int16_t* block, WordWriter& w,
                                                           std::int16_t& predictor, const CodeTables& t) {
  BlockCodes codes;
  const std::int32_t diff = block[0] - predictor;
  predictor = block[0];
  const std::uint32_t dcMagnitude = static_cast<std::uint32_t>(diff < 0 ? -diff : diff);
  const int dcSize = dcMagnitude ? 32 - __builtin_clz(dcMagnitude) : 0;
  const std::uint32_t dcEntry = t.dc[dcSize];
  const std::uint32_t extra = (dcMagnitude ^ static_cast<std::uint32_t>(diff >> 31)) & ((1u << dcSize) - 1);
  Put(w, ((dcEntry & 0xFFFF) << dcSize) | extra, static_cast<int>((dcEntry >> 16) + static_cast<std::uint32_t>(dcSize)));

  const __m512i a = _mm512_loadu_si512(block), b = _mm512_loadu_si512(block + 32);
  const __m512i z[2] = {
      _mm512_permutex2var_epi16(a, _mm512_load_si512(ZigzagWords.first), b),
      _mm512_permutex2var_epi16(a, _mm512_load_si512(ZigzagWords.second), b)};
  const __mmask32 m0 = _mm512_test_epi16_mask(z[0], z[0]) & ~1u, m1 = _mm512_test_epi16_mask(z[1], z[1]);
  const int k0 = __builtin_popcount(m0), nonZero = k0 + __builtin_popcount(m1);
  if (nonZero) {
    const __m512i lanes = _mm512_load_si512(LaneIndex.data());
    const __m512i where[2] = {lanes, _mm512_add_epi16(lanes, _mm512_set1_epi16(32))};
    const Sequence values = Compress(z, m0, m1, k0, nonZero > 32);
    const Sequence positions = Compress(where, m0, m1, k0, nonZero > 32);
    int n = 0, last = 0;
    for (int group = 0; 16 * group < nonZero; ++group) {
      const int count = std::min(16, nonZero - 16 * group);
      n += GroupCodes(Half(values, group), Half(positions, group), count, last, t, codes, n);
      if (count == 16) last = LaneOf(positions, 16 * group + 15);
    }
    PutCodes(w, codes, n);
  }
  const bool endsAt63 = (m1 >> 31) & 1;
  if (!endsAt63) Put(w, t.ac[0x00] & 0xFFFF, static_cast<int>(t.ac[0x00] >> 16));
}

LUMEKO_AVX512 void CodeMcu(const McuWorkspace& ws, const JpegTables& t, HuffmanWriter& writer,
                           std::int16_t* predictors) {
  WordWriter w = ToWords(writer);
  const CodeTables luma = TablesOf(t.dcLumaCodes, t.acLumaCodes);
  const CodeTables chroma = TablesOf(t.dcChromaCodes, t.acChromaCodes);
  CodeBlock(ws.blockY0, w, predictors[0], luma);
  CodeBlock(ws.blockY1, w, predictors[0], luma);
  CodeBlock(ws.blockCb, w, predictors[1], chroma);
  CodeBlock(ws.blockCr, w, predictors[2], chroma);
  writer = ToBytes(w);
}

}  // namespace

const JpegKernels Avx512Kernels = {LoadMcuSse2, TransformMcu, CodeMcu};

}  // namespace jpeg

#endif
