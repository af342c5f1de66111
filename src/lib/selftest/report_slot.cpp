/*
 * Keeps one optional report text in a function-local static created on first use. Every put, clear
 * and take holds its lock.
 */
#include "lib/selftest/report_slot.h"

#include "base/guarded.h"

namespace velmora {
namespace {

Guarded<std::optional<std::string>>& slot()
{
    static Guarded<std::optional<std::string>> report;
    return report;
}

} // namespace

void put_selftest_report(std::string text)
{
    *slot().lock() = std::move(text);
}

void clear_selftest_report()
{
    slot().lock()->reset();
}

std::optional<std::string> take_selftest_report()
{
    auto report = slot().lock();
    auto text = std::move(*report);
    report->reset();
    return text;
}

} // namespace velmora
