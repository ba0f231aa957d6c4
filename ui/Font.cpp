#include "ui/Font.h"

FontRenderer TheFontRenderer{};

int LoadFont(FontRenderer&, int) { return 1; }
void SetFontGeometry(FontRenderer&, std::uint16_t*) {}
int DrawText(FontRenderer&, const char*, int, int) { return 0; }
int DrawFormatted(FontRenderer&, const char*, int) { return 0; }
void DrawGlyph(FontRenderer&, unsigned char, std::uint16_t*) {}
