#!/usr/bin/env bash
# Plays tests/platform/android_game in qel-player against its scripted
# Android layer. Usage: run-android-game.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:?build dir}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/pkg/src" "$WORK/pkg/Bundles/Linux"
echo '{}' > "$WORK/pkg/Bundles/Linux/config.json"
cp "$HERE/android_game/main.lua" "$WORK/pkg/src/main.lua"
"$BUILD/bin/qel-player" --package "$WORK/pkg" --data "$WORK/data" --frames 900 --fps 120 \
  --android-layer "$HERE/android_game/layer.json"
