// The bitmap-font text renderer on the ScreenBuffer's text grid (32 columns by 15 rows).
#pragma once

#include <cstdint>

struct FontRenderer {
  std::uint32_t columns;
  std::uint32_t rows;
  std::int32_t column;
  std::int32_t row;
  std::uint16_t colour;
  std::int32_t cellHeight;
  std::int32_t cellWidth;
  std::uint16_t* origin;
  std::int32_t xStep;
  std::int32_t yStep;
  const std::uint8_t* glyphData;
  std::int32_t bitmapWidth;
  std::int32_t bitmapHeight;
  std::int8_t firstChar;
  std::int32_t glyphCount;
  char text[100];
};

inline constexpr int FontResourceId = 139;

int LoadFont(FontRenderer& font, int resourceId);
// Origin, steps, columns and rows for the ScreenBuffer's landscape mapping.
void SetFontGeometry(FontRenderer& font, std::uint16_t* screenPixels);
int DrawText(FontRenderer& font, const char* text, int column, int row);
int DrawFormatted(FontRenderer& font, const char* format, int value);
void DrawGlyph(FontRenderer& font, unsigned char character, std::uint16_t* cell);

inline constexpr std::uint16_t ColourWhite = 0xFFFF, ColourBlue = 0x001F, ColourYellow = 0xFFE0,
                               ColourGreen = 0x07E0, ColourCyan = 0x07FF, ColourRed = 0xF800;
