// libjpeg-turbo set up as the peer of our encoder: 4:2:2 YCbCr from planes, the fast integer
// transform, our quantization tables, no optimized coding. Shared by the benchmark and by
// turbo-jpeg-frame, so that both time the same work.
#pragma once

#include <cstddef>
#include <cstdio>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace peer {

// Sets the frame's size and the coding of the next jpeg_start_compress.
inline void SetUpCompressor(jpeg_compress_struct& cinfo, int width, int height, const unsigned int* luma,
                            const unsigned int* chroma) {
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_YCbCr);
  cinfo.raw_data_in = TRUE;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.optimize_coding = FALSE;
  cinfo.comp_info[0].h_samp_factor = 2;
  cinfo.comp_info[0].v_samp_factor = 1;
  for (int c = 1; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  jpeg_add_quant_table(&cinfo, 0, luma, 100, TRUE);
  jpeg_add_quant_table(&cinfo, 1, chroma, 100, TRUE);
}

// One frame from its planes (Y width by height, U and V half as wide), eight rows at a time,
// between jpeg_start_compress and jpeg_finish_compress.
inline void WritePlanes(jpeg_compress_struct& cinfo, unsigned char* y, unsigned char* u, unsigned char* v, int width,
                        int height) {
  JSAMPROW yRows[8], uRows[8], vRows[8];
  JSAMPARRAY planes[3] = {yRows, uRows, vRows};
  for (int row = 0; row < height; row += 8) {
    for (int i = 0; i < 8; ++i) {
      yRows[i] = &y[static_cast<std::size_t>(row + i) * width];
      uRows[i] = &u[static_cast<std::size_t>(row + i) * width / 2];
      vRows[i] = &v[static_cast<std::size_t>(row + i) * width / 2];
    }
    jpeg_write_raw_data(&cinfo, planes, 8);
  }
}

}  // namespace peer
