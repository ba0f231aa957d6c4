// The frame loop: every MCU of the frame through the chosen kernel set into the output buffer,
// with the one check that keeps every write inside it, and the end of the stream.
#include "image/JpegEncoder.h"

#include <algorithm>
#include <cstring>

#include "image/JpegKernels.h"

using namespace jpeg;

namespace {

constexpr simd::KernelSet<JpegKernels> JpegKernelTable[] = {
#if defined(__x86_64__)
    {"avx512", cpu::Avx512Set, &Avx512Kernels},
    {"avx2", cpu::Avx2Bmi2Set, &Avx2Kernels},
    {"sse2", cpu::Sse2, &Sse2Kernels},
#elif defined(__aarch64__)
    {"neon", cpu::Neon, &NeonKernels},
#endif
    {"scalar", 0, &ScalarKernels},
};
static_assert(simd::EndsWithScalar(JpegKernelTable));

// The bit position is a signed 32-bit count, so a stream never grows past 2^28 bytes.
constexpr std::size_t MaxEntropyBytes = std::size_t{1} << 28;
constexpr std::size_t ScratchBytes = JpegWorstCaseMcuBytes + 16;

struct FrameGeometry {
  int mcusPerRow;
  int mcuRows;
  std::size_t mcuStep;  // source bytes from one MCU to the next
  std::size_t rowStep;  // source bytes from one MCU row to the next
};

FrameGeometry GeometryOf(const JpegEncoder& encoder) {
  const int width = encoder.info.width, height = encoder.info.height;
  const int h = encoder.workspace.decimationX, v = encoder.workspace.decimationY;
  return {width / 16, height / 8, static_cast<std::size_t>(2 * h * 16),
          static_cast<std::size_t>(2) * h * width * v * 8};
}

// The end of the stream behind `used` whole bytes and `pending` bits held in `last`: the free
// low bits set to 1 (with stuffing) and the end-of-image marker. False when it would not fit.
bool CloseStream(std::uint8_t* data, std::size_t used, std::size_t room, int pending,
                 std::uint8_t last, std::size_t& length) {
  std::uint8_t tail[4];
  int n = 0;
  if (pending) {
    const std::uint8_t byte = static_cast<std::uint8_t>(last | (0xFF >> pending));
    tail[n++] = byte;
    if (byte == 0xFF) tail[n++] = 0;
  }
  tail[n++] = 0xFF;
  tail[n++] = 0xD9;  // EOI
  if (used + n > room) return false;
  std::memcpy(data + used, tail, n);
  length = used + n;
  return true;
}

// A row of MCUs goes straight into the buffer when the worst case of every one of them fits;
// near the end of the buffer each MCU is coded into the scratch first and copied only if it fits.
bool EncodeEntropy(JpegEncoder& e, const JpegKernels& k, std::uint8_t* data, std::size_t room,
                   const std::uint8_t* frame, std::size_t& length) {
  const FrameGeometry g = GeometryOf(e);
  std::int16_t predictors[3] = {0, 0, 0};
  HuffmanWriter w{data, 0, 0};
  std::uint8_t scratch[ScratchBytes];
  for (int row = 0; row < g.mcuRows; ++row) {
    const bool roomy =
        static_cast<std::size_t>(w.next - data) + g.mcusPerRow * JpegWorstCaseMcuBytes <= room;
    const std::uint8_t* src = frame + row * g.rowStep;
    for (int column = 0; column < g.mcusPerRow; ++column, src += g.mcuStep) {
      k.loadMcu(e.workspace, src, e.info.width);
      k.transformMcu(e.workspace, e.tables);
      if (roomy) {
        k.codeMcu(e.workspace, e.tables, w, predictors);
        continue;
      }
      std::uint8_t* target = w.next;
      w.next = scratch;
      k.codeMcu(e.workspace, e.tables, w, predictors);
      const std::size_t bytes = static_cast<std::size_t>(w.next - scratch);
      if (static_cast<std::size_t>(target - data) + bytes > room) return false;
      std::memcpy(target, scratch, bytes);
      w.next = target + bytes;
    }
  }
  // Whole bytes still pending, through the scratch so the buffer's end is respected.
  std::uint8_t* target = w.next;
  w.next = scratch;
  for (; w.count >= 8; w.count -= 8) EmitStuffedByte(w, static_cast<std::uint32_t>(w.bits >> (w.count - 8)) & 0xFF);
  const std::size_t bytes = static_cast<std::size_t>(w.next - scratch);
  const std::size_t used = static_cast<std::size_t>(target - data);
  if (used + bytes > room) return false;
  std::memcpy(target, scratch, bytes);
  const std::uint8_t last = static_cast<std::uint8_t>(w.bits << (8 - w.count));
  return CloseStream(data, used + bytes, room, w.count, w.count ? last : 0, length);
}

}  // namespace

constinit simd::Dispatch<JpegKernels> JpegDispatch{JpegKernelTable};

namespace jpeg {

bool encodeFrame(JpegEncoder& encoder, std::uint8_t* out, std::size_t capacity,
                 const std::uint8_t* frame) {
  JpegStreamInfo& info = encoder.info;
  info.totalLength = 0;
  const std::size_t header = static_cast<std::size_t>(info.headerLength);
  const McuWorkspace& ws = encoder.workspace;
  const bool decimationKnown = (ws.decimationX == 1 || ws.decimationX == 2) &&
                               (ws.decimationY == 1 || ws.decimationY == 2);
  if (!decimationKnown || capacity <= header || info.width % 16 != 0 || info.height % 8 != 0) {
    return false;
  }
  const std::size_t room = std::min(capacity - header, MaxEntropyBytes);
  std::size_t length = 0;
  if (!EncodeEntropy(encoder, simd::Active(JpegDispatch), out + header, room, frame, length)) return false;
  info.totalLength = static_cast<std::int32_t>(header + length);
  return true;
}

}  // namespace jpeg
