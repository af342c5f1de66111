#include "db/members/postgres_member_text.h"

#include "base/stack_thread.h"
#include "base/text.h"
#include "db/members/postgres_catalogue_reads.h"
#include "db/members/postgres_credential_reads.h"
#include "db/sql/postgres_parse.h"
#include "db/sql/sql_names.h"
#include "db/sql/postgres_tree_calls.h"
#include "db/sql/postgres_tree_facts.h"
#include "db/sql/postgres_tree_names.h"
#include "db/sql/postgres_tree_relations.h"
#include "db/sql/postgres_tree_shape.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>

namespace velmora {
namespace {

constexpr char nul_refusal[] = "คำสั่งมีอักขระ NUL (รหัส 0) อยู่ข้างใน PostgreSQL จะอ่านได้แค่ถึงตรงนั้น "
                               "ลบอักขระนั้นออกแล้วลองใหม่";

std::string too_long_refusal()
{
    return "คำสั่งยาวเกิน " + std::to_string(postgres_checked_text_bytes / 1024)
        + " KiB ที่ตรวจได้ แบ่งเป็นคำสั่งที่สั้นกว่านี้แล้วลองใหม่";
}

constexpr char too_deep_refusal[] = "คำสั่งนี้ซ้อนกันลึกเกินกว่าที่ตรวจได้ เขียนให้ซ้อนน้อยลงแล้วลองใหม่";

constexpr char round_trip_refusal[] = "ตรวจคำสั่งนี้ไม่ได้: คำสั่งที่เขียนใหม่จากสิ่งที่ PostgreSQL อ่านได้ "
                                      "อ่านกลับมาไม่ตรงกับคำสั่งเดิม จึงไม่ส่งไปยังเซิร์ฟเวอร์";

constexpr char not_utf8_refusal[] = "คำสั่งมีไบต์ที่ไม่ใช่ UTF-8 ซึ่ง PostgreSQL ไม่รับ แก้ข้อความแล้วลองใหม่";

constexpr char check_failure[] = "ตรวจคำสั่งนี้ไม่สำเร็จ ลองใหม่อีกครั้ง";

// A name part as the member would write it to mean what the parser read: quoted unless plain.
std::string written_name_part(std::string const& part)
{
    bool plain = !part.empty() && !(part[0] >= '0' && part[0] <= '9') && !(part[0] == '$')
        && std::all_of(part.begin(), part.end(),
            [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$'; });
    if (plain)
        return part;
    std::string quoted = "\"";
    for (char c : part) {
        quoted += c;
        if (c == '"')
            quoted += c;
    }
    return quoted + "\"";
}

std::string written_call(PostgresCall const& call)
{
    std::string name;
    for (size_t index = 0; index < call.name.size(); ++index) {
        bool last = index + 1 == call.name.size();
        if (index > 0)
            name += ".";
        // An operator's own symbol is written as it is; only its schema is a name.
        name += last && call.kind == PostgresCall::Kind::Operator ? call.name[index] : written_name_part(call.name[index]);
    }
    if (call.kind == PostgresCall::Kind::Operator && call.name.size() > 1)
        return "OPERATOR(" + name + ")";
    return name;
}

// Members call only what is known to read or compute: the server's own vetted functions.
std::string unvetted_call_refusal(PostgresCall const& call)
{
    std::string_view what = call.kind == PostgresCall::Kind::Function ? "ฟังก์ชัน"
        : call.kind == PostgresCall::Kind::Operator                  ? "ตัวดำเนินการ"
                                                                     : "วิธีสุ่มแถว";
    return postgres_member_call_refusal(std::string(what) + " " + written_call(call) + " ไม่อยู่ในรายการนี้");
}

// One statement that only reads: a SELECT (VALUES, TABLE and WITH are SELECTs in the tree)
// with no data-modifying CTE, no INTO and no row locks, an EXPLAIN of such a SELECT that does
// not run it, or a SHOW.
bool is_read(PostgresTreeFacts const& facts)
{
    if (facts.statements != 1 || facts.has_inner_statement || facts.has_into || facts.has_locking)
        return false;
    if (facts.statement_kind == "SelectStmt" || facts.statement_kind == "VariableShowStmt")
        return true;
    return facts.statement_kind == "ExplainStmt" && facts.explained_kind == "SelectStmt" && !facts.has_analyze_option;
}

// A SHOW needs only its setting's name, which a quoted identifier carries exactly (dots and
// capitals included); SHOW ALL never gets here, members may not send it.
Result<std::string> rewritten_statement(std::string const& text, PostgresTreeFacts const& facts)
{
    if (facts.statement_kind != "VariableShowStmt")
        return postgres_deparse(text);
    return "SHOW " + quote_ident(SqlEngine::Postgres, facts.shown_name);
}

// What a check holds a text to: a member's read is held to the members' lists of catalogue
// relations and settings and is written again from its tree; the body of an owner's SQL function
// a read runs is held to the same lists, but may read the custom (dotted) settings the owner's
// own code reads (`request.jwt.claim.sub`); the owner's read-only calls need only the
// statement's shape and the calls it makes, which decide whether it acts outside a read-only
// session.
enum class CheckFor { Member, OwnerBody, Owner };

// The server's own catalogues and settings are read only where a list allows them: the
// relations a statement reads, the setting a SHOW shows and the settings its calls read by name
// (a member may read with current_setting what it may SHOW).
std::optional<std::string> catalogue_refusal(PostgresTreeFacts const& facts, PostgresTreeRelations const& relations,
    PostgresTreeCalls const& calls, CheckFor check)
{
    if (facts.statement_kind == "VariableShowStmt")
        return postgres_setting_refusal(facts.shown_name);
    if (auto refusal = postgres_relation_refusal(relations.relations))
        return refusal;
    for (auto const& setting : calls.settings_read) {
        if (check == CheckFor::OwnerBody && setting.find('.') != std::string::npos)
            continue;
        if (auto refusal = postgres_setting_refusal(setting))
            return refusal;
    }
    return std::nullopt;
}

using ShapeDigest = std::optional<std::array<unsigned char, 32>>;

bool reads_back_as(std::string const& statement, ShapeDigest const& checked_shape)
{
    ShapeDigest reread_shape;
    auto reread = read_postgres_parse_json(statement,
        [&](std::string_view tree) { reread_shape = postgres_tree_shape_digest(tree, postgres_checked_tree_depth); });
    return reread.ok() && checked_shape && reread_shape && *checked_shape == *reread_shape;
}

// The statement's own bytes in the member's text, without the ";" after it (the read runs
// inside a bounding query) and without anything the parser skipped before it.
std::string own_statement(std::string const& text, PostgresTreeFacts const& facts)
{
    auto start = std::min(facts.statement_start, text.size());
    // Trimmed as the read trims whatever it sends, so that what is proven is what is sent.
    return trim_unicode_whitespace(
        std::string_view(text).substr(start, facts.statement_length == 0 ? std::string::npos : facts.statement_length));
}

// What the server is sent for a checked read: the statement written again from its tree, which
// holds no comment and writes every string so that no setting can read it otherwise. The
// deparser does not always write what the grammar reads back (it drops the parentheses of
// `(ts AT TIME ZONE 'UTC')::date` and of a subscript of an ARRAY constructor); the member's
// own statement is then sent, which is the very text whose tree was checked: the server's
// scanner reads it as the library's does while standard_conforming_strings is on and the
// client encoding is UTF-8, which a member's session holds to (`postgres_session_reads_as_checked`).
// Nothing when neither reads back as the checked tree.
std::optional<std::string> sent_statement(std::string const& text, PostgresTreeFacts const& facts,
    ShapeDigest const& checked_shape)
{
    auto rewritten = rewritten_statement(text, facts);
    if (rewritten.ok() && reads_back_as(*rewritten, checked_shape))
        return std::move(*rewritten);
    auto own = own_statement(text, facts);
    if (reads_back_as(own, checked_shape))
        return own;
    return std::nullopt;
}


Result<PostgresMemberText> read_on_parser_thread(std::string const& text, CheckFor check,
    std::function<void(PostgresCatalogueQuestion const&)> const& question_known)
{
    PostgresTreeFacts facts;
    PostgresTreeCalls calls;
    PostgresTreeRelations relations;
    PostgresTreeNames names;
    ShapeDigest checked_shape;
    TRY(read_postgres_parse_json(text, [&](std::string_view tree) {
        facts = postgres_tree_facts(tree, postgres_checked_tree_depth);
        calls = postgres_tree_calls(tree, postgres_checked_tree_depth);
        relations = postgres_tree_relations(tree, postgres_checked_tree_depth);
        checked_shape = postgres_tree_shape_digest(tree, postgres_checked_tree_depth);
        if (check != CheckFor::Owner && !facts.too_deep)
            names = postgres_tree_names(tree, postgres_checked_tree_depth);
    }));
    if (facts.too_deep)
        return make_error(too_deep_refusal);
    if (facts.unreadable || !relations.complete)
        return make_error(check_failure);
    if (postgres_tree_reaches_credential_store(facts))
        return PostgresMemberText { PostgresMemberReading::CredentialStore, {} };
    if (!is_read(facts))
        return PostgresMemberText { PostgresMemberReading::NotRead, {} };
    if (!calls.complete)
        return make_error(check_failure);
    if (calls.unvetted)
        return PostgresMemberText { PostgresMemberReading::NotRead, {}, unvetted_call_refusal(*calls.unvetted) };
    // The owner's texts get no catalogue check: a function of no built-in's name is not known to read.
    if (check == CheckFor::Owner)
        return PostgresMemberText { calls.no_built_in ? PostgresMemberReading::NotRead : PostgresMemberReading::Read, {} };
    if (auto refusal = catalogue_refusal(facts, relations, calls, check))
        return PostgresMemberText { PostgresMemberReading::NotRead, {}, std::move(refusal) };

    // A SHOW, or constants alone, name nothing the catalogue could answer for.
    bool names_nothing = facts.statement_kind == "VariableShowStmt" || (facts.statement_kind == "SelectStmt" && facts.only_constants);
    std::optional<PostgresCatalogueQuestion> question;
    if (!names_nothing && names.complete) {
        question = postgres_catalogue_question(relations, names);
        if (question_known)
            question_known(*question);
    }
    auto statement = sent_statement(text, facts, checked_shape);
    if (!statement)
        return make_error(round_trip_refusal);
    if (!names.complete)
        return make_error(check_failure);
    return PostgresMemberText { PostgresMemberReading::Read, std::move(*statement), {}, std::move(question) };
}

Result<PostgresMemberText> check_on_parser_thread(std::string_view text, CheckFor check,
    std::function<void(PostgresCatalogueQuestion const&)> const& question_known = {})
{
    if (text.find('\0') != std::string_view::npos)
        return make_error(nul_refusal);
    if (text.size() > postgres_checked_text_bytes)
        return make_error(too_long_refusal());
    // The parser passes bytes that are no UTF-8 into its tree, which then is no JSON; the
    // server would refuse them in any case.
    if (!is_valid_utf8(text))
        return make_error(not_utf8_refusal);

    std::string owned(text);
    Result<PostgresMemberText> outcome = make_error(check_failure);
    auto started = run_on_stack_thread(
        postgres_parse_stack_bytes,
        [&] {
            try {
                outcome = read_on_parser_thread(owned, check, question_known);
            } catch (std::exception const&) {
                outcome = make_error(check_failure); // out of memory for a huge tree
            }
            // The library frees what it keeps for this thread when the thread ends.
        },
        Join::Yes);
    if (!started.ok())
        return make_error(check_failure);
    return outcome;
}

} // namespace

std::string postgres_member_call_refusal(std::string_view reached)
{
    return "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว และสมาชิกเรียกได้เฉพาะฟังก์ชันในตัวของ PostgreSQL "
           "และของส่วนขยายที่มากับ PostgreSQL ที่ตรวจแล้วว่าแค่อ่านหรือคำนวณ: "
        + std::string(reached);
}

Result<PostgresMemberText> read_postgres_member_text(std::string_view text,
    std::function<void(PostgresCatalogueQuestion const&)> const& question_known)
{
    return check_on_parser_thread(text, CheckFor::Member, question_known);
}

Result<PostgresMemberText> read_postgres_owner_body(std::string_view text)
{
    return check_on_parser_thread(text, CheckFor::OwnerBody);
}

bool postgres_text_only_reads(std::string_view text)
{
    auto checked = check_on_parser_thread(text, CheckFor::Owner);
    return checked.ok() && checked->reading != PostgresMemberReading::NotRead;
}

} // namespace velmora
