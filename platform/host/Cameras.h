// The camera of the program's command line: --camera SOURCE, and --list-cameras.
#pragma once

#include <string>

#include "platform/Device.h"

// SOURCE: auto (the system's cameras, else synthetic), synthetic, none, v4l2[:DEVICE],
// pipewire[:NODE], file:PATH, gst:PIPELINE. fps is the synthetic scene's rate. Returns the
// started driver for SetStreamDriver; nullptr with an empty error for "none"; nullptr with a
// one-line error for a bad spec or a source that cannot open. Pictures come later: a camera that
// gives none says so through the driver, and auto searches on a thread of its own.
const StreamDriver* MakeCamera(const std::string& spec, int fps, std::string& error);
// Prints one line per camera the system offers (its name, its --camera value, its modes), or one
// line that there is none; the exit status.
int ListCameras();
