// A UI text label: the text a control shows. Rendering reads `text`; game code sets it.
#pragma once

#include "engine/object.h"

#include <string>

namespace eng {

class UIText : public Component {
public:
    std::string text;

    // Out of line on purpose: users of the label pull this file, and with it the registration, into the link.
    void set_text(const std::string& t);
};

} // namespace eng
