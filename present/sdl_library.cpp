#include "present/sdl_library.h"

#if defined(VEXLIN_HAVE_SDL3)
#include <SDL3/SDL.h>

void sdl_library_prepare() {
  // A hint is set through both records: the environment is read for a variable of the hint's
  // name, and the table of hints is made to hold it.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}
#else
void sdl_library_prepare() {}
#endif
