#!/usr/bin/env bash
# Builds the web version and runs its page tests in headless Chromium: installs emscripten and
# Chromium (scripts/setup.sh --web) and the browser driver (tools/node), fetches the sources of
# the libraries the web build compiles, builds the "web" preset and runs tests/web.
#   scripts/run_web_tests.sh          (JOBS=N for the build's parallel jobs)
# The screenshot of the game's page is left in build/web/zelvora_page.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --web
bash scripts/setup_node_tools.sh
bash scripts/fetch_web_sources.sh
JOBS="${JOBS:-$(nproc)}"
cmake --preset web
cmake --build --preset web -j "$JOBS"
node tests/web/run_page_tests.js build/web
