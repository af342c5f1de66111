#!/usr/bin/env bash
# Open-ended search for new failing inputs, apart from the test command (whose fuzz step,
# scripts/fuzz-replay.sh, only replays). Runs every target, or the ones named, for the given
# number of seconds each, from its corpus and regressions under a random seed.
#
#   scripts/fuzz-explore.sh <seconds per target> [target name ...]
#
# An input that fails a target is kept in build/fuzz/found/<name>/ and reported; once the fault
# is mended, commit the input to fuzz/regressions/<name>/ so that every later test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=fuzz-targets.sh
source scripts/fuzz-targets.sh

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 <seconds per target> [target name ...]" >&2
  exit 2
fi
seconds=$1
shift
wanted=("$@")

build_fuzz_targets
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
found=0
for target in "${fuzz_targets[@]}"; do
  IFS=: read -r name binary _ <<<"$target"
  if [ ${#wanted[@]} -gt 0 ] && ! printf '%s\n' "${wanted[@]}" | grep -qxF "$name"; then
    continue
  fi
  found_dir="$fuzz_build/found/$name"
  mkdir -p "$found_dir" "$scratch/$name"
  echo "$name: exploring for ${seconds}s"
  if "$fuzz_build/fuzz/$binary" -max_total_time="$seconds" -seed_inputs="$(fuzz_seed_inputs "$name")" \
    -artifact_prefix="$found_dir/" "$scratch/$name" >"$scratch/$name.log" 2>&1; then
    continue
  fi
  found=1
  tail -n 60 "$scratch/$name.log"
  artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$scratch/$name.log" | tail -n 1)
  echo "$name: failing input ${artifact:-(none written, see the log above)}; after the fix, add it to fuzz/regressions/$name/"
done
exit "$found"
