// Built only by the test layers.gameplay_cannot_see_sdl: a gameplay file that includes SDL, compiled with
// what the gameplay target gives its own files. It must not compile.
#include "driving/Car.h"

#include <SDL.h>

int probe() { return SDL_GetTicks() > 0 ? 1 : 0; }
