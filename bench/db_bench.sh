#!/usr/bin/env bash
# Builds the database benchmark without sanitizers, starts the test servers on loopback and
# runs it; the servers stop when this script ends.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_SANITIZE=OFF -DVELMORA_TESTS=OFF \
  -DVELMORA_BENCH=ON >/dev/null
cmake --build "$build" -j3 --target db_bench db_nosql_bench db_browse_bench member_memory_bench member_memory_nosql_bench

# shellcheck source=../scripts/servers/start.sh
source scripts/servers/start.sh
"$build/bench/db_bench"
echo
"$build/bench/db_nosql_bench"
echo
"$build/bench/db_browse_bench"
echo
"$build/bench/member_memory_bench"
echo
"$build/bench/member_memory_nosql_bench"
