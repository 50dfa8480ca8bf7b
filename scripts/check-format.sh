#!/usr/bin/env bash
# The C++ sources that `make format` formats, checked against .clang-format:
# prints each difference and exits non-zero when there is one. With --fix it
# formats them in place instead (that is `make format`).
set -euo pipefail
cd "$(dirname "$0")/.."
DIRS=(engine core support res download loading_ui script net platform widgets render wiring apps native tests bench fuzz)
existing=()
for d in "${DIRS[@]}"; do [[ -d $d ]] && existing+=("$d"); done
mapfile -t files < <(find "${existing[@]}" \( -name '*.h' -o -name '*.cpp' \) -type f | sort)
if [[ ${1:-} == --fix ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r clang-format -i
  exit 0
fi
status=0
printf '%s\0' "${files[@]}" | xargs -0 -r clang-format --dry-run -Werror 2>&1 || status=$?
if [[ $status -ne 0 ]]; then
  echo "check-format: files differ from .clang-format (make format fixes them)" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files clean"
