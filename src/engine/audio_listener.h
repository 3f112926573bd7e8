// The global audio listener: one pause switch and one master volume for every sound at once.
#pragma once

namespace eng {

class AudioListener {
public:
    static bool pause;   // every playing sound holds while set, and resumes where it was when cleared
    static float volume; // master volume, 0 to 1
};

} // namespace eng
