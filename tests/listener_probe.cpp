/*
 * Gives the shared hit list its storage and registers "Hit" by name.
 */
#include "listener_probe.h"

#include "engine/registry.h"

std::vector<std::string> ListenerProbe::hits;
ENG_REGISTER_COMPONENT(ListenerProbe, t.op("Hit", &ListenerProbe::Hit););
