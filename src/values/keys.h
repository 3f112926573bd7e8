// The keys of the value catalogue, in one place: every layer that reads or writes the game's values by
// name (driving, flow, the program, the tools) takes the name from here. The application manager
// registers the catalogue under these keys (its GameManager::GV_* names are these).
#pragma once

namespace values::keys {

inline constexpr const char* PlayService = "PlayService"; // game services: "DC" not signed in, "CN" signed in
inline constexpr const char* CarOwn = "CarOwn";           // the vehicles owned, as text
inline constexpr const char* Controls = "Controls";       // the steering the player chose
inline constexpr const char* GameState = "GameState";     // "MM" the menu, "IG" a run, ...
inline constexpr const char* BestScore = "BestScore";
inline constexpr const char* Score = "Score";
inline constexpr const char* Coin = "Coin";
inline constexpr const char* Gem = "Gem";
inline constexpr const char* RevCoin = "RevCoin"; // coins the next revive costs
inline constexpr const char* RevGem = "RevGem";   // gems the next revive costs

} // namespace values::keys
