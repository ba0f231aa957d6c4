// Protocol errors on the X connection. Xlib's own answer to one is to end the process from
// inside the call that met it; here each kind of error is said once on standard error and the
// program goes on. Errors on the program's window once another client destroyed it are not said:
// the window's end is what they tell, and the program ends as its close button ends it.
#pragma once

#include <X11/Xlib.h>

// Installs the handler (again when SDL has put its own in place). It runs on whichever thread's
// X call met the error, takes no lock and makes no X call.
void CatchX11ProtocolErrors();

// Learns the names of the display's extensions, so that the lines name their requests and
// errors too. Once, on the thread that uses the display; two round trips.
void NameX11Extensions(Display* display);

// The program's own window: a BadWindow or BadDrawable on it, or its DestroyNotify, means another
// client destroyed it. destroyed is then called once (on the thread that found it; it makes no X
// call). Forgotten before the program destroys the window itself.
void WatchX11WindowLife(Window window, void (*destroyed)());
void ForgetX11WindowLife();
// An event read from the display: the watched window's DestroyNotify is its end.
void NoteX11Event(const XEvent& event);

// Tests: forgets the kinds already said and the extensions' names, while no X call is under way.
void ResetX11Errors();
