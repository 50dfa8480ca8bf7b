#!/usr/bin/env bash
# Runs the Lua test files of tests/lua in qel-player, the way the game's own
# scripts run: a directory package whose main.lua requires each file.
# Usage: scripts/run-lua-tests.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:?build dir}" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PKG=$WORK/pkg
mkdir -p "$PKG/src" "$PKG/Bundles/Linux"
echo '{}' > "$PKG/Bundles/Linux/config.json"
cp "$ROOT/tests/lua/player/main.lua" "$PKG/src/main.lua"
{
  echo "return {"
  for f in "$ROOT"/tests/lua/*.lua; do
    name=$(basename "$f" .lua)
    cp "$f" "$PKG/src/$name.lua"
    echo "  \"$name\","
  done
  echo "}"
} > "$PKG/src/lua_tests.lua"
"$BUILD/bin/qel-player" --package "$PKG" --data "$WORK/data" --frames 600 --fps 60
