#include "db/members/mariadb_table_sources.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The tables a MERGE table reads, from the server's SHOW CREATE TABLE text of it: each as
// "part.part", or none where the text is not one this reading follows (which refuses the table).
// A UNION written inside a string or a quoted name is no list.
TEST(MariadbTableSources, AMergeTablesListIsReadFromItsDefinition)
{
    struct Case {
        std::string created;
        std::optional<std::vector<std::string>> tables;
    };
    std::vector<Case> const cases {
        { "CREATE TABLE `m` (\n  `id` int(11) DEFAULT NULL\n) ENGINE=MRG_MyISAM DEFAULT CHARSET=latin1 UNION=(`other`.`t`,`m1`)",
            std::vector<std::string> { "other.t", "m1" } },
        { "CREATE TABLE `m` (\n  `s` varchar(9) DEFAULT 'UNION=(`x`.`y`)' COMMENT 'union=(a.b)',\n  `union` int\n) ENGINE=MRG_MyISAM",
            std::vector<std::string> {} },
        { "CREATE TABLE `m` (`id` int) ENGINE=MRG_MyISAM UNION=(`odd``name`.`a.b`)", std::vector<std::string> { "odd`name.a.b" } },
        { "CREATE TABLE `m` (`id` int) ENGINE=MRG_MyISAM UNION=()", std::vector<std::string> {} },
        { "CREATE TABLE `m` (`id` int) ENGINE=MRG_MyISAM UNION=(`a`.`b`.`c`)", std::nullopt },
        { "CREATE TABLE `m` (`id` int) ENGINE=MRG_MyISAM UNION=(\"a\".\"b\")", std::nullopt },
        { "CREATE TABLE `m` (`id` int) ENGINE=MRG_MyISAM UNION=(`a`", std::nullopt },
        { "CREATE VIEW `m` AS select 1 AS `x`", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.created);
        auto read = mariadb_merge_union(c.created);
        ASSERT_EQ(read.has_value(), c.tables.has_value());
        if (!read)
            continue;
        std::vector<std::string> tables;
        for (auto const& table : *read)
            tables.push_back(table.parts.size() == 2 ? table.parts[0] + "." + table.parts[1] : table.parts[0]);
        EXPECT_EQ(tables, *c.tables);
    }
}

// Only the engines that keep a table's rows in the table itself pass as such, spelled as
// information_schema.TABLES spells them; MERGE and every engine that reads elsewhere, or one
// not known, count like a view of what they read.
TEST(MariadbTableSources, OnlyEnginesThatKeepTheirOwnRowsPass)
{
    for (std::string_view engine : { "InnoDB", "Aria", "MyISAM", "MEMORY", "CSV", "ARCHIVE", "BLACKHOLE", "SEQUENCE" })
        EXPECT_TRUE(mariadb_keeps_own_rows(engine)) << engine;
    for (std::string_view engine : { "MRG_MyISAM", "FEDERATED", "CONNECT", "SPIDER", "S3", "ROCKSDB", "innodb", "" })
        EXPECT_FALSE(mariadb_keeps_own_rows(engine)) << engine;
}

} // namespace
} // namespace velmora
