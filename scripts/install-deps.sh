#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only those
# that are missing. Runs apt-get through sudo when not root. With "run" it
# also installs what the running editor uses beyond the build: the debugger
# its terminal drives; with "bench", the peers the benchmarks measure against;
# with "fuzz", clang and its libFuzzer runtime; with "tsan", ThreadSanitizer's
# runtime for g++.
set -euo pipefail

# unicode-data holds Unicode's own grapheme break test table, which the text
# tests read; nettle-dev brings the SHA-1 of the edit journal;
# lld links the (large) test programs faster than GNU ld; libxcb1-dev lets
# the terminal send itself a key event on X11; liblz4-dev compresses the
# colour runs of large texts; the tests hold the project file list to
# ripgrep's and the git marks and ignore rules to git's own.
packages=(
  cmake ninja-build g++ lld ccache git ripgrep pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpcre2-dev libutf8proc-dev nettle-dev unicode-data libxcb1-dev liblz4-dev
  fonts-dejavu-core
)
if [ "${1:-}" = "run" ]; then
  packages+=(lldb)
fi
# The benchmarks run their peers on the same input: ripgrep (above) for project
# search and file listing, over a real tree made from the kernel sources
# Debian ships (see bench_tree below); VTE (through Python's GObject bindings)
# and xterm in a virtual X server for the drawn terminal, driven (keys through
# XTest, the screen polled) by Python's Xlib bindings; the same server and
# keyboard drive the application's own window over the kernel tree for
# quick open and the launch (bench_projectfiles).
if [ "${1:-}" = "bench" ]; then
  packages+=(linux-source-6.1 xz-utils xvfb gir1.2-vte-2.91 python3-gi xterm python3-xlib)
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

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The real tree bench_projectsearch and bench_projectfiles read when given no
# folder: the kernel's drivers (without the generated GPU register headers),
# kernel/ and lib/, about 400 MB in 28,000 files, made a git repository so
# that both sides keep to its .gitignore files. Made once (about a minute).
bench_tree() {
  local tree="${TOLLVERA_BENCH_TREE:-/var/tmp/tollvera-bench-tree}"
  [ -e "$tree/.complete" ] && return 0
  local source
  source=$(ls /usr/src/linux-source-*.tar.xz 2>/dev/null | sort -V | tail -n 1)
  [ -n "$source" ] || { echo "no kernel source tarball in /usr/src" >&2; return 1; }
  local top
  top=$(basename "$source" .tar.xz)
  echo "Making the benchmark tree $tree from $source"
  rm -rf "$tree.partial"
  mkdir -p "$tree.partial"
  xz -dc -T0 "$source" | tar -x -C "$tree.partial" --strip-components=1 \
    --exclude="$top/drivers/gpu" "$top/drivers" "$top/kernel" "$top/lib"
  git -C "$tree.partial" init -q
  touch "$tree.partial/.complete"
  rm -rf "$tree"
  mv "$tree.partial" "$tree"
}
if [ "${1:-}" = "bench" ]; then
  bench_tree
fi
