#pragma once

#include <optional>
#include <string>

namespace velmora {

// The self-test's report slot: one optional text for the whole process, under a lock of its
// own. The page puts a script's value into it (`selftest_report`); the page-script operations
// empty it before they start and take it when it is filled.

/// Replaces the slot's text.
void put_selftest_report(std::string text);

/// Empties the slot.
void clear_selftest_report();

/// Takes the text out of the slot, leaving it empty; none when it was empty.
std::optional<std::string> take_selftest_report();

} // namespace velmora
