#!/usr/bin/env bash
# Fetches and unpacks the Debian source packages of the libraries the web build compiles
# itself (the system's libraries are built for this machine, not for WebAssembly), with
# Debian's patches applied. apt reads a private sources list here: the system's apt
# configuration is left as it is. Safe to run again; a package already unpacked is kept.
#   scripts/fetch_web_sources.sh [DEST]     (default build/web-sources)
# Needs dpkg-dev (scripts/setup.sh --web). ZEL_DEBIAN_MIRROR and ZEL_DEBIAN_SECURITY_MIRROR
# choose other mirrors.
set -euo pipefail
cd "$(dirname "$0")/.."

# Source package, the folder its upstream version unpacks to (the one cmake/web expects) and,
# where the newest one listed is not served, the Debian version to fetch.
SOURCES=(
  "libsdl2 SDL2-2.26.5"
  "libwebp libwebp-1.2.4"
  "libpng1.6 libpng-1.6.39 1.6.39-2+deb12u5"
  "libjpeg-turbo libjpeg-turbo-2.1.5"
  "zlib zlib-1.2.13 1:1.2.13.dfsg-1"
)

DEST="${1:-build/web-sources}"
mkdir -p "$DEST"
DEST="$(cd "$DEST" && pwd)"

missing=()
for entry in "${SOURCES[@]}"; do
  read -r pkg dir _ <<<"$entry"
  [ -f "$DEST/$dir/.unpacked" ] || missing+=("$entry")
done
if [ "${#missing[@]}" -eq 0 ]; then
  echo "[web] fontes prontas em $DEST"
  exit 0
fi

APT="$DEST/.apt"
mkdir -p "$APT/sources" "$APT/lists/partial" "$APT/archives/partial"
MIRROR="${ZEL_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
SECURITY="${ZEL_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"
cat >"$APT/sources/debian-src.sources" <<SRC
Types: deb-src
URIs: $MIRROR
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: $SECURITY
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
apt_private=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$APT/sources"
  -o "Dir::State::Lists=$APT/lists"
  -o "Dir::Cache::Archives=$APT/archives"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
)
# apt's download user cannot write to a private folder; as root, download as root.
if [ "$(id -u)" -eq 0 ]; then apt_private+=(-o "APT::Sandbox::User=root"); fi
echo "[web] baixando fontes: ${missing[*]}"
apt-get "${apt_private[@]}" update -qq
for entry in "${missing[@]}"; do
  read -r pkg dir version <<<"$entry"
  rm -rf "${DEST:?}/$dir" "${DEST:?}/$pkg"-*/  # what an interrupted run left
  (cd "$DEST" && apt-get "${apt_private[@]}" source -qq "$pkg${version:+=$version}" >/dev/null)
  # dpkg-source names the folder after the Debian source version; use the upstream one.
  unpacked="$(cd "$DEST" && find . -maxdepth 1 -type d -name "${pkg}-*" -newer "$APT/sources/debian-src.sources" | head -n 1)"
  if [ -n "$unpacked" ] && [ "$unpacked" != "./$dir" ]; then mv "$DEST/$unpacked" "$DEST/$dir"; fi
  if [ ! -d "$DEST/$dir" ]; then
    echo "[web] $pkg não trouxe a pasta $dir esperada (outra versão?)" >&2
    exit 1
  fi
  touch "$DEST/$dir/.unpacked"
done
echo "[web] fontes prontas em $DEST"
