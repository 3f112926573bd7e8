// The windowed game on a web page (browser build): the frame loop handed to the page, the tab's
// visibility as the application's pause, and the values the page's test hook reads.
#pragma once

namespace swerve {

class Session;

// Never returns: the session's step runs once an animation frame until it is false, then its finish.
// The session has begun, with a window.
[[noreturn]] void run_in_page(Session& session);

} // namespace swerve
