#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds a small consumer
# against it with find_package(qel), then runs it.
set -euo pipefail
BUILD=$(cd "${1:?build dir}" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null
mkdir -p "$WORK/src"
cp "$ROOT/tests/install_consumer/CMakeLists.txt" "$WORK/src/"
cp "$ROOT/tests/install_consumer/consumer.cpp.in" "$WORK/src/consumer.cpp"
cmake -S "$WORK/src" -B "$WORK/build" -DCMAKE_PREFIX_PATH="$WORK/prefix" >/dev/null
cmake --build "$WORK/build" >/dev/null
"$WORK/build/c"
