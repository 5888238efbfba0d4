#!/usr/bin/env bash
# Sets up the machine, builds the game (release) and runs it. Arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target zelvora
exec ./build/release/src/app/zelvora "$@"
