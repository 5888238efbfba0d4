#!/usr/bin/env bash
# The game executable's headless demo, as scripts/run_game.sh runs it without a display: the
# complete demo on the null backends at a fixed 60 fps, quitting at beat 60, in a fresh per-user
# folder. It must exit 0, print verdicts, the final score and the impacts, and write one replay.
set -euo pipefail
game="$1"
user="$(mktemp -d)"
trap 'rm -rf "$user"' EXIT
ZELVORA_USER_DIR="$user" "$game" --renderer=null --fixed-fps=60 --autoplay=completo --quit-at-beat=60 > "$user/out.txt" 2>&1 || {
  cat "$user/out.txt"; echo "exit status $?"; exit 1; }
for line in '^\[autoplay\] beat .* -> .* ACEITO' '^\[session\] score final ' '^\[impacto\] ' '^\[replay\] salvo em '; do
  grep -q -- "$line" "$user/out.txt" || { cat "$user/out.txt"; echo "missing: $line"; exit 1; }
done
count=$(find "$user/replays" -name 'training_*.json' | wc -l)
[[ "$count" == 1 ]] || { echo "replays written: $count"; exit 1; }
echo "demo run: $(grep -c '^\[autoplay\] beat' "$user/out.txt") autoplay lines, $(grep -c '^\[impacto\]' "$user/out.txt") impacts, one replay"
