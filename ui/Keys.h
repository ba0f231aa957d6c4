// The landscape key list that key codes are matched against: GXGetDefaultKeys at start-up.
#pragma once

#include "platform/Gapi.h"

extern GXKeyList SavedKeys;
