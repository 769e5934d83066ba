#!/usr/bin/env bash
# fuzz.sh SECONDS [TARGET...]: builds the libFuzzer targets with clang (build-fuzz/) and runs each
# named target (all when none is named) for SECONDS, starting from the committed corpus plus
# Debian's assimp test models where they fit. New interesting inputs go to build-fuzz/corpus/<target>;
# crashes, hangs and allocations over 2 GB are written to build-fuzz/findings/<target>/. Commit a
# finding, once fixed, as tests/fuzz/corpus/<target>/regression-<what>.<ext>: the test run replays it.
# Fuzzing runs at the lowest priority (nice 19). A finding ends libFuzzer's run; the target is then
# started again on the grown corpus until SECONDS are used, so one finding does not end the session.
# On a loaded machine the 10 s limit is wall time: replay each finding alone and judge it by the CPU
# time it takes ("/usr/bin/time build-fuzz/fuzz/fuzz_<target> <finding>"). FUZZ_JOBS=N runs up to N targets at once (default 1);
# FUZZ_NO_BUILD=1 skips the build (for several runs started side by side on one built tree). The full
# output of each run is kept in build-fuzz/logs/<target>.log.
# The target "sequences" (never part of "all") is the stateful test of the user's command sequences
# in the main window (tests/app/test_work_sequences.cpp), run from the sanitizer build build-test/
# under xvfb-run with a fresh seed per run until SECONDS are used. SEQ_CASES (default 20) and
# SEQ_SIZE (default 60) set the sequences per run and their length. The sequences also pack, plant
# links in the project's output folders, open arriving avatar projects and refused files in the
# project chooser. A failing run's shrunk steps are kept in build-fuzz/findings/sequences/; add them
# as a row of UserWorkSequences.Regressions. Shrinking starts a new main window for every try and
# may take many minutes; to see a failure at once, replay its seed by hand with MX_SEQ_SEED=<seed>
# MX_SEQ_CASES/MX_SEQ_SIZE and MX_SEQ_NO_SHRINK=1 (without RC_PARAMS).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: fuzz.sh SECONDS [TARGET...]}"
shift
all=(obj mtl off templateparam config project sdkmesh fbxtree fbxloader image etcpack)
# The live preview's bundle reader: whole bundles, pictures, face masks, entries by kind.
all+=(bundle bundle_image bundle_mask bundle_entry)
# A bundle's script in the preview's sandbox (seeded with the scripts the templates ship, copied
# into its corpus).
all+=(script)
# The pack's zip step over generated out/ folders (7-Zip runs for every input: a slow target).
all+=(pack_bundle)
# Texts as the status bar and the boxes show them.
all+=(shown_text)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
sequences=0
for i in "${!targets[@]}"; do
  [ "${targets[$i]}" = sequences ] && sequences=1 && unset 'targets[i]'
done
targets=("${targets[@]}")
if [ "$sequences" = 1 ]; then
  test="$here/build-test/tests/app_test_work_sequences"
  [ -x "$test" ] || { echo "build $test first (scripts/build.sh build-test Debug -DMX_SANITIZE=ON)"; exit 1; }
  mkdir -p "$here/build-fuzz/findings/sequences" "$here/build-fuzz/logs"
  start=$SECONDS
  while [ $((SECONDS - start)) -lt "$seconds" ]; do
    seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
    log="$here/build-fuzz/logs/sequences-$seed.log"
    if (cd "$here/build-test" && LANG=C.UTF-8 MESA_SHADER_CACHE_DISABLE=true \
        LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0" \
        RC_PARAMS="seed=$seed max_success=${SEQ_CASES:-20} max_size=${SEQ_SIZE:-60}" \
        nice -n 19 xvfb-run -a -s "-screen 0 1600x1000x24" "$test" \
        --gtest_filter=UserWorkSequences.EverySequenceKeepsTheWork >"$log" 2>&1); then
      rm -f "$log"
      echo "sequences: seed $seed passed"
    else
      mv "$log" "$here/build-fuzz/findings/sequences/"
      echo "sequences: seed $seed FAILED, see build-fuzz/findings/sequences/sequences-$seed.log"
    fi
  done
  [ ${#targets[@]} -eq 0 ] && exit 0
fi

build="$here/build-fuzz"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Only the fuzz programs and what they link are built.
if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMX_FUZZ=ON \
    -DMX_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
  cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"
fi

models=/usr/share/assimp/models
extra_seeds() {
  case "$1" in
    obj) echo "$models/OBJ" ;;
    mtl) echo "$models/OBJ" ;;
    off) echo "$models/OFF" ;;
    fbxtree|fbxloader) echo "$models/FBX" ;;
    image|etcpack) echo "$models/ReferenceImages" ;;
  esac
}

# The same third-party leak list as the test run (Assimp keeps allocations for the process).
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/tests/fuzz/ubsan.supp"
jobs="${FUZZ_JOBS:-1}"
mkdir -p "$build/logs"
run_one() {
  local t="$1" work="$build/corpus/$1" findings="$build/findings/$1" extra unwind=""
  mkdir -p "$work" "$findings"
  local seeds=("$here/tests/fuzz/corpus/$t")
  extra="$(extra_seeds "$t")"
  [ -n "$extra" ] && [ -d "$extra" ] && seeds+=("$extra")
  # Assimp's leaks on broken files are told apart from ours only with full allocation stacks.
  [ "$t" = fbxloader ] && unwind=":fast_unwind_on_malloc=0"
  local log="$build/logs/$t.log" start=$SECONDS left="$seconds" runs=0
  : >"$log"
  while [ "$left" -gt 0 ]; do
    runs=$((runs + 1))
    local began=$SECONDS
    echo "## run $runs: ${left}s" >>"$log"
    (cd "$findings" && ASAN_OPTIONS="$ASAN_OPTIONS$unwind" nice -n 19 "$build/fuzz/fuzz_$t" "$work" "${seeds[@]}" \
       -max_total_time="$left" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
       -max_len=1048576 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$findings/" \
       >>"$log" 2>&1) || true
    left=$((seconds - (SECONDS - start)))
    # A run that ends at once fails on its start-up (a seed that crashes): restarting does not help.
    [ $((SECONDS - began)) -lt 5 ] && break
  done
  local execs
  execs=$(grep -a '^stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')
  echo "$t: $runs run(s), $execs executions, last: $(grep -a -E '^#[0-9]+' "$log" | tail -n 1 | cut -c1-80)" >>"$log"
  echo "== $t: ${seconds}s"
  tail -n 25 "$build/logs/$t.log"
}
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
wait
