// Feeds arbitrary bytes to the configuration reader in both of its forms. Besides memory and
// undefined-behaviour faults it checks one property: whatever reads as a configuration writes
// back to a text (and a page value) that reads as the same configuration.
#include "config/config_file.h"
#include "config/record_reader.h"
#include "config/views.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace velmora;
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto config = parse_config_text(text);
    if (config.ok()) {
        auto from_file = parse_config_text(config_file_text(*config));
        if (!from_file.ok() || !(*from_file == *config))
            std::abort();
        auto from_page = config_from_json(config_to_json(*config));
        if (!from_page.ok() || !(*from_page == *config))
            std::abort();
    }
    auto value = Json::parse(text, nullptr, false);
    if (!value.is_discarded())
        (void)config_from_json(value);
    return 0;
}
