#!/usr/bin/env bash
# Packs examples/hello as scripts/run-demo.sh does, then times qel-player's
# start-up on it. Prints the figures and, last,
# "startup: ms_over_frames=<ms beyond the frames the start-up waits>".
set -euo pipefail
BUILD=${1:?build dir}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
echo "startup: packing examples/hello into $WORK/hello"
"$BUILD/apps/qel-pack/qel-pack" "$ROOT/examples/hello" -o "$WORK/hello-content" --package-dir "$WORK/hello" >/dev/null
"$BUILD/bench/startup/bench_startup" "$BUILD/bin/qel-player" "$WORK/hello" "$WORK/data" "hello from main.lua"
