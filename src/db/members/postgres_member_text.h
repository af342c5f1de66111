#pragma once

#include "base/result.h"
#include "db/members/postgres_catalogue_question.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// How a member's PostgreSQL text may go, as PostgreSQL's own grammar reads it.
enum class PostgresMemberReading {
    Read,            // one SELECT, VALUES, TABLE, WITH, EXPLAIN or SHOW that only reads
    NotRead,         // anything else: writes, several statements, calls of anything but vetted
                     // built-ins, catalogue relations and settings off the members' lists
    CredentialStore, // calls a function that reads a whole table named by a value
};

struct PostgresMemberText {
    PostgresMemberReading reading;
    /// For a read, the statement to send instead of the member's text: written again from the
    /// checked tree and proven to read back as that same tree, so the server runs exactly what
    /// was checked. Empty otherwise.
    std::string statement;
    /// For a text that is no read, the Thai text a "read" share answers with, when the plain
    /// read-only refusal would not say why (a function or relation members may not use).
    std::optional<std::string> refusal;
    /// For a read, what its catalogue check asks about the names it holds; nothing where the
    /// server can pick nothing at all: a SHOW, a SELECT of constants alone.
    std::optional<PostgresCatalogueQuestion> catalogue_question;
};

/// The refusal a "read" share answers for a call members may not make, `reached` saying what.
std::string postgres_member_call_refusal(std::string_view reached);

/// Decides a member's PostgreSQL text on its parse tree: its statements, every name in it
/// (functions, relations, columns, in any quoting or U& spelling), whether any part writes,
/// locks or explains with ANALYZE, whether every function, operator and table sample method it
/// calls is a vetted built-in (`postgres_vetted_names.h`), and whether the catalogue relations it
/// reads and the setting it shows are on the members' lists (`postgres_catalogue_reads.h`); a read
/// that calls or reads anything else is no read, and its `refusal` names what it called or read.
/// Fails with a Thai text, before any server sees it, for a text
/// holding a NUL, one longer than `postgres_checked_text_bytes`, one the PostgreSQL 15 grammar
/// refuses, one nested too deep to check, and a read whose rewritten statement would read back
/// otherwise. Runs the parser on a thread of its own with a stack the deepest text needs.
/// `question_known`, when given, is called on that thread with the catalogue question of a text
/// that may still prove a read, as soon as the question is known and before the statement to
/// send is written and proven: it may be asked meanwhile, and counts only for a text then
/// answered as a read, whose `catalogue_question` is the same.
Result<PostgresMemberText> read_postgres_member_text(std::string_view text,
    std::function<void(PostgresCatalogueQuestion const&)> const& question_known = {});

/// Decides the body of an owner's function in SQL that a member's read runs as
/// `read_postgres_member_text` decides the member's own text, except that it may read the
/// custom (dotted) settings the owner's code reads, such as `request.jwt.claim.sub`.
Result<PostgresMemberText> read_postgres_owner_body(std::string_view text);

/// Whether the owner's PostgreSQL text only reads, on the same tree: one statement that only
/// reads and calls nothing but vetted built-ins. The members' lists of catalogue relations and
/// settings are no part of it: the owner may read the server's own catalogues.
bool postgres_text_only_reads(std::string_view text);

} // namespace velmora
