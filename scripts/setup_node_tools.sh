#!/usr/bin/env bash
# Installs the npm test tools listed in tools/node/package.json (the glTF validator and the
# browser driver), when that list exists. Run after scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -f tools/node/package.json ]; then
  if [ ! -d tools/node/node_modules ] || [ tools/node/package.json -nt tools/node/node_modules ]; then
    echo "[setup] instalando ferramentas de teste npm"
    (cd tools/node && npm install --no-audit --no-fund --loglevel=error)
    touch tools/node/node_modules
  fi
fi
