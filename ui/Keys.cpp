/*
 * Defines the shared key list, all zero until it is filled.
 */
#include "ui/Keys.h"

GXKeyList SavedKeys{};
