#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test inside one virtual X server (the GL views and the main window need one).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
build="$here/build-test"
bash "$here/scripts/build.sh" "$build" Debug -DMX_SANITIZE=ON

export LANG=C.UTF-8
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
# Leaks inside Mesa, Qt's plugins and fontconfig are not ours; ours are still reported.
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
# The sanitizer runtime of this compiler guesses the bounds of a dynamic TLS block from the 16
# bytes before it when the block starts 16 bytes into a page; with glibc's blocks on the heap
# those bytes are an allocator header, and now and then the leak check then scans a range near
# address 0 and its tracer crashes ("Tracer caught signal 11"). Not watching __tls_get_addr leaves
# the blocks to the heap scan, which reaches them through each thread's TLS vector.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The software GL runs with its default drawing threads, as users run it (every GL context is
# closed before the display connection). Its shader cache stays off: the tests write nothing
# into the user's cache folder.
export MESA_SHADER_CACHE_DISABLE=true
# The optimised build links differently (dlib's direct BLAS calls exist only with NDEBUG): build
# the benchmarks, the tracker's model test and the pack's memory test in Release too and run both
# tests (the memory test's heap checks need the system's heap, not the sanitizer's). The window
# test programs run there as well, each whole: they drive the editor as a user does, in the build
# users run, where every step is faster than under the sanitizers. The whole suite in Release as
# well would not fit in CI's time; MX_SKIP_RELEASE=1 leaves this out.
release_failed=0
if [ "${MX_SKIP_RELEASE:-0}" != 1 ]; then
  release="$here/build-release"
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$here" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
  cmake --build "$release" --parallel "$(nproc)" --target optimised_check window_check
  (cd "$release/tests" && xvfb-run -a -s "-screen 0 1600x1000x24" ./tavo_test_tavo_track_model)
  (cd "$release/tests" && xvfb-run -a -s "-screen 0 1600x1000x24" ./pack_test_pack_memory)
  # A failure here is told after the sanitizer build's tests have run too.
  (cd "$release" && xvfb-run -a -s "-screen 0 1600x1000x24" \
     ctest -L '^window$' --output-on-failure --parallel "$(nproc)") || release_failed=1
fi

# Every test of the sanitizer build, last, so that its summary closes the run.
cd "$build"
status=0
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@" || status=$?
if [ "$release_failed" != 0 ]; then
  echo "The window tests of the Release build failed (see above)." >&2
  [ "$status" != 0 ] || status=1
fi
exit "$status"
