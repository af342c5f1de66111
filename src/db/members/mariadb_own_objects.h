#pragma once

#include "base/result.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

class MariadbCatalogue;

/// The objects of the connection's database whose rows come from elsewhere, as far as the
/// catalogue shows them.
struct MariadbElsewhere {
    std::optional<std::string> refusal; // they could not all be followed within the bounds
    std::vector<std::string> tables;    // tables whose rows another database or place holds
    std::vector<std::string> views;     // views that read such a table, another database, the
                                        // server's schemas or a stored routine
};

/// The tables and views of the connection's database, followed to where their rows come from
/// through the catalogue of the member's session (information_schema.TABLES and VIEWS, and SHOW
/// CREATE TABLE of a MERGE table). A view reads what its stored definition names
/// (`mariadb_placed_names` and `mariadb_reached_names`, and the members' lists of what a read may
/// call); a table keeps its own rows when its engine is on `mariadb_engines_keeping_rows`, a MERGE
/// table reads the tables of its UNION list, and a table of any other engine reads from a place
/// that cannot be known. Views are followed at most 16 deep and 256 in all; past that, a read is
/// refused. Names are matched without case, so a table or view named alike in another case counts
/// too. What was looked up once is kept for the next question.
class MariadbOwnObjects {
public:
    explicit MariadbOwnObjects(MariadbCatalogue& catalogue);

    /// Why a read of `names` (tables or views of the connection's database) may not be made: the
    /// first of them that reads, itself or through what it reads, from anywhere but the
    /// connection's database. None: every row it reads is the database's own.
    Result<std::optional<std::string>> refusal(std::vector<std::string> const& names);

    /// Why the table `name` may not be shown, for a SHOW of its definition: a table whose rows live
    /// elsewhere (its definition may hold how it reaches them). A view shows its own definition.
    Result<std::optional<std::string>> table_refusal(std::string const& name);

    /// Every table and view of the connection's database whose rows come from elsewhere.
    Result<MariadbElsewhere> elsewhere();

private:
    struct Node {
        std::string name;
        bool view { false };
        std::optional<std::string> problem; // why it may not be read, by itself
        std::vector<std::string> reads;     // the own database's tables and views it reads
    };

    Status load(std::vector<std::string> const& names);
    Status follow(std::vector<std::string> pending, size_t depth);
    Status load_level(std::string const& question, size_t depth, std::vector<std::string>& next);
    Result<Node> node(std::string name, bool view, std::string const& engine, std::string const& definition);
    std::optional<std::string> reachable_problem(std::string const& name) const;
    void reachable_problem(std::string const& lowered, std::set<std::string>& visited, std::optional<std::string>& found) const;

    MariadbCatalogue& m_catalogue;
    std::map<std::string, Node> m_nodes;                   // by exact name
    std::map<std::string, std::vector<std::string>> m_by_lowered;
    std::set<std::string> m_asked;                         // lowered names looked up already
    size_t m_views { 0 };
    std::optional<std::string> m_bound_refusal;
};

} // namespace velmora
