#!/usr/bin/env bash
# Copies the game's fonts from the Debian font packages (installed by scripts/setup.sh) into
# game/assets, each beside its package's licence file, so that the game (the web build too)
# reads its own copies and needs no system font. Run by hand when a font package changes;
# the copies are committed.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
graffiti="$root/game/assets/ui/graffiti"
fonts="$root/game/assets/fonts"
mkdir -p "$graffiti" "$fonts"

copy() {  # copy <source font> <target> <package>
  local src="$1" dst="$2" pkg="$3"
  if [ ! -f "$src" ]; then
    echo "[fonts] falta $src (pacote $pkg; rode scripts/setup.sh)" >&2
    exit 1
  fi
  cp "$src" "$dst"
  cp "/usr/share/doc/$pkg/copyright" "$(dirname "$dst")/LICENSE.$pkg.txt"
  echo "[fonts] $(basename "$dst") <- $src"
}

copy /usr/share/fonts/truetype/lato/Lato-Black.ttf "$graffiti/lato-display.ttf" fonts-lato
copy /usr/share/fonts/truetype/lato/Lato-Regular.ttf "$graffiti/lato-text.ttf" fonts-lato
copy /usr/share/fonts/opentype/kaushanscript/KaushanScript-Regular.otf "$graffiti/marker.ttf" fonts-kaushanscript
copy /usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf "$graffiti/condensed.ttf" fonts-dejavu-extra
copy /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$fonts/DejaVuSans.ttf" fonts-dejavu-core
