#!/usr/bin/env bash
# Starts Vireon Sound System: installs the missing Debian packages (as
# scripts/test.sh does), builds an optimised copy in build-release/ and runs
# the program with the options given, for example
#
#   scripts/run.sh
#   scripts/run.sh --theme dark
#   scripts/run.sh --demo-project --screenshot shot.png --quit-after-ms 20000
#
# Without a display the last form runs on Qt's offscreen platform.
# VIREON_JOBS sets the number of parallel compile jobs (all cores by default).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

source scripts/common.sh

jobs=${VIREON_JOBS:-$(nproc 2>/dev/null || echo 2)}

install_missing_packages
dir=build-release
echo "== configure ($dir)"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIREON_BUILD_TESTS=OFF \
    -DVIREON_BUILD_BENCH=OFF >/dev/null
echo "== build"
cmake --build "$dir" --target vireon -j "$jobs"

# A window needs a display; the headless form saves a screenshot instead.
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    headless=0
    for arg in "$@"; do
        [ "$arg" = "--screenshot" ] || [[ "$arg" == --screenshot=* ]] || [ "$arg" = "--export-one-shots" ] \
            || [[ "$arg" == --export-one-shots=* ]] || [ "$arg" = "--quit-after-ms" ] || [ "$arg" = "--help" ] || [ "$arg" = "--version" ] \
            && headless=1
    done
    if [ "$headless" -eq 0 ]; then
        echo "There is no display here to open the window on; run it headless instead:" \
             "scripts/run.sh --demo-project --screenshot shot.png --quit-after-ms 20000"
        exit 1
    fi
    export QT_QPA_PLATFORM=offscreen
fi
exec "$dir/bin/vireon" "$@"
