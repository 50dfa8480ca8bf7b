#!/usr/bin/env bash
# Runs one benchmark (bench/<name>) or all of them. A benchmark folder with a
# run.sh drives itself (it gets the build directory as its argument);
# otherwise the binary bench_<name> runs. Each prints its ratio line last.
set -euo pipefail
BUILD=${1:?build dir}
WHICH=${2:-all}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$BUILD" && pwd)

run_one() {
  local name=$1 dir=$ROOT/bench/$1
  [[ -d $dir ]] || { echo "no benchmark named $name" >&2; return 1; }
  echo "== bench $name"
  if [[ -x $dir/run.sh ]]; then
    "$dir/run.sh" "$BUILD"
  elif [[ -x $BUILD/bench/bench_$name ]]; then
    "$BUILD/bench/bench_$name"
  elif [[ -x $BUILD/bench/$name/bench_$name ]]; then
    "$BUILD/bench/$name/bench_$name"
  else
    echo "benchmark $name is not built" >&2; return 1
  fi
}

if [[ $WHICH == all ]]; then
  status=0
  for d in "$ROOT"/bench/*/; do run_one "$(basename "$d")" || status=1; done
  exit $status
fi
run_one "$WHICH"
