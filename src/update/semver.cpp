/*
 * Parses and orders semantic versions. parse_semantic_version cuts off build metadata after the
 * first "+", then pre-release identifiers after the first "-", and requires exactly three numeric
 * core parts. compare_precedence orders by the core numbers and then the pre-release identifiers,
 * ignoring build metadata.
 */
#include "update/semver.h"

#include "base/text.h"

#include <algorithm>

namespace velmora {
namespace {

bool is_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// "0" reads as a number but "01" does not.
std::optional<uint64_t> read_number(std::string_view text)
{
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    return parse_unsigned(text);
}

// Always returns at least one part and keeps empty ones: "1..2" gives "1", "" and "2", and callers
// then reject the empty part.
std::vector<std::string_view> split_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

// Returns std::string::compare's raw result, whose magnitude is unspecified; compare_precedence
// passes it through sign.
int compare_identifier(std::string const& a, std::string const& b)
{
    bool a_numeric = is_digits(a);
    bool b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // Numeric identifiers carry no leading zeros, so the longer one is the larger.
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }
    // Numeric identifiers come before alphanumeric ones.
    if (a_numeric != b_numeric)
        return a_numeric ? -1 : 1;
    return a.compare(b);
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text)
{
    SemanticVersion version;
    // "+" is cut first, so a "-" inside build metadata never starts a pre-release: "1.0.0+build-7"
    // has none.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = text.substr(plus + 1);
        for (auto part : split_dots(build)) {
            if (!is_identifier(part))
                return std::nullopt;
        }
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    auto dash = text.find('-');
    // The first "-" ends the core and later dashes belong to identifiers, so "1.0.0-rc-1" has the
    // one identifier "rc-1".
    if (dash != std::string_view::npos) {
        for (auto part : split_dots(text.substr(dash + 1))) {
            // Numeric pre-release identifiers may not have leading zeros ("alpha.01" fails), while
            // build identifiers may.
            if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part.front() == '0'))
                return std::nullopt;
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto core = split_dots(text);
    if (core.size() != 3)
        return std::nullopt;
    auto major = read_number(core[0]);
    auto minor = read_number(core[1]);
    auto patch = read_number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

int compare_precedence(SemanticVersion const& a, SemanticVersion const& b)
{
    if (a.major != b.major)
        return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor)
        return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch)
        return a.patch < b.patch ? -1 : 1;
    // When either side has no pre-release, the side without one is larger: 1.0.0 against
    // 1.0.0-alpha gives 1 - 0 = 1.
    if (a.pre_release.empty() || b.pre_release.empty())
        return int(a.pre_release.empty()) - int(b.pre_release.empty());
    size_t common = std::min(a.pre_release.size(), b.pre_release.size());
    for (size_t i = 0; i < common; ++i) {
        if (int order = compare_identifier(a.pre_release[i], b.pre_release[i]))
            return sign(order);
    }
    // With all common identifiers equal, the longer list is larger: 1.0.0-alpha comes before
    // 1.0.0-alpha.1.
    if (a.pre_release.size() == b.pre_release.size())
        return 0;
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

std::string_view without_leading_v(std::string_view text)
{
    // Strips every leading "v", so "vv2.0.0" becomes "2.0.0" and a text of only "v"s becomes
    // empty.
    auto first = text.find_first_not_of('v');
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

} // namespace velmora
