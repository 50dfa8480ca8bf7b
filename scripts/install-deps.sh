#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
# Idempotent: when everything is present it only asks dpkg and returns.
# Usage: scripts/install-deps.sh [--bench | --fuzz]
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config clang-format
  libluajit-5.1-dev lua-lpeg-dev lua-cjson-dev lua-socket-dev
  libcurl4-openssl-dev ca-certificates libasio-dev rapidjson-dev libsimdjson-dev
  libssl-dev libsqlite3-dev libpng-dev libturbojpeg0-dev libzip-dev libcli11-dev
  googletest libgmock-dev libbenchmark-dev
  unicode-data default-jdk-headless nginx-light mono-devel zip unzip
  libprotobuf-dev protobuf-compiler
  libfreetype-dev fonts-dejavu-core fonts-noto-core
)
BENCH_PACKAGES=(libspdlog-dev libfribidi-dev aria2 time libpixman-1-dev)
# clang 16 with its libFuzzer and sanitizer runtimes: clang 14 cannot
# instrument coroutine frames ("Cannot represent a difference across sections").
FUZZ_PACKAGES=(clang-16 libclang-rt-16-dev)

want=("${PACKAGES[@]}")
case "${1:-}" in
  --bench) want+=("${BENCH_PACKAGES[@]}") ;;
  --fuzz) want+=("${FUZZ_PACKAGES[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# nginx is started by the tests on loopback ports; keep the package's own
# service from holding port 80 on machines where it auto-starts.
if [[ " ${missing[*]} " == *" nginx-light "* ]]; then
  $SUDO service nginx stop >/dev/null 2>&1 || true
fi
echo "install-deps: done"
