#!/usr/bin/env bash
# Times the editor against a bare Qt widgets program to their first mapped window, in turns, inside
# a private virtual X server. Usage: bench/bench_startup.sh [BUILD_DIR, default build-rel] [ROUNDS, default 15]
# The build needs the targets MxEditor, bench_startup_bare and bench_startup_watch.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build-rel}" && pwd)"
rounds="${2:-15}"
for f in "$build/runtime/MxEditor" "$build/bench/bench_startup_bare" "$build/bench/bench_startup_watch"; do
  [ -x "$f" ] || { echo "missing $f (cmake --build $build --target MxEditor bench_startup_bare bench_startup_watch)" >&2; exit 1; }
done
# A private home: the editor's settings and logs of these runs go there, not to the user's.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" LANG=C.UTF-8
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$build/bench/bench_startup_watch" "$rounds" "$build/bench/bench_startup_bare" "$build/runtime/MxEditor"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
