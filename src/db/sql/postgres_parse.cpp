/*
 * Wraps libpg_query in two calls, sharing one error text. One parses a text and hands its JSON
 * tree to a callback. The other parses to protobuf and deparses it back to statement text. Parser
 * failures become a Thai sentence, with the failing character's position when it is known. Every
 * library result is freed before returning, on the success path and the failure path alike.
 */
#include "db/sql/postgres_parse.h"

#include <pg_query.h>

#include <memory>

namespace velmora {
namespace {

std::string parser_failure(PgQueryError const& error)
{
    std::string text = "PostgreSQL อ่านคำสั่งนี้ไม่ได้: ";
    text += error.message ? error.message : "unknown error";
    // A position is only added when it is positive, so a cursorpos of 12 appends "12" and a
    // cursorpos of 0 appends nothing.
    if (error.cursorpos > 0)
        text += " (ตัวอักษรที่ " + std::to_string(error.cursorpos) + ")";
    return text;
}

} // namespace

Status read_postgres_parse_json(std::string const& text, std::function<void(std::string_view json)> const& read)
{
    PgQueryParseResult parsed = pg_query_parse(text.c_str());
    // The result is freed on every path, an exception from `read` included.
    std::unique_ptr<PgQueryParseResult, void (*)(PgQueryParseResult*)> owned(&parsed,
        [](PgQueryParseResult* result) { pg_query_free_parse_result(*result); });
    if (parsed.error)
        return make_error(parser_failure(*parsed.error));
    read(parsed.parse_tree);
    return Ok {};
}

Result<std::string> postgres_deparse(std::string const& text)
{
    PgQueryProtobufParseResult parsed = pg_query_parse_protobuf(text.c_str());
    // The failure text is built before the parse result is freed, because the message points into
    // that result.
    if (parsed.error) {
        auto failure = make_error(parser_failure(*parsed.error));
        pg_query_free_protobuf_parse_result(parsed);
        return failure;
    }
    PgQueryDeparseResult deparsed = pg_query_deparse_protobuf(parsed.parse_tree);
    pg_query_free_protobuf_parse_result(parsed);
    // The deparsed text is copied into the outcome before it is freed below, so the returned
    // string owns its bytes.
    Result<std::string> outcome = deparsed.error
        ? Result<std::string>(make_error(std::string("เขียนคำสั่งใหม่จากที่ PostgreSQL อ่านได้ไม่สำเร็จ: ")
              + (deparsed.error->message ? deparsed.error->message : "unknown error")))
        : Result<std::string>(std::string(deparsed.query));
    pg_query_free_deparse_result(deparsed);
    return outcome;
}

} // namespace velmora
