#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang's libFuzzer (and AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/, and runs them.
#   scripts/fuzz.sh                    build every target
#   scripts/fuzz.sh NAME [SECONDS]     build, then fuzz NAME (default 600 s)
#   scripts/fuzz.sh --seeds [RUNS]     build, then run every target on its seeds and RUNS
#                                      inputs made from them (default 2000; 0: the seeds
#                                      only), each bounded in time; fails if one fails
#                                      (a crash, a leak, undefined behaviour or a hang)
# A run starts from the seed corpus tests/fuzz/corpus/NAME and keeps what it finds in
# build-fuzz/corpus/NAME, so the seeds in the repository stay small; a crashing input is
# written to build-fuzz/artifacts/NAME/. Copy an input that once failed into the seed
# corpus with its fix: the normal build replays the seeds (ctest -R fuzz_replay).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TRUVANE_FUZZ_BUILD_DIR:-$here/build-fuzz}"
source "$here/scripts/ccache_env.sh"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is needed (apt-get install clang)" >&2
  exit 1
fi
# Every target tests/fuzz/CMakeLists.txt declares, so a new one needs no edit here.
mapfile -t targets < <(sed -n 's/^truvane_fuzz_target(\([a-z0-9_]*\).*/\1/p' "$here/tests/fuzz/CMakeLists.txt")
if [ ! -f "$build/build.ninja" ]; then
  # -O1 with line tables only, as fuzzing builds usually are: most of the build's time is
  # the optimiser and the debug information, and a report needs only file and line.
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELEASE="-O1 -gline-tables-only" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTRUVANE_FUZZ=ON -DTRUVANE_TESTS=OFF -DTRUVANE_BENCH=OFF \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
fi
cmake --build "$build" -j "${TRUVANE_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"
[ $# -eq 0 ] && exit 0

# The same leaks inside system libraries as the sanitizer run (scripts/sanitize.sh): not
# the target's, so not a finding.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/scripts/lsan_suppressions.txt:print_suppressions=0}"

# Fuzzes one target from its seeds for at most $2 seconds, with libFuzzer's further
# options after. -timeout: one input taking longer is a hang; -rss_limit_mb: a reader that
# grows without bound is a fault. The outer timeout bounds the whole run even if the
# fuzzer sticks.
run_target() {
  local name="$1" seconds="$2"
  shift 2
  mkdir -p "$build/corpus/$name" "$build/artifacts/$name"
  timeout --kill-after=30 $((seconds + 120)) \
    "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/artifacts/$name/" "$@" \
    "$build/corpus/$name" "$here/tests/fuzz/corpus/$name"
}

if [ "$1" = --seeds ]; then
  runs="${2:-2000}"
  failed=()
  mkdir -p "$build/artifacts"
  for name in "${targets[@]}"; do
    if run_target "$name" 120 -runs="$runs" >"$build/artifacts/$name.log" 2>&1; then
      echo "fuzz: $name passed"
    else
      echo "fuzz: $name FAILED (its output: $build/artifacts/$name.log)"
      failed+=("$name")
    fi
  done
  if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}" >&2
    exit 1
  fi
  echo "fuzz: all ${#targets[@]} targets passed"
  exit 0
fi

run_target "$1" "${2:-600}" -print_final_stats=1
