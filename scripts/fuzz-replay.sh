#!/usr/bin/env bash
# The test command's fuzz step: every target runs its committed corpus and every input that once
# failed it, then a fixed number of inputs mutated from them under a fixed seed, so one commit
# gives one verdict. Open-ended search is scripts/fuzz-explore.sh. New inputs go to a scratch
# folder, never into the repository; a failing one is kept in build/fuzz/found/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=fuzz-targets.sh
source scripts/fuzz-targets.sh

build_fuzz_targets
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in "${fuzz_targets[@]}"; do
  IFS=: read -r name binary runs <<<"$target"
  found_dir="$fuzz_build/found/$name"
  mkdir -p "$found_dir" "$scratch/$name"
  # Only what the inputs and the seed decide may steer the search: -reload=0, since a reload of
  # the scratch folder comes by the clock; -use_cmp=0, since the compared values it records carry
  # addresses (which differ on every start) and the random name of bridge_fs's temporary tree.
  if ! "$fuzz_build/fuzz/$binary" -seed=1 -runs="$runs" -reload=0 -use_cmp=0 \
    -seed_inputs="$(fuzz_seed_inputs "$name")" -artifact_prefix="$found_dir/" "$scratch/$name" \
    >"$scratch/$name.log" 2>&1; then
    tail -n 60 "$scratch/$name.log"
    exit 1
  fi
  # The last status line (runs, coverage, corpus) is the same on every run of one commit.
  echo "$name: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$scratch/$name.log" | sed -E 's/ exec\/s:.*//')"
done
