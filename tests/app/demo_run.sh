#!/usr/bin/env bash
# The game executable's headless demo, as scripts/run_game.sh runs it without a display: the
# complete demo on the null backends at a fixed 60 fps, quitting at beat 60, in a fresh per-user
# folder. It must exit 0, print verdicts, the final score and the impacts, write one replay, and
# write the latency and performance reports it was asked for.
set -euo pipefail
game="$1"
user="$(mktemp -d)"
trap 'rm -rf "$user"' EXIT
ZELVORA_USER_DIR="$user" "$game" --renderer=null --fixed-fps=60 --autoplay=completo --quit-at-beat=60 \
    --latency-report="$user/latency.json" --perf-report="$user/perf.json" > "$user/out.txt" 2>&1 || {
  cat "$user/out.txt"; echo "exit status $?"; exit 1; }
for line in '^\[autoplay\] beat .* -> .* ACEITO' '^\[session\] score final ' '^\[impacto\] ' '^\[replay\] salvo em ' \
    '^\[latência\] relatório salvo em '; do
  grep -q -- "$line" "$user/out.txt" || { cat "$user/out.txt"; echo "missing: $line"; exit 1; }
done
count=$(find "$user/replays" -name 'training_*.json' | wc -l)
[[ "$count" == 1 ]] || { echo "replays written: $count"; exit 1; }
# The latency report: "engine" measured, the anticipation's "body" stage without samples is null.
tr -d ' \n' < "$user/latency.json" > "$user/latency.min"
grep -q '"engine":{"n":[1-9]' "$user/latency.min" || { cat "$user/latency.json"; echo "no engine samples"; exit 1; }
grep -q '"body":{"n":0,"mean":null,"p95":null,"max":null}' "$user/latency.min" || {
  cat "$user/latency.json"; echo "body stage not null"; exit 1; }
# The performance report's keys, in their order.
keys=$(grep -o '^  "[a-z_]*"' "$user/perf.json" | tr -d ' "' | tr '\n' ' ')
want="arena renderer viewport arena_setup_ms primitives_median fps_avg frame_ms draw_calls_median draw_calls_max video_mem_mib texture_mem_mib static_mem_mib crowd "
[[ "$keys" == "$want" ]] || { cat "$user/perf.json"; echo "report keys: $keys"; exit 1; }
echo "demo run: $(grep -c '^\[autoplay\] beat' "$user/out.txt") autoplay lines, $(grep -c '^\[impacto\]' "$user/out.txt") impacts, one replay"
