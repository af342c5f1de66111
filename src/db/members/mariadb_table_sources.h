#pragma once

#include "db/sql/mariadb_name_places.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmora {

/// The storage engines that keep a table's rows in the table itself, on the server, as
/// information_schema.TABLES names them: InnoDB, Aria, MyISAM, MEMORY, CSV, ARCHIVE, BLACKHOLE,
/// and SEQUENCE, which computes the rows of seq_1_to_n. Any other engine may read its rows from elsewhere (MRG_MyISAM from the tables of its
/// UNION list, FEDERATED, CONNECT and SPIDER from other servers or databases, and engines this
/// list does not know), so a table of one counts like a view of what it reads.
std::span<std::string_view const> mariadb_engines_keeping_rows();

/// Whether `engine` (as information_schema.TABLES writes it) is one of those.
bool mariadb_keeps_own_rows(std::string_view engine);

/// The engine of MERGE tables, whose rows are those of the tables its UNION list names.
inline constexpr std::string_view mariadb_merge_engine = "MRG_MyISAM";

/// The tables of a MERGE table's UNION list, read from the server's SHOW CREATE TABLE text of
/// it: each a one-part name of the MERGE table's own database or a two-part one. An empty list
/// where it has none; none where the text does not read as a CREATE TABLE whose options this
/// reading follows.
std::optional<std::vector<MariadbPlacedName>> mariadb_merge_union(std::string_view create_table);

} // namespace velmora
