# Sourced by scripts/fuzz-replay.sh and scripts/fuzz-explore.sh: builds the libFuzzer targets
# (needs clang) and names, for each, its seed inputs.
#
# Each target is "<name>:<binary>:<runs>": its committed corpus is fuzz/corpus/<name>, the inputs
# that once failed it are kept in fuzz/regressions/<name>, and <runs> is how many inputs the
# test command's replay runs, seeds included.

fuzz_build=build/fuzz
fuzz_targets=(
  config:config_reader_fuzz:10000
  mcp_line:mcp_line_fuzz:25000
  bridge_fs:bridge_fs_fuzz:100000
)

build_fuzz_targets() {
  cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DVELMORA_FUZZ=ON -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=OFF \
    -DVELMORA_BENCH=OFF -DVELMORA_DESKTOP=OFF >/dev/null
  local target binaries=()
  for target in "${fuzz_targets[@]}"; do
    IFS=: read -r _ binary _ <<<"$target"
    binaries+=("$binary")
  done
  cmake --build "$fuzz_build" --target "${binaries[@]}"
}

# The target's seed inputs, the committed corpus and the regressions, as libFuzzer's
# comma-separated list in one fixed order: the order in which a folder lists its files differs
# between file systems, and libFuzzer's start depends on it.
fuzz_seed_inputs() {
  local name=$1
  find "fuzz/corpus/$name" "fuzz/regressions/$name" -type f 2>/dev/null | LC_ALL=C sort | paste -sd, -
}
