// The global audio settings: master volume and the pause of every sound at once.
#pragma once

namespace eng {

struct AudioListener {
    static bool pause;
    static float volume;
};

} // namespace eng
