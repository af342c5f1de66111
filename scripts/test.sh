#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test: the native suites through CTest, then the page's suites.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/test
# A throw-away key pair for test updates, made once per build folder: the test build trusts its
# public key and the update tests sign archives with its secret key. Release builds get the
# maker's public key the same way; no key is ever part of the source.
signing="$PWD/$build/update-signing"
if [ ! -f "$signing/update.key" ]; then
  mkdir -p "$signing"
  minisign -G -W -f -p "$signing/update.pub" -s "$signing/update.key" >/dev/null
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF \
  -DVELMORA_UPDATE_PUBKEY="$(base64 -w0 "$signing/update.pub")" \
  -DVELMORA_UPDATE_TEST_SIGNING_KEY="$signing/update.key" >/dev/null
cmake --build "$build"

# The sanitized build's member reader runs without its kernel memory limit (AddressSanitizer
# cannot start under one), so the limit is tested on a reader built without sanitizers: only
# that one program, in a folder of its own, without optimisation (its memory does not depend on
# it, and it builds in two thirds of the time: about 4 CPU-minutes against the sanitized 36).
reader_build=build/test-reader
cmake -S . -B "$reader_build" -G Ninja -DCMAKE_BUILD_TYPE= -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF \
  -DVELMORA_DESKTOP=OFF >/dev/null
cmake --build "$reader_build" --target velmora-member-read
export VELMORA_TEST_LIMITED_MEMBER_READER="$PWD/$reader_build/src/velmora-member-read"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1

# The fuzz targets (needs clang) replay their corpora and every input that once failed them,
# then a fixed, seeded number of mutated inputs: the same verdict on every run of one commit.
scripts/fuzz-replay.sh

# Real database servers on loopback for the database tests; a database test whose server is
# missing fails instead of skipping. They stop when this script exits.
export VELMORA_REQUIRE_TEST_SERVERS=1
# shellcheck source=servers/start.sh
source scripts/servers/start.sh

ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300

# The page: its unit tests, then the page in headless Chromium against the real binary's page
# host (screenshots go to the build folder). Each ends with a line "N passed, N failed".
(cd ui && npm run --silent test)
(cd ui && VELMORA_BINARY="$PWD/../$build/src/velmora" VELMORA_ARTIFACT_DIR="$PWD/../$build/artifacts" npm run --silent e2e)
