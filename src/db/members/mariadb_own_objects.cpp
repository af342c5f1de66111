#include "db/members/mariadb_own_objects.h"

#include "base/unicode_case.h"
#include "db/members/mariadb_catalogue.h"
#include "db/members/mariadb_member_policy.h"
#include "db/members/mariadb_reached_names.h"
#include "db/members/mariadb_table_sources.h"
#include "db/sql/mariadb_token_text.h"
#include "db/sql/mariadb_tokens.h"
#include "db/sql/sql_names.h"

namespace velmora {
namespace {

using Tokens = std::vector<MariadbToken>;

// How far the owner's views are followed: views inside views, and views in all. A read past
// either is refused, since what lies beyond was not looked at.
constexpr size_t view_depth_limit = 16;
constexpr size_t view_count_limit = 256;
// Up to this many names at once are looked up one by one, beyond it by a list, and beyond the
// second with the whole database's.
constexpr size_t names_looked_up_one_by_one = 8;
constexpr size_t names_looked_up_limit = 1024;
// More tables than this in one answer are more than the check follows.
constexpr size_t table_rows_limit = 4096;

constexpr char unread_definition[] = "ล็อกอินนี้อ่านนิยามของวิวไม่ได้ จึงตรวจไม่ได้ว่าวิวอ่านฐานข้อมูลใด";
constexpr char views_too_deep[]
    = "สมาชิกอ่านคำสั่งนี้ไม่ได้: วิวที่คำสั่งนี้อ่านซ้อนกันลึกหรือมีมากเกินกว่าที่ตรวจได้ (ลึก 16 ชั้น รวม 256 วิว)";
constexpr char too_many_tables[] = "สมาชิกอ่านคำสั่งนี้ไม่ได้: ฐานข้อมูลนี้มีตารางมากเกินกว่าที่ตรวจได้ในครั้งเดียว (4096 ตาราง)";

std::string table_text(std::string_view table, std::string_view why)
{
    return "สมาชิกอ่านตาราง " + std::string(table) + " ไม่ได้: " + std::string(why);
}

std::string engine_text(std::string_view engine)
{
    std::string kept;
    for (auto keeping : mariadb_engines_keeping_rows())
        kept += (kept.empty() ? "" : ", ") + std::string(keeping);
    std::string which = engine.empty() ? std::string("engine ที่เซิร์ฟเวอร์ไม่ได้บอก") : "engine " + std::string(engine);
    return "ตารางนี้ใช้ " + which + " ซึ่งอาจอ่านแถวจากฐานข้อมูลหรือเซิร์ฟเวอร์อื่นที่ตรวจไม่ได้ (สมาชิกอ่านได้เฉพาะตารางที่เก็บแถวไว้เอง: " + kept + ")";
}

std::string merge_text(std::string_view source, std::string_view database)
{
    return "ตาราง MERGE นี้รวมแถวของตาราง " + std::string(source) + " จากฐานข้อมูล " + std::string(database)
        + " ซึ่งการเชื่อมต่อนี้ไม่ได้แชร์";
}

constexpr char merge_unread[] = "อ่านรายชื่อตารางที่ตาราง MERGE นี้รวมไว้ไม่ได้ จึงตรวจไม่ได้ว่าแถวมาจากฐานข้อมูลใด";

bool is_operator(Tokens const& tokens, size_t index, std::string_view mark)
{
    return index < tokens.size() && tokens[index].kind == MariadbTokenKind::Operator && tokens[index].text == mark;
}

// The server writes a view's names in backticks; a string next to a "." would be a name
// quoted otherwise, which this reading would miss.
bool quotes_a_name_as_string(Tokens const& tokens)
{
    for (size_t index = 0; index < tokens.size(); ++index) {
        if (tokens[index].kind != MariadbTokenKind::String)
            continue;
        if (is_operator(tokens, index + 1, ".") || (index > 0 && is_operator(tokens, index - 1, ".")))
            return true;
    }
    return false;
}

// One question for tables and views: each table's type and engine, each view's definition; the
// fifth column tells which part a row comes from.
std::string tables_part(std::string const& condition, size_t limit)
{
    return "(SELECT TABLE_NAME, TABLE_TYPE, ENGINE, NULL, 'T' FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
        + condition + " LIMIT " + std::to_string(limit) + ")";
}

std::string views_part(std::string const& condition, size_t limit)
{
    return "(SELECT TABLE_NAME, 'VIEW', NULL, VIEW_DEFINITION, 'V' FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE()"
        + condition + " LIMIT " + std::to_string(limit) + ")";
}

// The question for `names`. A few are asked one by one, since the server reads a single
// `TABLE_NAME = '...'` by opening that table's definition alone, where a list makes it read
// the definition of every table of the database; many at once by a list, and past
// `names_looked_up_limit` the whole database.
std::string names_question(std::vector<std::string> const& names)
{
    std::string question;
    if (names.size() <= names_looked_up_one_by_one) {
        for (auto const& name : names) {
            std::string condition = " AND TABLE_NAME = " + mariadb_string_text(name);
            question += (question.empty() ? "" : " UNION ALL ") + tables_part(condition, table_rows_limit + 1) + " UNION ALL "
                + views_part(condition, view_count_limit + 1);
        }
        return question;
    }
    std::string condition;
    if (names.size() <= names_looked_up_limit) {
        std::string list;
        for (auto const& name : names)
            list += (list.empty() ? "" : ",") + mariadb_string_text(name);
        condition = " AND TABLE_NAME IN (" + list + ")";
    }
    return tables_part(condition, table_rows_limit + 1) + " UNION ALL " + views_part(condition, view_count_limit + 1);
}

} // namespace

MariadbOwnObjects::MariadbOwnObjects(MariadbCatalogue& catalogue)
    : m_catalogue(catalogue)
{
}

Result<MariadbOwnObjects::Node> MariadbOwnObjects::node(std::string name, bool view, std::string const& engine, std::string const& definition)
{
    Node made { .name = std::move(name), .view = view, .problem = std::nullopt, .reads = {} };
    if (view) {
        auto body = mariadb_tokens(definition, std::nullopt);
        if (definition.empty() || !body.ok() || quotes_a_name_as_string(*body)) {
            made.problem = mariadb_view_text(made.name, unread_definition);
            return made;
        }
        auto reached = TRY(mariadb_reached_names(m_catalogue, mariadb_placed_names(*body, 0), made.name));
        made.problem = std::move(reached.refusal);
        // The server writes a stored function of the view's own database unqualified: a view
        // may call what a member's read may, nothing else.
        if (!made.problem) {
            if (auto refusal = mariadb_read_refusal(m_catalogue.database(), *body))
                made.problem = mariadb_view_text(made.name, *refusal);
        }
        made.reads = std::move(reached.own);
        return made;
    }
    if (mariadb_keeps_own_rows(engine))
        return made;
    if (engine != mariadb_merge_engine) {
        made.problem = table_text(made.name, engine_text(engine));
        return made;
    }
    // A MERGE table's rows are those of its UNION list, which only its definition names.
    auto created = m_catalogue.rows("SHOW CREATE TABLE " + quote_ident(SqlEngine::Mysql, made.name));
    auto sources = created.ok() && created->size() == 1 && created->front().size() >= 2
        ? mariadb_merge_union(created->front()[1])
        : std::nullopt;
    if (!sources) {
        made.problem = table_text(made.name, merge_unread);
        return made;
    }
    for (auto const& source : *sources) {
        if (source.parts.size() == 2 && !TRY(m_catalogue.is_own(source.parts[0]))) {
            made.problem = table_text(made.name, merge_text(source.parts[0] + "." + source.parts[1], source.parts[0]));
            return made;
        }
        made.reads.push_back(source.parts.back());
    }
    return made;
}

Status MariadbOwnObjects::load_level(std::string const& question, size_t depth, std::vector<std::string>& next)
{
    // A name may come back in other cases than asked, as the catalogue compares.
    auto rows = TRY(m_catalogue.rows(question));
    struct Found {
        std::string name;
        bool view { false };
        std::string engine;
        std::string definition;
    };
    std::vector<Found> found;
    std::map<std::string, size_t> found_at;
    size_t tables = 0, views = 0;
    for (auto& row : rows) {
        bool from_views = row.at(4) == "V";
        (from_views ? views : tables) += 1;
        auto [at, added] = found_at.emplace(row.at(0), found.size());
        if (added)
            found.push_back({ .name = row.at(0), .view = false, .engine = {}, .definition = {} });
        auto& object = found[at->second];
        if (from_views) {
            object.view = true;
            object.definition = std::move(row.at(3));
        } else {
            object.view = object.view || row.at(1) == "VIEW";
            object.engine = std::move(row.at(2));
        }
    }
    if (tables > table_rows_limit) {
        m_bound_refusal = too_many_tables;
        return Ok {};
    }
    if (views > view_count_limit) {
        m_bound_refusal = views_too_deep;
        return Ok {};
    }
    for (auto& object : found) {
        m_asked.insert(to_lower_unicode(object.name));
        if (m_nodes.contains(object.name))
            continue;
        if (object.view && (depth >= view_depth_limit || ++m_views > view_count_limit)) {
            m_bound_refusal = views_too_deep;
            return Ok {};
        }
        auto made = TRY(node(object.name, object.view, object.engine, object.definition));
        for (auto const& read : made.reads) {
            if (m_asked.insert(to_lower_unicode(read)).second)
                next.push_back(read);
        }
        m_by_lowered[to_lower_unicode(made.name)].push_back(made.name);
        m_nodes.emplace(made.name, std::move(made));
    }
    return Ok {};
}

Status MariadbOwnObjects::load(std::vector<std::string> const& names)
{
    std::vector<std::string> pending;
    for (auto const& name : names) {
        if (m_asked.insert(to_lower_unicode(name)).second)
            pending.push_back(name);
    }
    return follow(std::move(pending), 0);
}

Status MariadbOwnObjects::follow(std::vector<std::string> pending, size_t depth)
{
    for (; !pending.empty() && !m_bound_refusal; ++depth) {
        std::vector<std::string> next;
        TRY(load_level(names_question(pending), depth, next));
        pending = std::move(next);
    }
    return Ok {};
}

void MariadbOwnObjects::reachable_problem(std::string const& lowered, std::set<std::string>& visited, std::optional<std::string>& found) const
{
    if (found || !visited.insert(lowered).second)
        return;
    auto named = m_by_lowered.find(lowered);
    if (named == m_by_lowered.end())
        return;
    for (auto const& exact : named->second) {
        auto const& object = m_nodes.at(exact);
        if (object.problem) {
            found = object.problem;
            return;
        }
        for (auto const& read : object.reads)
            reachable_problem(to_lower_unicode(read), visited, found);
    }
}

std::optional<std::string> MariadbOwnObjects::reachable_problem(std::string const& name) const
{
    std::set<std::string> visited;
    std::optional<std::string> found;
    reachable_problem(to_lower_unicode(name), visited, found);
    return found;
}

Result<std::optional<std::string>> MariadbOwnObjects::refusal(std::vector<std::string> const& names)
{
    TRY(load(names));
    if (m_bound_refusal)
        return m_bound_refusal;
    for (auto const& name : names) {
        if (auto problem = reachable_problem(name))
            return problem;
    }
    return std::optional<std::string>();
}

Result<std::optional<std::string>> MariadbOwnObjects::table_refusal(std::string const& name)
{
    TRY(load({ name }));
    auto named = m_by_lowered.find(to_lower_unicode(name));
    if (named == m_by_lowered.end())
        return std::optional<std::string>();
    for (auto const& exact : named->second) {
        if (m_nodes.at(exact).view)
            continue;
        if (auto problem = reachable_problem(exact))
            return problem;
    }
    return std::optional<std::string>();
}

Result<MariadbElsewhere> MariadbOwnObjects::elsewhere()
{
    // Every view, and every table whose engine keeps no rows of its own, and what they read.
    std::string kept;
    for (auto engine : mariadb_engines_keeping_rows())
        kept += (kept.empty() ? "" : ",") + mariadb_string_text(engine);
    std::vector<std::string> next;
    std::string candidates = " AND (TABLE_TYPE = 'VIEW' OR ENGINE IS NULL OR ENGINE NOT IN (" + kept + "))";
    TRY(load_level(tables_part(candidates, table_rows_limit + 1) + " UNION ALL " + views_part("", view_count_limit + 1), 0, next));
    TRY(follow(std::move(next), 1));
    MariadbElsewhere found;
    found.refusal = m_bound_refusal;
    for (auto const& [name, object] : m_nodes) {
        if (!reachable_problem(name))
            continue;
        (object.view ? found.views : found.tables).push_back(name);
    }
    return found;
}

} // namespace velmora
