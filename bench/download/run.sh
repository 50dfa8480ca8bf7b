#!/usr/bin/env bash
# Prints the figures and, last, "download: ratio=<our wall time / aria2c wall time>".
set -euo pipefail
BUILD=${1:?build dir}
exec "$BUILD/bench/download/bench_download" "${@:2}"
