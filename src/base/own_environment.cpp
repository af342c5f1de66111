/*
 * Recognizes the application's own variables by their VELMORA_ prefix and lists their names from
 * the live environment, each entry cut at its first '='.
 */
#include "base/own_environment.h"

#include <unistd.h>

namespace velmora {

bool is_own_variable(std::string_view entry)
{
    return entry.starts_with("VELMORA_");
}

std::vector<std::string> own_variable_names()
{
    std::vector<std::string> names;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (is_own_variable(text))
            names.emplace_back(text.substr(0, text.find('=')));
    }
    return names;
}

} // namespace velmora
