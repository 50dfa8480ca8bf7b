#!/usr/bin/env bash
# Lays out the example package and plays it in qel-player.
# Usage: scripts/run-demo.sh BUILD_DIR OUT_DIR DATA_DIR
set -euo pipefail
BUILD=${1:?build dir}
OUT=${2:?output dir}
DATA=${3:?data dir}
ROOT=$(cd "$(dirname "$0")/.." && pwd)

PACKAGE=$OUT/hello
rm -rf "$PACKAGE"
mkdir -p "$OUT" "$DATA"
cp -R "$ROOT/examples/hello" "$PACKAGE"
exec "$BUILD/bin/qel-player" --package "$PACKAGE" --data "$DATA" --frames 90
