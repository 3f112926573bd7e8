// The engine's own component types register themselves from their files. The engine is a static
// library, so a program that names some of them only in scene data calls this once at start-up: it
// pulls every one of those files, and with it the registration, into the program.
#pragma once

namespace eng {

void link_engine_components();

} // namespace eng
