/*
 * Gives the shared switch and volume their storage, starting unpaused at full volume.
 */
#include "engine/audio_listener.h"

namespace eng {

bool AudioListener::pause = false;
float AudioListener::volume = 1;

} // namespace eng
