// The camera of the program's command line: --camera SOURCE.
#pragma once

#include <string>

#include "platform/Device.h"

// SOURCE: auto (a real camera if there is one, else synthetic), synthetic, none, v4l2[:DEVICE],
// file:PATH, gst:PIPELINE. fps is the synthetic scene's rate. Returns the started driver for
// SetStreamDriver; nullptr with an empty error for "none"; nullptr with a one-line error for a
// bad spec or a source that cannot start.
const StreamDriver* MakeCamera(const std::string& spec, int fps, std::string& error);
