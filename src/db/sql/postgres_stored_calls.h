#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora {

/// A routine a stored expression tree calls, by OID.
struct PostgresStoredCall {
    bool is_function;   // a function, aggregate, window function or sample method; else an operator
    uint32_t oid;
    /// Its arguments hold no column, parameter or other value known only as rows are read: the
    /// planner may fold the call to a constant while it plans a read (an IMMUTABLE function of
    /// constants in an index expression, an index predicate or a partition's CHECK).
    bool constant_arguments;
};

/// The calls of an expression tree as the server stores it (pg_node_tree's text, the output of
/// nodeToString: `{FUNCEXPR :funcid 870 ... :args ({VAR ...})}`), in the order they close. A
/// tree nested deeper than the reader follows is read flat: every call it names, each taken to
/// have constant arguments.
std::vector<PostgresStoredCall> postgres_stored_calls(std::string_view tree);

} // namespace velmora
