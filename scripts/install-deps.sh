#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only those
# that are missing. Runs apt-get through sudo when not root. With "run" it
# also installs what the running editor uses beyond the build: the debugger
# its terminal drives; with "bench", the peers the benchmarks measure against;
# with "fuzz", clang and its libFuzzer runtime; with "tsan", ThreadSanitizer's
# runtime for g++.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache git pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpcre2-dev libutf8proc-dev
  fonts-dejavu-core
)
if [ "${1:-}" = "run" ]; then
  packages+=(lldb)
fi
# The benchmarks run their peers on the same input: ripgrep for project
# search and file listing; VTE (through Python's GObject bindings) in a
# virtual X server for the drawn terminal.
if [ "${1:-}" = "bench" ]; then
  packages+=(ripgrep xvfb gir1.2-vte-2.91 python3-gi)
fi
# make fuzz builds with clang: libFuzzer and the sanitizer runtimes come with
# its runtime package.
if [ "${1:-}" = "fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi
if [ "${1:-}" = "tsan" ]; then
  packages+=(libtsan2)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
