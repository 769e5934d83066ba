#!/usr/bin/env bash
# Installs what the editor needs, builds it (Release), assembles build/runtime and starts it there.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" "$here/build" Release -DMX_BUILD_TESTS=OFF -DMX_BUILD_BENCH=OFF
cd "$here/build/runtime"
exec ./MxEditor "$@"
