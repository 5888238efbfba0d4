#!/usr/bin/env bash
# Installs every Debian 12 package the build, the game and the tests need. Safe to run again.
#   scripts/setup.sh          the desktop build and its tests
#   scripts/setup.sh --web    also the web build's compiler and the browser of its tests
set -euo pipefail

WEB=0
for arg in "$@"; do
  case "$arg" in
    --web) WEB=1 ;;
    *) echo "[setup] opção desconhecida: $arg" >&2; exit 2 ;;
  esac
done

PACKAGES=(
  ccache
  cmake
  fonts-dejavu-core
  fonts-dejavu-extra
  fonts-kaushanscript
  fonts-lato
  g++
  git
  libbenchmark-dev
  libegl-mesa0
  libepoxy-dev
  libgl1-mesa-dri
  libglm-dev
  libgmock-dev
  libgtest-dev
  libjpeg62-turbo-dev
  libogg-dev
  libpng-dev
  librsvg2-bin
  libsdl2-dev
  libstb-dev
  libtheora-dev
  libtinygltf-dev
  libvorbis-dev
  libwebp-dev
  make
  ninja-build
  nlohmann-json3-dev
  pkg-config
  zlib1g-dev
)

# The web build: Debian's emscripten, the source packages' unpacker (the sources of the
# libraries compiled for the web come through apt-get source), and Chromium for its tests.
if [ "$WEB" -eq 1 ]; then
  PACKAGES+=(chromium dpkg-dev emscripten xz-utils)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# node and npm run test tools only; a machine that already has them (from any source) keeps its own.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "[setup] instalando: ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "[setup] pacotes prontos"
