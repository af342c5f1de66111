#pragma once

#include "base/json.h"
#include "base/result.h"
#include "config/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// The named arguments of one page command, read by kind. Every failure is the command layer's
/// invalid-argument text naming the key and the command, so the page can show it as it stands.
class CommandArgs {
public:
    CommandArgs(std::string command, Json arguments);

    /// A JSON string; missing, null or another kind fails.
    Result<std::string> text(std::string_view key) const;

    /// A JSON string, or none when the key is missing or null.
    Result<std::optional<std::string>> optional_text(std::string_view key) const;

    /// true or false.
    Result<bool> boolean(std::string_view key) const;

    /// A non-negative integer that fits 64 bits.
    Result<uint64_t> unsigned_integer(std::string_view key) const;

    /// An integer that fits a signed 64-bit value.
    Result<int64_t> signed_integer(std::string_view key) const;

    /// A non-negative integer, or none when the key is missing or null.
    Result<std::optional<uint64_t>> optional_unsigned_integer(std::string_view key) const;

    /// An integer from 0 to 65535.
    Result<uint16_t> unsigned_16(std::string_view key) const;

    /// Any JSON value, null included, passed on unchanged; only a missing key fails.
    Result<Json> value(std::string_view key) const;

    /// An array of strings; a missing or null key reads as the empty list.
    Result<std::vector<std::string>> text_list(std::string_view key) const;

    /// A whole configuration in its JSON form (object or array), read by the record reader.
    Result<Config> configuration(std::string_view key) const;

    std::string const& command() const { return m_command; }

private:
    Result<Json const*> required(std::string_view key) const;
    Json const* find(std::string_view key) const;
    Error invalid(std::string_view key, std::string_view reason) const;

    std::string m_command;
    Json m_arguments;
};

} // namespace velmora
