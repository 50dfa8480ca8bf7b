#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed time, at most JOBS at
# once, each from its seed corpus (kept apart from what the run adds).
# Prints one line per target with executions and coverage; fails when a
# target finds something (the reproducer stays in <build>/fuzz-findings).
# Extra flags of one target come from fuzz/<name>.options.
# Usage: scripts/run-fuzz.sh BUILD_DIR SECONDS [JOBS] [TARGET...]
set -uo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:?build dir}
SECS=${2:?seconds per target}
JOBS=${3:-4}
shift $(( $# < 3 ? $# : 3 ))
cd "$BUILD" || exit 2
if [[ $# -gt 0 ]]; then targets=("$@"); else
  mapfile -t targets < <(find fuzz -maxdepth 1 -type f -name 'fuzz_*' -executable ! -name fuzz_seeds -printf '%f\n' | sed 's/^fuzz_//' | sort)
fi
mkdir -p fuzz-work fuzz-findings fuzz-logs
run_one() {
  local t=$1 work=fuzz-work/$1
  mkdir -p "$work" "fuzz-findings/$t"
  local seeds=()
  [[ -d fuzz-corpus/$t ]] && seeds=(fuzz-corpus/$t)
  # fuzz/<name>.options: extra libFuzzer flags of one target, one a line.
  local opts=()
  [[ -f $SRC/fuzz/$t.options ]] && mapfile -t opts < <(grep -v '^#' "$SRC/fuzz/$t.options" | grep .)
  ./fuzz/fuzz_"$t" "$work" "${seeds[@]}" "${opts[@]}" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="fuzz-findings/$t/" >"fuzz-logs/$t.log" 2>&1
  local rc=$?
  local execs cov
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "fuzz-logs/$t.log" | awk '{print $2}')
  cov=$(grep -Eo 'cov: [0-9]+' "fuzz-logs/$t.log" | tail -1 | awk '{print $2}')
  if [[ $rc -eq 0 ]]; then
    printf 'fuzz %-18s ok     execs=%s cov=%s\n' "$t" "${execs:-?}" "${cov:-?}"
  else
    printf 'fuzz %-18s FOUND  execs=%s cov=%s (see %s/fuzz-logs/%s.log)\n' "$t" "${execs:-?}" "${cov:-?}" "$BUILD" "$t"
    return 1
  fi
}
export -f run_one
export SECS BUILD SRC
echo "fuzz: ${#targets[@]} targets, ${SECS}s each, ${JOBS} at once"
printf '%s\n' "${targets[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one {}'
