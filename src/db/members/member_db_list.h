#pragma once

#include <string>
#include <string_view>

namespace velmora {

struct AppState;

/// The members' description of the connections their project shares: one section per shared
/// connection with its kind, its share level and what it holds (tables with their columns,
/// MongoDB collections, or a hint for Redis). A connection that cannot be reached says so in
/// its own section; the others are still described. Contacts the databases: call it off the
/// main thread.
std::string member_db_list(AppState& state, std::string_view team);

} // namespace velmora
