// The screen moved to capture/Display.h; the preview converter, the overlay, the screen dump and
// the codec tool still reach it here until they take their screen as a parameter.
#pragma once

#include "capture/Display.h"
