// The check of a member's PostgreSQL text (read_postgres_member_text: parse on its own thread,
// the tree's facts, the statement written again and parsed back), each figure beside the bare
// libpg_query parse of the same text, from one run:
//   - an ordinary read: a join, a CTE and a window function;
//   - the largest text a member can send, 256 KiB of columns ("SELECT a,a,a,..."),
//   - the deepest tree the check takes (1,500 nested "+1").
// The counter "peak_MiB" is the largest rise of the peak resident memory (VmHWM, reset through
// /proc/self/clear_refs) over one check or one parse. Build without sanitizers.

#include "anchor/anchored.h"
#include "db/members/postgres_member_text.h"

#include <pg_query.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>

namespace velmora {
namespace {

double resident_peak_mib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024;
    }
    throw std::runtime_error("no VmHWM in /proc/self/status");
}

double resident_now_mib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6)) / 1024;
    }
    throw std::runtime_error("no VmRSS in /proc/self/status");
}

std::string text_of(int64_t kind)
{
    if (kind == 0)
        return "WITH recent AS (SELECT o.id, o.customer_id, o.total FROM orders o WHERE o.created_at > now() - interval '7 days') "
               "SELECT c.name, r.total, sum(r.total) OVER (PARTITION BY c.id ORDER BY r.id) AS running "
               "FROM recent r JOIN customers c ON c.id = r.customer_id WHERE c.note <> E'a\\\\b' ORDER BY 1 LIMIT 100";
    std::string text = kind == 1 ? "SELECT a" : "SELECT 1";
    if (kind == 1) {
        while (text.size() + 2 < 256 * 1024 - 10)
            text += ",a";
        return text + " FROM t";
    }
    for (int level = 0; level < 1500; ++level)
        text += "+1";
    return text;
}

template<typename Work>
void measure(benchmark::State& state, Work work)
{
    auto text = text_of(state.range(0));
    double peak = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        double before = resident_now_mib();
        work(text);
        peak = std::max(peak, resident_peak_mib() - before);
    }
    state.counters["peak_MiB"] = peak;
    state.counters["text_bytes"] = static_cast<double>(text.size());
}

void member_check(benchmark::State& state)
{
    measure(state, [](std::string const& text) {
        auto checked = read_postgres_member_text(text);
        if (!checked.ok() || checked->reading != PostgresMemberReading::Read)
            throw std::runtime_error("the benchmark's text is no read");
        benchmark::DoNotOptimize(checked->statement.data());
    });
}

void bare_parse(benchmark::State& state)
{
    measure(state, [](std::string const& text) {
        auto parsed = pg_query_parse(text.c_str());
        benchmark::DoNotOptimize(parsed.parse_tree);
        pg_query_free_parse_result(parsed);
    });
}

[[maybe_unused]] auto const registered = [] {
    bench::anchored("member PostgreSQL check", member_check, "libpg_query parsing the same text", bare_parse)
        .both([](benchmark::internal::Benchmark* b) {
            b->Arg(0)->Arg(1)->Arg(2)->ArgName("text")->Unit(benchmark::kMillisecond);
        });
    return 0;
}();

} // namespace
} // namespace velmora

VELMORA_ANCHORED_MAIN()
