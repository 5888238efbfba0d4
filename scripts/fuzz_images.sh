#!/usr/bin/env bash
# Fuzzes the image decoder with libFuzzer (default: ten minutes), starting from the shipped
# pictures, the decoding tests' samples and hostile fixtures. Needs clang; CI does not run it.
#   scripts/fuzz_images.sh [seconds]
# Findings land in build/fuzz/findings; the grown corpus stays in build/fuzz/corpus/images.
set -euo pipefail
cd "$(dirname "$0")/.."
RUN_SECONDS="${1:-600}"
cmake --preset fuzz
cmake --build --preset fuzz -j "${JOBS:-4}"
BIN=build/fuzz/fuzz/fuzz_image
if [ ! -x "$BIN" ]; then
  echo "[fuzz] clang não encontrado: fuzzing ignorado"
  exit 0
fi
SEEDS=build/fuzz/seeds/images
CORPUS=build/fuzz/corpus/images
FINDINGS=build/fuzz/findings
rm -rf "$SEEDS"
mkdir -p "$SEEDS" "$CORPUS" "$FINDINGS"
build/fuzz/fuzz/write_image_seeds "$SEEDS"
cp tests/engine/fixtures/images/* "$SEEDS"/
n=0
while IFS= read -r -d '' f; do
  n=$((n + 1))
  cp "$f" "$SEEDS/shipped_${n}_$(basename "$f")"
done < <(find game -type f \( -iname '*.png' -o -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.webp' \) -print0)
echo "[fuzz] $(ls "$SEEDS" | wc -l) sementes ($n imagens do jogo); ${RUN_SECONDS} s"
# An allocation above 512 MB is a finding: no picture within the bounds needs one.
"$BIN" -max_total_time="$RUN_SECONDS" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
  -dict=fuzz/image.dict -artifact_prefix="$FINDINGS/" -print_final_stats=1 "$CORPUS" "$SEEDS"
