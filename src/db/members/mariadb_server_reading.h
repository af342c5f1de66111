#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

struct st_mysql;

namespace velmora {

/// Decides a member's MariaDB read on where the server itself resolved every table of it. On
/// the member's session (read-only, under the read's time limit, in the reader's memory) it
/// opens a read-only transaction WITH CONSISTENT SNAPSHOT, in which the read then runs, so the
/// rows the server reads while planning are the ones it reads when running; asks EXPLAIN
/// EXTENDED of the statement (`mariadb_explained_start`), and reads the server's note 1003, the
/// statement as the server reads it, with the MariaDB lexer. The read is refused (a Thai text,
/// none when it reads) when that note names a database other than `database` (byte for byte)
/// or information_schema: in a table's, a column's or a routine's name, or in a two-part name
/// whose first part is a database of the server and no mere alias; a `db`.`name` of the member's
/// text that is a view of another database (one that reads no table leaves nothing of it in the
/// note: its constants would pass); a table of information_schema
/// that does not describe the data; or a column of information_schema's tables of every
/// database that is not a name or shape (`mariadb_shared_column`). SHOW and DESCRIBE of a table,
/// which EXPLAIN does not take, are left to their own grammar. Neither the note nor EXPLAIN's
/// own failure reaches the member, but for the failures that tell only of the text (syntax,
/// unknown names) and the time limit. The statement is the text written anew, which lexes.
Result<std::optional<std::string>> mariadb_server_reading_refusal(st_mysql* mysql, std::string_view database,
    std::string_view statement);

} // namespace velmora
