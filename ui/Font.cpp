#include "ui/Font.h"

#include <cstdio>
#include <cstring>

#include "image/ImageBuffer.h"
#include "platform/Resources.h"
#include "platform/Screen.h"

namespace {

constexpr int GlyphCount = 95;
constexpr int FirstChar = 32;
constexpr int CellWidth = 10;
constexpr std::size_t PaletteBytes = 8;  // two RGBQUAD entries
// The dots of a glyph row that may hold ink: the first cellWidth of the 16 that are stored.
constexpr std::uint32_t InkMask = 0xFFC0;

// The resource's header when it is a 1-bit bottom-up bitmap that holds all the glyphs.
bool ReadFontHeader(const ResourceData& resource, BitmapInfoHeader& header) {
  if (!resource.data || resource.size < sizeof header + PaletteBytes) return false;
  std::memcpy(&header, resource.data, sizeof header);
  if (header.size != sizeof header || header.bitCount != 1 || header.compression != 0) return false;
  if (header.width < 16 || header.height < GlyphCount) return false;
  const std::size_t rowBytes = (static_cast<std::size_t>(header.width) + 31) / 32 * 4;
  return resource.size >= sizeof header + PaletteBytes + rowBytes * static_cast<std::size_t>(header.height);
}

// The buffer pixel of the top-left dot of the cursor's cell.
std::uint16_t* CellStart(const FontRenderer& font) {
  return font.origin + static_cast<std::ptrdiff_t>(font.row) * font.cellHeight * font.yStep +
         static_cast<std::ptrdiff_t>(font.column) * font.cellWidth * font.xStep;
}

}  // namespace

int LoadFont(FontRenderer& font, int resourceId) {
  BitmapInfoHeader header{};
  const ResourceData resource = FindResourceData(RT_BITMAP, resourceId);
  font.cellWidth = CellWidth;
  font.firstChar = FirstChar;
  font.column = 0;
  font.row = 0;
  if (ReadFontHeader(resource, header)) {
    font.glyphData = static_cast<const std::uint8_t*>(resource.data) + sizeof header + PaletteBytes;
    font.bitmapWidth = header.width;
    font.bitmapHeight = header.height;
    font.cellHeight = static_cast<std::int32_t>(static_cast<std::uint32_t>(header.height) / GlyphCount);
    font.glyphCount = GlyphCount;
  } else {
    // No usable font: text takes its cells and draws nothing.
    font.glyphData = nullptr;
    font.bitmapWidth = font.bitmapHeight = 0;
    font.cellHeight = 16;
    font.glyphCount = 0;
  }
  return 1;
}

void SetFontGeometry(FontRenderer& font, std::uint16_t* screenPixels) {
  // Landscape (0, 0), and the buffer steps of one dot right and one dot down.
  font.origin = screenPixels + LandscapeIndex(0, 0);
  font.xStep = LandscapeIndex(1, 0) - LandscapeIndex(0, 0);
  font.yStep = LandscapeIndex(0, 1) - LandscapeIndex(0, 0);
  font.columns = font.cellWidth > 0 ? LandscapeWidth / font.cellWidth : 0;
  font.rows = font.cellHeight > 0 ? LandscapeHeight / font.cellHeight : 0;
}

void DrawGlyph(FontRenderer& font, unsigned char character, std::uint16_t* cell) {
  if (character < font.firstChar || character >= font.firstChar + font.glyphCount) return;
  const int k = character - font.firstChar;
  const std::ptrdiff_t rowBytes = (font.bitmapWidth + 31) / 32 * 4;
  const std::uint8_t* source = font.glyphData + (font.bitmapHeight - 1 - k * font.cellHeight) * rowBytes;
  const std::uint16_t colour = font.colour;
  for (int row = 0; row < font.cellHeight; ++row, source -= rowBytes, cell += font.yStep) {
    std::uint32_t ink = ~(static_cast<std::uint32_t>(source[0]) << 8 | source[1]) & InkMask;
    for (std::uint16_t* dot = cell; ink; ink = (ink << 1) & 0xFFFF, dot += font.xStep)
      if (ink & 0x8000) *dot = colour;
  }
}

int DrawText(FontRenderer& font, const char* text, int column, int row) {
  if (column >= 0) font.column = column;
  if (row >= 0) font.row = row;
  if (!text) return 0;
  const int columns = static_cast<int>(font.columns), rows = static_cast<int>(font.rows);
  int count = 0;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
    if (font.row >= rows) break;
    if (*c == '\r') {
      font.column = 0;
      ++font.row;
      continue;
    }
    // A full row breaks before the character, which goes on at the start of the next row.
    if (font.column >= columns) {
      font.column = 0;
      if (++font.row >= rows) break;
    }
    if (font.origin) DrawGlyph(font, *c, CellStart(font));
    ++font.column;
    ++count;
  }
  return count;
}

int DrawFormatted(FontRenderer& font, const char* format, int value) {
  std::snprintf(font.text, sizeof font.text, format, value);
  return DrawText(font, font.text, -1, -1);
}
