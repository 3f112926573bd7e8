// Where things live: the game's own data (scenes, settings, art) and the player's data folder.
#pragma once

#include <string>

namespace swerve {

// The game's data folder: `given` (--data) when not empty, else $SWERVE_DATA, else beside the binary
// (`<bin>/data`, the build tree) or installed (`<bin>/../share/swerve`). A folder counts only when it
// holds scenes/gameplay.json. Empty with *error saying where it looked.
std::string find_game_data(const std::string& given, std::string* error);

// The player's data folder: $XDG_DATA_HOME/swerve when that is an absolute path, else
// $HOME/.local/share/swerve when HOME is one; empty with *error otherwise (never the current folder).
std::string default_data_dir(std::string* error);

// The folder the running binary is in; empty when the system cannot say.
std::string binary_dir();

} // namespace swerve
