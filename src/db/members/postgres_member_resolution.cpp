#include "db/members/postgres_member_resolution.h"

#include "db/members/postgres_converting_routines.h"
#include "db/members/postgres_resolved_routines.h"

#include <vector>

namespace velmora {
namespace {

using Reach = PostgresResolvedRoutine::Reach;

bool is_allowed(PostgresResolvedRoutine const& routine)
{
    // A routine of no extension is vetted only as the server's own: an owner's function of a
    // built-in's name and argument types is another function.
    if (routine.extension.empty() && !routine.built_in)
        return false;
    return is_vetted_postgres_routine(routine.kind, routine.extension, routine.signature);
}

std::string routine_words(PostgresResolvedRoutine const& routine)
{
    std::string words = routine.kind == PostgresRoutineKind::function ? "ฟังก์ชัน " : "ตัวดำเนินการ ";
    words += routine.shown;
    if (!routine.extension.empty())
        words += " ของส่วนขยาย " + routine.extension;
    return words;
}

std::string refusal_naming(PostgresResolvedRoutine const& routine, PostgresResolvedRoutine const* converter)
{
    switch (routine.reach) {
    case Reach::Statement:
        return postgres_member_call_refusal(routine_words(routine) + " ที่เซิร์ฟเวอร์เลือกให้คำสั่งนี้ ไม่อยู่ในรายการนี้");
    case Reach::DomainCheck:
        return postgres_member_call_refusal(
            "ชนิด " + routine.through + " ตรวจค่าด้วย" + routine_words(routine) + " ซึ่งไม่อยู่ในรายการนี้");
    case Reach::TextCast:
    case Reach::JsonCast:
        break;
    }
    return postgres_member_call_refusal("การแปลงชนิด " + routine.through + " ที่ " + (converter ? converter->shown : "")
        + " ทำขณะทำงาน เรียก" + routine_words(routine) + " ซึ่งไม่อยู่ในรายการนี้");
}

// The first routine a read may not reach, with the routine whose conversion reaches it.
std::optional<std::string> first_refusal(std::vector<PostgresResolvedRoutine> const& routines)
{
    std::vector<std::pair<PostgresConversion, PostgresResolvedRoutine const*>> conversions;
    for (auto const& routine : routines) {
        if (routine.reach != Reach::Statement)
            continue;
        if (!is_allowed(routine))
            return refusal_naming(routine, nullptr);
        if (auto conversion = postgres_routine_conversion(routine.kind, routine.extension, routine.signature))
            conversions.emplace_back(*conversion, &routine);
    }
    auto converter = [&](PostgresConversion wanted) -> PostgresResolvedRoutine const* {
        for (auto const& [conversion, routine] : conversions) {
            if (conversion == wanted)
                return routine;
        }
        return nullptr;
    };
    for (auto const& routine : routines) {
        PostgresResolvedRoutine const* reached_by = nullptr;
        bool reached = false;
        switch (routine.reach) {
        case Reach::Statement:
            continue;
        case Reach::DomainCheck:
            // A domain the statement names or computes is checked wherever a value becomes one;
            // a column's domain only when a row is filled from other values.
            reached_by = converter(PostgresConversion::Record);
            reached = !routine.through_relation_row || reached_by;
            break;
        case Reach::TextCast:
            reached_by = converter(PostgresConversion::Text);
            reached = reached_by;
            break;
        case Reach::JsonCast:
            reached_by = converter(PostgresConversion::Json);
            reached = reached_by;
            break;
        }
        if (reached && !is_allowed(routine))
            return refusal_naming(routine, reached_by);
    }
    return std::nullopt;
}

} // namespace

Result<std::optional<std::string>> postgres_member_resolution_refusal(pg_conn* connection, PostgresMemberText const& read)
{
    if (!read.resolved_query)
        return std::optional<std::string>();
    auto resolution = TRY(postgres_resolved_routines(connection, *read.resolved_query));
    switch (resolution.asked) {
    case PostgresResolution::Asked::Yes:
        return first_refusal(resolution.routines);
    case PostgresResolution::Asked::NoViewPossible:
        return std::optional<std::string>();
    case PostgresResolution::Asked::OwnersEventTrigger:
        break;
    }
    return std::optional<std::string>(postgres_member_call_refusal("event trigger " + resolution.event_trigger
        + " ของเจ้าของจะทำงานเมื่อถามเซิร์ฟเวอร์ว่าคำสั่งนี้เรียกอะไร จึงตรวจคำสั่งนี้ไม่ได้ และไม่อยู่ในรายการนี้"));
}

} // namespace velmora
