#include "db/members/postgres_member_catalogue_check.h"

#include "db/members/postgres_catalogue_closure.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace velmora {
namespace {

using Reach = PostgresReachedRoutine::Reach;

// An owner's SQL function whose body calls another such function is checked in turn, to this depth.
constexpr int body_depth_limit = 3;

// How many of the routines a refused read may run its refusal names.
constexpr size_t refusal_reasons_named = 4;

Result<std::optional<std::string>> refusal_for(PostgresCatalogueRunner const& run, PostgresMemberText const& read, int depth);

// An extension some of whose routines members may call: one that was vetted as a whole (pure,
// no SQL from text, no files, no network), whatever the verdicts on its single routines.
bool is_vetted_extension(std::string_view extension)
{
    auto vetted = [&](auto const& list) {
        return std::any_of(list.begin(), list.end(), [&](auto const& routine) { return routine.extension == extension; });
    };
    return vetted(vetted_postgres_extension_functions()) || vetted(vetted_postgres_extension_operators());
}

bool is_vetted(PostgresReachedRoutine const& routine)
{
    // A routine of no extension is vetted only as the server's own: an owner's function of a
    // built-in's name and argument types is another function.
    if (routine.extension.empty() && !routine.built_in)
        return false;
    if (is_vetted_postgres_routine(routine.kind, routine.extension, routine.signature))
        return true;
    // A vetted extension's types come with their plumbing (input, output, binary transfer,
    // operator class support, casts), which the lists leave out since no text may call it by
    // name; it runs as the extension's own types are read and compared.
    return routine.reach != Reach::Named && !routine.extension.empty() && is_vetted_extension(routine.extension);
}

// An owner's function in plain SQL runs its body as the caller's own statement would.
Result<bool> body_passes(PostgresCatalogueRunner const& run, std::string const& body, int depth)
{
    if (depth >= body_depth_limit)
        return false;
    auto checked = read_postgres_member_text(body);
    if (!checked.ok() || checked->reading != PostgresMemberReading::Read)
        return false;
    return !TRY(refusal_for(run, *checked, depth + 1));
}

std::string routine_words(PostgresReachedRoutine const& routine)
{
    std::string words = routine.kind == PostgresRoutineKind::function ? "ฟังก์ชัน " : "ตัวดำเนินการ ";
    words += routine.shown;
    if (!routine.extension.empty())
        words += " ของส่วนขยาย " + routine.extension;
    return words;
}

// What a refusal says of one routine the read may run.
std::string refusal_reason(PostgresReachedRoutine const& routine)
{
    switch (routine.reach) {
    case Reach::Named:
        return routine_words(routine) + " ที่ชื่อในคำสั่งนี้อาจเรียก ไม่อยู่ในรายการนี้";
    case Reach::Machinery:
        return routine_words(routine) + " ที่ตาราง มุมมอง หรือชนิดข้อมูลที่คำสั่งนี้อ่านใช้ทำงาน ไม่อยู่ในรายการนี้";
    case Reach::DomainCheck:
        return "ชนิด " + routine.through + " ตรวจค่าด้วย" + routine_words(routine) + " ซึ่งไม่อยู่ในรายการนี้";
    case Reach::Cast:
        break;
    }
    return "การแปลงชนิด " + routine.through + " ที่คำสั่งนี้อาจทำ เรียก" + routine_words(routine) + " ซึ่งไม่อยู่ในรายการนี้";
}

Result<std::optional<std::string>> refusal_for(PostgresCatalogueRunner const& run, PostgresMemberText const& read, int depth)
{
    if (!read.catalogue_question)
        return std::optional<std::string>();
    auto routines = TRY(postgres_reached_routines(run, *read.catalogue_question));
    // The calls the text names first, then what the catalogue attaches: the refusal names what
    // the member is most likely to recognise.
    std::stable_sort(routines.begin(), routines.end(), [](auto const& a, auto const& b) {
        return std::tie(a.reach, a.signature) < std::tie(b.reach, b.signature);
    });
    std::string refused;
    size_t named = 0;
    for (auto const& routine : routines) {
        if (is_vetted(routine))
            continue;
        if (routine.sql_body && TRY(body_passes(run, *routine.sql_body, depth)))
            continue;
        // Each reason once, the first few: a refusal long enough to act on, short enough to read.
        auto reason = refusal_reason(routine);
        if (refused.find(reason) != std::string::npos)
            continue;
        if (++named > refusal_reasons_named)
            break;
        refused += (refused.empty() ? "" : "; ") + reason;
    }
    if (refused.empty())
        return std::optional<std::string>();
    return std::optional<std::string>(postgres_member_call_refusal(refused));
}

} // namespace

Result<std::optional<std::string>> postgres_member_catalogue_refusal(PostgresCatalogueRunner const& run,
    PostgresMemberText const& read)
{
    return refusal_for(run, read, 0);
}

} // namespace velmora
