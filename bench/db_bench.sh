#!/usr/bin/env bash
# Builds the database benchmarks without sanitizers, starts the test servers on loopback and
# runs them, or only those named (bench/db_bench.sh member_memory_bench); the servers stop when
# this script ends.
set -euo pipefail
cd "$(dirname "$0")/.."

benchmarks=("$@")
if [ ${#benchmarks[@]} -eq 0 ]; then
  benchmarks=(db_bench db_nosql_bench db_browse_bench member_memory_bench member_memory_nosql_bench)
fi

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_SANITIZE=OFF -DVELMORA_TESTS=OFF \
  -DVELMORA_BENCH=ON >/dev/null
cmake --build "$build" -j3 --target "${benchmarks[@]}"

# shellcheck source=../scripts/servers/start.sh
source scripts/servers/start.sh
first=1
for benchmark in "${benchmarks[@]}"; do
  [ $first -eq 1 ] || echo
  first=0
  "$build/bench/$benchmark"
done
