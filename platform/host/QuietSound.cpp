// The sound library prints its own complaints on standard error when a machine has no sound
// device (eight lines at every start); the program says what matters in one line of its own.
#include <alsa/asoundlib.h>

#include "platform/host/Sounds.h"

namespace {

void Ignore(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SilenceSoundLibrary() { snd_lib_error_set_handler(Ignore); }
