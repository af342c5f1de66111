/*
 * Fills the "{}" slots of the fixed prompt texts in one left-to-right pass.
 */
#include "runner/turn/prompt_texts.h"

namespace velmora {

std::string fill_text(std::string_view text, std::initializer_list<std::string_view> values)
{
    std::string out;
    auto value = values.begin();
    for (;;) {
        auto slot = text.find("{}");
        // Leftover slots stay as literal "{}" and extra values are ignored. Only the remaining
        // template is searched, so braces inside inserted values stay untouched.
        if (slot == std::string_view::npos || value == values.end()) {
            out += text;
            return out;
        }
        out += text.substr(0, slot);
        out += *value++;
        text.remove_prefix(slot + 2);
    }
}

} // namespace velmora
