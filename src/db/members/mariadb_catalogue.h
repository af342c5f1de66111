#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct st_mysql;

namespace velmora {

/// The catalogue of a member's MariaDB session, asked before anything of the member's text is
/// sent: plain questions of Velmora's own, each answered whole.
class MariadbCatalogue {
public:
    MariadbCatalogue(st_mysql* mysql, std::string_view database);

    st_mysql* mysql() const { return m_mysql; }
    std::string_view database() const { return m_database; }

    /// Every row of a question, each cell as text (NULL as empty).
    Result<std::vector<std::vector<std::string>>> rows(std::string const& question);

    /// Whether the server takes `name` for the connection's own database: byte for byte, or
    /// under any case mapping where `lower_case_table_names` makes it compare names without case.
    Result<bool> is_own(std::string_view name);

    /// The other database of the server, as it lists it to this login, that `name` names, if any.
    Result<std::optional<std::string>> other_database(std::string_view name);

private:
    struct ServerDatabases {
        std::vector<std::string> names;
        bool folds_case { false }; // lower_case_table_names is 1 or 2: names compare without case
    };

    Result<ServerDatabases const*> databases();
    static bool same_database(ServerDatabases const& listed, std::string_view first, std::string_view second);

    st_mysql* m_mysql;
    std::string m_database;
    std::optional<ServerDatabases> m_databases;
};

} // namespace velmora
