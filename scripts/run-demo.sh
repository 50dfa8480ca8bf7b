#!/usr/bin/env bash
# Packs the example game with qel-pack and plays it in qel-player.
# Usage: scripts/run-demo.sh BUILD_DIR OUT_DIR DATA_DIR
set -euo pipefail
BUILD=${1:?build dir}
OUT=${2:?output dir}
DATA=${3:?data dir}
ROOT=$(cd "$(dirname "$0")/.." && pwd)

PACKAGE=$OUT/hello
mkdir -p "$OUT" "$DATA"
echo "run-demo: packing examples/hello into $PACKAGE"
"$BUILD/apps/qel-pack/qel-pack" "$ROOT/examples/hello" -o "$OUT/hello-content" --package-dir "$PACKAGE"
exec "$BUILD/bin/qel-player" --package "$PACKAGE" --data "$DATA" --frames 90
