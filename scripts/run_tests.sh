#!/usr/bin/env bash
# Sets up the machine, builds with sanitizers and runs every test.
#   scripts/run_tests.sh            (PRESET=dev scripts/run_tests.sh for a plain debug build)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/setup_node_tools.sh
PRESET="${PRESET:-asan}"
JOBS="${JOBS:-$(nproc)}"
cmake --preset "$PRESET"
cmake --build --preset "$PRESET" -j "$JOBS"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --preset "$PRESET" -j "$JOBS"
