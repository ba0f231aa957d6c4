/*
 * Draws the text laid over a screen image: the About page, or the menu, status line, mode, size
 * and frame rate that suit the state in the view. DrawOverlay first points the font at this
 * image's pixels, because all text is written through the font's origin and steps. OverlayBlink is
 * carried from one call to the next and ResetOverlay clears it.
 */
#include "ui/Overlay.h"

#include <cstdlib>

#include "platform/Screen.h"
#include "ui/Font.h"
#include "ui/Menus.h"
#include "ui/Settings.h"

#ifndef LUMEKO_VERSION
// Must be a string literal, as it is joined to the text of AboutVersion when compiled.
#define LUMEKO_VERSION "0.0.0"
#endif

namespace {

constexpr DWORD BlinkPeriod = 500;  // ms between flips, at least
constexpr std::uint32_t HighestFrameRate = 50;

// The About screen's lines, each within the grid from the column it starts at.
constexpr char AboutProduct[] = "Norvane Lumeko";
constexpr char AboutRights[] = "(c) 2026 Norvane";
constexpr char AboutVersion[] = "Version " LUMEKO_VERSION;
constexpr char AboutWeb[] = "norvane.example";
constexpr char AboutReserved[] = "All rights reserved.";
constexpr int AboutProductColumn = 6, AboutTextColumn = 5, GridColumns = 32;
static_assert(AboutProductColumn + sizeof AboutProduct - 1 <= GridColumns);
static_assert(AboutTextColumn + sizeof AboutRights - 1 <= GridColumns);
// Leaves 32 - 5 - 8 = 19 characters for the version; a longer one stops the build instead of
// wrapping onto the next row.
static_assert(AboutTextColumn + sizeof AboutVersion - 1 <= GridColumns);
static_assert(AboutTextColumn + sizeof AboutWeb - 1 <= GridColumns);
static_assert(AboutTextColumn + sizeof AboutReserved - 1 <= GridColumns);

constexpr int LastColumn = 31, BottomRow = 14;

void Draw(FontRenderer& font, std::uint16_t colour, const char* text, int column, int row) {
  font.colour = colour;
  DrawText(font, text, column, row);
}

void DrawAbout(FontRenderer& font) {
  Draw(font, ColourBlue, AboutProduct, AboutProductColumn, 1);
  Draw(font, ColourYellow, AboutRights, AboutTextColumn, 4);
  Draw(font, ColourYellow, AboutVersion, AboutTextColumn, 5);
  Draw(font, ColourYellow, AboutWeb, AboutTextColumn, 6);
  Draw(font, ColourYellow, AboutReserved, AboutTextColumn, 7);
}

// The blinking word at column 1 and the counter from column 9 of the bottom row.
void DrawStatusLine(FontRenderer& font, bool blinkOn, const char* word, const char* format, int counter) {
  if (blinkOn) Draw(font, ColourRed, word, 1, BottomRow);
  font.colour = ColourGreen;
  font.column = 9;
  font.row = BottomRow;
  DrawFormatted(font, format, counter);
}

std::uint32_t MovieFrameRate(const OverlayView& view) {
  // Unsigned subtraction stays right when the millisecond count wraps: from 0xFFFFFF00 to 0x100 is
  // 512 ms.
  std::uint32_t elapsed = view.frameTime - view.captureStartTime;
  if (elapsed == 0) elapsed = 1;
  const std::uint64_t rate = std::uint64_t{view.framesEncoded} * 1000 / elapsed;
  // 45 frames in 3000 ms give 15. A rate above the limit shows as 0, as when one frame after 10 ms
  // would give 100.
  return rate > HighestFrameRate ? 0 : static_cast<std::uint32_t>(rate);
}

bool IsScreen(const ImageBuffer& screen) {
  // The height may have either sign, so both row orders of a bitmap pass.
  return screen.pixels && screen.header.width == ScreenWidth &&
         std::abs(screen.header.height) == ScreenHeight;
}

}  // namespace

void ResetOverlay(OverlayBlink& blink) {
  blink.BlinkOn = false;
  blink.LastFlip = 0;
}

int DrawOverlay(ImageBuffer& screen, FontRenderer& font, OverlayBlink& blink, const OverlayView& view) {
  // Runs before the screen check, so the blink keeps time even when nothing can be drawn. After a
  // reset LastFlip is 0, and the first frame timed past 500 ms turns the word on.
  if (view.frameTime - blink.LastFlip > BlinkPeriod) {
    blink.BlinkOn = !blink.BlinkOn;
    blink.LastFlip = view.frameTime;
  }
  if (!IsScreen(screen)) return 1;
  SetFontGeometry(font, reinterpret_cast<std::uint16_t*>(screen.pixels));

  const AppStateValue state = view.state;
  if (state == AppStateValue::Live || state == AppStateValue::About)
    Draw(font, ColourWhite, "X", LastColumn, 0);
  if (state == AppStateValue::About) {
    // Returns before the menus and settings are dereferenced, so the About state does not need
    // them.
    DrawAbout(font);
    return 1;
  }

  const MenuRecord& menus = *view.menus;
  const SettingsRecord& settings = *view.settings;
  if (menus.MenuVisible && menus.CurrentMenu) DrawMenu(font, *menus.CurrentMenu);
  font.colour = ColourGreen;
  const CaptureModeValue mode = CaptureMode(settings);
  if (mode == CaptureModeValue::Video && state != AppStateValue::Live) {
    // Time comes from slots, not the clock: 450 slots of 67 ms are 30150 ms, shown as 30 s.
    const std::uint64_t seconds = std::uint64_t{view.slotsSinceStart} * view.period / 1000;
    DrawStatusLine(font, blink.BlinkOn, state == AppStateValue::Held ? "Paused.." : "Rec..", "%d s",
                   static_cast<int>(seconds));
  }
  if (mode == CaptureModeValue::Interval && state != AppStateValue::Live)
    DrawStatusLine(font, blink.BlinkOn, "Shoots:", "%d", view.shotCount);
  // The mode label shares row 0 with the menu title, so it is drawn only while the menu is hidden.
  if (state != AppStateValue::Held && !menus.MenuVisible)
    Draw(font, ColourGreen, CurrentLabel(settings.SettingsTable[ModeSetting]), 0, 0);
  // Every mode but Video shows the photo size, Interval included.
  const Setting& size = settings.SettingsTable[mode == CaptureModeValue::Video ? VideoSize : PhotoSize];
  Draw(font, ColourGreen, CurrentLabel(size), 23, BottomRow);
  if (state == AppStateValue::Capturing && mode == CaptureModeValue::Video) {
    font.colour = ColourGreen;
    font.column = 25;
    font.row = 0;
    DrawFormatted(font, "fps:%u", static_cast<int>(MovieFrameRate(view)));
  }
  return 1;
}
