#!/usr/bin/env bash
# Builds the web version and runs its page tests in headless Chromium: installs emscripten and
# Chromium (scripts/setup.sh --web) and the browser driver (tools/node), fetches the sources of
# the libraries the web build compiles, writes the packaged clips with the desktop build's tool,
# builds the "web" preset and runs tests/web.
#   scripts/run_web_tests.sh          (JOBS=N for the build's parallel jobs)
# The screenshot of the game's page is left in build/web/zelvora_page.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --web
bash scripts/setup_node_tools.sh
bash scripts/fetch_web_sources.sh
JOBS="${JOBS:-$(nproc)}"
cmake --preset web
# The packaged clip library and asset list are written by a desktop tool into the web build's
# staging folder (the desktop build of the test command, asan unless DESKTOP_PRESET says).
DESKTOP_PRESET="${DESKTOP_PRESET:-asan}"
[ -f "build/$DESKTOP_PRESET/CMakeCache.txt" ] || cmake --preset "$DESKTOP_PRESET"
cmake --build --preset "$DESKTOP_PRESET" --target make_web_clips -j "$JOBS"
ASAN_OPTIONS=detect_leaks=0 ZELVORA_ROOT="$PWD" "build/$DESKTOP_PRESET/tools/make_web_clips" \
  build/web/staging > build/web/make_web_clips.log
cmake --build --preset web -j "$JOBS"
node tests/web/run_page_tests.js build/web
