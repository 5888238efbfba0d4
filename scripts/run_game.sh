#!/usr/bin/env bash
# Sets up the machine, builds the game (release) and runs it. Arguments go to the game.
# Without a display the game plays the complete demo headless (null renderer, fixed 60 fps) and
# quits at beat 60.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target zelvora
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec ./build/release/src/app/zelvora --renderer=null --fixed-fps=60 --autoplay=completo --quit-at-beat=60 "$@"
fi
exec ./build/release/src/app/zelvora "$@"
