/*
 * Puts the program's strings, key table, marker value, font bitmap and click sound into one
 * constant table. Entries hold pointers and byte sizes.
 */
#include <cstdint>
#include <iterator>

#include "platform/Window.h"
#include "resources/Click.h"
#include "resources/ResourceTable.h"

namespace {

constexpr char16_t Title[] = u"Lumeko";
constexpr char16_t ClassName[] = u"LUMEKO";

constexpr ACCEL Accelerators[] = {
    {FVIRTKEY | FCONTROL | FNOINVERT, 'Q', 40000},
};

constexpr std::uint16_t HighResolutionAware = 1;

// Numbered entries leave both names null, named ones set both numbers to 0. A string's size
// includes its terminator: Title is 7 units, 14 bytes.
const ResourceEntry Entries[] = {
    {RT_STRING, 1, nullptr, nullptr, Title, sizeof Title},
    {RT_STRING, 2, nullptr, nullptr, ClassName, sizeof ClassName},
    {RT_ACCELERATOR, 2, nullptr, nullptr, Accelerators, sizeof Accelerators},
    {0, 0, "CEUX", "HI_RES_AWARE", &HighResolutionAware, sizeof HighResolutionAware},
    {RT_BITMAP, 139, nullptr, nullptr, FontBitmap139, FontBitmap139Size},
    {0, 0, SoundResourceType, "MenuPop.wav", &ShutterClick, sizeof ShutterClick},
};

}  // namespace

const ResourceTable ProgramResources{Entries, std::size(Entries)};
