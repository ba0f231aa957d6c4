// The names of the core protocol's errors and requests (X Window System Protocol, section 4 and
// the encoding's request list), their codes taken from Xlib's own headers.
#pragma once

#include <X11/X.h>
#include <X11/Xproto.h>

// One row of the tables below. Error and request codes overlap (3 is BadWindow in one table and
// GetWindowAttributes in the other), so a code has a meaning only with its table. CoreName in
// X11Errors.cpp compares row by row and gives nullptr when none matches.
struct X11Name {
  // Compared with error_code or request_code of an XErrorEvent, each a single byte. The codes in
  // both tables stay below 128, where the extensions' errors and requests begin.
  int code;
  // A string literal made by the macros, so it lives as long as the program: CoreName returns the
  // bare pointer and nobody frees it.
  const char* name;
};

// The error codes are macros themselves. #code takes the argument's spelling before expansion,
// while the plain code is expanded: BadWindow gives {3, "BadWindow"}. Called through another
// macro, the argument would arrive as 3 and the name would be "3".
#define LUMEKO_X11_NAME(code) {code, #code}
// Codes 1 to 17. NameError looks here first, then asks the extensions about codes from
// FirstExtensionError on. A row left out would still build, but its error would be printed as a
// bare number.
inline constexpr X11Name X11CoreErrors[] = {
    LUMEKO_X11_NAME(BadRequest),  LUMEKO_X11_NAME(BadValue),       LUMEKO_X11_NAME(BadWindow),
    LUMEKO_X11_NAME(BadPixmap),   LUMEKO_X11_NAME(BadAtom),        LUMEKO_X11_NAME(BadCursor),
    LUMEKO_X11_NAME(BadFont),     LUMEKO_X11_NAME(BadMatch),       LUMEKO_X11_NAME(BadDrawable),
    LUMEKO_X11_NAME(BadAccess),   LUMEKO_X11_NAME(BadAlloc),       LUMEKO_X11_NAME(BadColor),
    LUMEKO_X11_NAME(BadGC),       LUMEKO_X11_NAME(BadIDChoice),    LUMEKO_X11_NAME(BadName),
    LUMEKO_X11_NAME(BadLength),   LUMEKO_X11_NAME(BadImplementation),
};
#undef LUMEKO_X11_NAME

// The constants in the protocol header carry a prefix that the printed name leaves out: MapWindow
// gives {X_MapWindow, "MapWindow"}, that is {8, "MapWindow"}. A misspelled request does not build,
// since its constant does not exist.
#define LUMEKO_X11_REQUEST(name) {X_##name, #name}
// Codes 1 to 119 without a gap, then NoOperation at 127, so rows are found by value, not by index.
// A major code found here ends NameRequest's search and the minor code is not printed. An
// extension's major code misses this table and goes on to the names learned from the server, or
// else to both numbers, such as "140.5".
inline constexpr X11Name X11CoreRequests[] = {
    LUMEKO_X11_REQUEST(CreateWindow),        LUMEKO_X11_REQUEST(ChangeWindowAttributes),
    LUMEKO_X11_REQUEST(GetWindowAttributes), LUMEKO_X11_REQUEST(DestroyWindow),
    LUMEKO_X11_REQUEST(DestroySubwindows),   LUMEKO_X11_REQUEST(ChangeSaveSet),
    LUMEKO_X11_REQUEST(ReparentWindow),      LUMEKO_X11_REQUEST(MapWindow),
    LUMEKO_X11_REQUEST(MapSubwindows),       LUMEKO_X11_REQUEST(UnmapWindow),
    LUMEKO_X11_REQUEST(UnmapSubwindows),     LUMEKO_X11_REQUEST(ConfigureWindow),
    LUMEKO_X11_REQUEST(CirculateWindow),     LUMEKO_X11_REQUEST(GetGeometry),
    LUMEKO_X11_REQUEST(QueryTree),           LUMEKO_X11_REQUEST(InternAtom),
    LUMEKO_X11_REQUEST(GetAtomName),         LUMEKO_X11_REQUEST(ChangeProperty),
    LUMEKO_X11_REQUEST(DeleteProperty),      LUMEKO_X11_REQUEST(GetProperty),
    LUMEKO_X11_REQUEST(ListProperties),      LUMEKO_X11_REQUEST(SetSelectionOwner),
    LUMEKO_X11_REQUEST(GetSelectionOwner),   LUMEKO_X11_REQUEST(ConvertSelection),
    LUMEKO_X11_REQUEST(SendEvent),           LUMEKO_X11_REQUEST(GrabPointer),
    LUMEKO_X11_REQUEST(UngrabPointer),       LUMEKO_X11_REQUEST(GrabButton),
    LUMEKO_X11_REQUEST(UngrabButton),        LUMEKO_X11_REQUEST(ChangeActivePointerGrab),
    LUMEKO_X11_REQUEST(GrabKeyboard),        LUMEKO_X11_REQUEST(UngrabKeyboard),
    LUMEKO_X11_REQUEST(GrabKey),             LUMEKO_X11_REQUEST(UngrabKey),
    LUMEKO_X11_REQUEST(AllowEvents),         LUMEKO_X11_REQUEST(GrabServer),
    LUMEKO_X11_REQUEST(UngrabServer),        LUMEKO_X11_REQUEST(QueryPointer),
    LUMEKO_X11_REQUEST(GetMotionEvents),     LUMEKO_X11_REQUEST(TranslateCoords),
    LUMEKO_X11_REQUEST(WarpPointer),         LUMEKO_X11_REQUEST(SetInputFocus),
    LUMEKO_X11_REQUEST(GetInputFocus),       LUMEKO_X11_REQUEST(QueryKeymap),
    LUMEKO_X11_REQUEST(OpenFont),            LUMEKO_X11_REQUEST(CloseFont),
    LUMEKO_X11_REQUEST(QueryFont),           LUMEKO_X11_REQUEST(QueryTextExtents),
    LUMEKO_X11_REQUEST(ListFonts),           LUMEKO_X11_REQUEST(ListFontsWithInfo),
    LUMEKO_X11_REQUEST(SetFontPath),         LUMEKO_X11_REQUEST(GetFontPath),
    LUMEKO_X11_REQUEST(CreatePixmap),        LUMEKO_X11_REQUEST(FreePixmap),
    LUMEKO_X11_REQUEST(CreateGC),            LUMEKO_X11_REQUEST(ChangeGC),
    LUMEKO_X11_REQUEST(CopyGC),              LUMEKO_X11_REQUEST(SetDashes),
    LUMEKO_X11_REQUEST(SetClipRectangles),   LUMEKO_X11_REQUEST(FreeGC),
    LUMEKO_X11_REQUEST(ClearArea),           LUMEKO_X11_REQUEST(CopyArea),
    LUMEKO_X11_REQUEST(CopyPlane),           LUMEKO_X11_REQUEST(PolyPoint),
    LUMEKO_X11_REQUEST(PolyLine),            LUMEKO_X11_REQUEST(PolySegment),
    LUMEKO_X11_REQUEST(PolyRectangle),       LUMEKO_X11_REQUEST(PolyArc),
    LUMEKO_X11_REQUEST(FillPoly),            LUMEKO_X11_REQUEST(PolyFillRectangle),
    LUMEKO_X11_REQUEST(PolyFillArc),         LUMEKO_X11_REQUEST(PutImage),
    LUMEKO_X11_REQUEST(GetImage),            LUMEKO_X11_REQUEST(PolyText8),
    LUMEKO_X11_REQUEST(PolyText16),          LUMEKO_X11_REQUEST(ImageText8),
    LUMEKO_X11_REQUEST(ImageText16),         LUMEKO_X11_REQUEST(CreateColormap),
    LUMEKO_X11_REQUEST(FreeColormap),        LUMEKO_X11_REQUEST(CopyColormapAndFree),
    LUMEKO_X11_REQUEST(InstallColormap),     LUMEKO_X11_REQUEST(UninstallColormap),
    LUMEKO_X11_REQUEST(ListInstalledColormaps), LUMEKO_X11_REQUEST(AllocColor),
    LUMEKO_X11_REQUEST(AllocNamedColor),     LUMEKO_X11_REQUEST(AllocColorCells),
    LUMEKO_X11_REQUEST(AllocColorPlanes),    LUMEKO_X11_REQUEST(FreeColors),
    LUMEKO_X11_REQUEST(StoreColors),         LUMEKO_X11_REQUEST(StoreNamedColor),
    LUMEKO_X11_REQUEST(QueryColors),         LUMEKO_X11_REQUEST(LookupColor),
    LUMEKO_X11_REQUEST(CreateCursor),        LUMEKO_X11_REQUEST(CreateGlyphCursor),
    LUMEKO_X11_REQUEST(FreeCursor),          LUMEKO_X11_REQUEST(RecolorCursor),
    LUMEKO_X11_REQUEST(QueryBestSize),       LUMEKO_X11_REQUEST(QueryExtension),
    LUMEKO_X11_REQUEST(ListExtensions),      LUMEKO_X11_REQUEST(ChangeKeyboardMapping),
    LUMEKO_X11_REQUEST(GetKeyboardMapping),  LUMEKO_X11_REQUEST(ChangeKeyboardControl),
    LUMEKO_X11_REQUEST(GetKeyboardControl),  LUMEKO_X11_REQUEST(Bell),
    LUMEKO_X11_REQUEST(ChangePointerControl), LUMEKO_X11_REQUEST(GetPointerControl),
    LUMEKO_X11_REQUEST(SetScreenSaver),      LUMEKO_X11_REQUEST(GetScreenSaver),
    LUMEKO_X11_REQUEST(ChangeHosts),         LUMEKO_X11_REQUEST(ListHosts),
    LUMEKO_X11_REQUEST(SetAccessControl),    LUMEKO_X11_REQUEST(SetCloseDownMode),
    LUMEKO_X11_REQUEST(KillClient),          LUMEKO_X11_REQUEST(RotateProperties),
    LUMEKO_X11_REQUEST(ForceScreenSaver),    LUMEKO_X11_REQUEST(SetPointerMapping),
    LUMEKO_X11_REQUEST(GetPointerMapping),   LUMEKO_X11_REQUEST(SetModifierMapping),
    LUMEKO_X11_REQUEST(GetModifierMapping),  LUMEKO_X11_REQUEST(NoOperation),
};
#undef LUMEKO_X11_REQUEST
