#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// Whether a PostgreSQL read can stand as a subquery and so be bounded by
/// `postgres_bounded_select`: one SELECT, VALUES, TABLE or WITH statement, as PostgreSQL's own
/// grammar reads it. EXPLAIN and SHOW cannot.
bool postgres_read_fits_subquery(std::string_view text);

/// Whether, as PostgreSQL's grammar reads it, the text's last statement is followed by a ";"
/// (and only comments or white space after it), which a subquery cannot hold.
bool postgres_text_ends_in_semicolon(std::string_view text);

/// A result column of the read: its name and its type's OID.
struct PostgresColumn {
    std::string name;
    unsigned int type;
};

/// The read `text` (one complete statement that returns `columns`) as a query whose every cell
/// arrives as the text the server would send for it, cut after `cell_chars` characters, NULL
/// kept NULL, under the column's own name: the server never sends a row larger than the cuts
/// allow.
std::string postgres_bounded_select(std::string_view text, std::vector<PostgresColumn> const& columns, size_t cell_chars);

/// Characters each of `columns` cells may keep so that a row stays within `row_bytes` (a
/// character takes at most 4 bytes), and never more than `useful_chars`.
size_t postgres_cell_chars(size_t columns, size_t row_bytes, size_t useful_chars);

} // namespace velmora
