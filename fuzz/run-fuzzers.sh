#!/usr/bin/env bash
# Runs the fuzz targets of a TOLLVERA_BUILD_FUZZ build, each for a set time,
# starting from its seed corpus and what earlier runs found:
#
#   fuzz/run-fuzzers.sh BUILD-DIR [SECONDS [PARALLEL [TARGET...]]]
#
# New inputs go to BUILD-DIR/fuzz-corpus/TARGET, logs to BUILD-DIR/fuzz-logs,
# and an input that fails to BUILD-DIR/fuzz-artifacts; copy it into
# fuzz/corpus/TARGET once the fault is mended, so that every test run replays
# it. Exits non-zero when any target found a fault.
set -uo pipefail

build=$(cd "$1" && pwd)
seconds=${2:-60}
parallel=${3:-1}
shift $(( $# < 3 ? $# : 3 ))
here=$(cd "$(dirname "$0")" && pwd)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for folder in "$here"/corpus/*/; do
    targets+=("$(basename "$folder")")
  done
fi

mkdir -p "$build/fuzz-logs" "$build/fuzz-artifacts"

run_one() {
  local target=$1
  # An input may take 20 s of processor time (the targets check it, see
  # FuzzInput.h); a busy machine stretches the wall clock many times over,
  # so libFuzzer's wall-clock limit only catches an input that waits.
  local options=(-max_total_time="$seconds" -timeout=600 -rss_limit_mb=2560 -print_final_stats=1
                 -artifact_prefix="$build/fuzz-artifacts/$target-")
  [ -f "$here/$target.dict" ] && options+=(-dict="$here/$target.dict")
  # The terminal needs long inputs to scroll; libFuzzer would keep them short.
  [ "$target" = terminal ] && options+=(-len_control=0 -max_len=16384)
  mkdir -p "$build/fuzz-corpus/$target"
  if "$build/fuzz/fuzz_$target" "${options[@]}" "$build/fuzz-corpus/$target" "$here/corpus/$target" \
       > "$build/fuzz-logs/$target.log" 2>&1; then
    echo "$target: $(grep -m1 '^Done' "$build/fuzz-logs/$target.log")"
  else
    echo "$target: FAILED, see $build/fuzz-logs/$target.log"
    grep -m3 -E 'fuzz check failed|ERROR: |SUMMARY' "$build/fuzz-logs/$target.log" | sed 's/^/  /'
    return 1
  fi
}
export -f run_one
export build seconds here
export TOLLVERA_FUZZ_CPU_SECONDS=20

printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {}
