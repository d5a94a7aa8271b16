#!/usr/bin/env bash
# Sets up a Debian 12 machine (missing packages), configures, builds and runs
# every test through CTest. The exit code is the result.
#
#   scripts/test.sh              optimised build with assertions, all tests
#   scripts/test.sh --sanitize   the same tests under ASan + UBSan (build-asan/),
#                                with every fuzz target replaying its kept inputs
#   scripts/test.sh --tsan       the threading tests under TSan (build-tsan/)
#   scripts/test.sh --fuzz-build the libFuzzer targets with clang (build-fuzz/),
#                                replaying the kept inputs under tests/data
#   scripts/test.sh --ci         what CI runs: --tsan and --sanitize, with the
#                                time of each stage
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

modes=()
ci=0
for arg in "$@"; do
    case "$arg" in
        --sanitize) modes+=(asan) ;;
        --tsan) modes+=(tsan) ;;
        --fuzz-build) modes+=(fuzz) ;;
        --ci) modes+=(tsan asan); ci=1 ;;
        -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
        *) echo "unknown option: $arg" >&2; exit 2 ;;
    esac
done
[ ${#modes[@]} -gt 0 ] || modes=(normal)

source scripts/common.sh

jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

# Builds the fuzz targets and runs each once over its kept inputs.
run_fuzz_build() {
    local dir=build-fuzz
    echo "== fuzz: configure ($dir)"
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DVIREON_FUZZ=ON \
        -DVIREON_BUILD_TESTS=OFF -DVIREON_BUILD_BENCH=OFF >/dev/null
    echo "== fuzz: build"
    cmake --build "$dir" --target fuzz_targets -j "$jobs"
    echo "== fuzz: replay kept inputs"
    local target corpus
    while read -r target corpus; do
        [ -n "$target" ] || continue
        "$dir/fuzz/$target" -runs=0 "tests/data/$corpus" >/dev/null 2>"$dir/$target.log" || {
            cat "$dir/$target.log" >&2
            echo "fuzz replay failed: $target" >&2
            return 1
        }
        echo "   $target: $(ls "tests/data/$corpus" | wc -l) inputs replayed"
    done < "$dir/fuzz/replay.txt"
}

run_mode() {
    local mode=$1
    if [ "$mode" = fuzz ]; then
        run_fuzz_build
        return
    fi
    local dir args=() target=all label=()
    case "$mode" in
        normal) dir=build ;;
        # The sanitizer build also builds the benchmarks (not run), so that one
        # that no longer builds is caught.
        asan) dir=build-asan; args=(-DVIREON_SANITIZE=ON -DVIREON_BUILD_BENCH=ON) ;;
        tsan) dir=build-tsan; args=(-DVIREON_TSAN=ON -DVIREON_BUILD_BENCH=OFF); target=tsan_tests; label=(-L tsan) ;;
    esac
    # The sanitizer builds use clang: it compiles them in about half the time
    # GCC takes (a build folder keeps the compiler it was configured with).
    local compilers=()
    if [ "$mode" != normal ] && command -v clang++ >/dev/null; then
        compilers=(env CC=clang CXX=clang++)
    fi
    echo "== $mode: configure ($dir)"
    stage "$mode configure" "${compilers[@]}" cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
    echo "== $mode: build"
    stage "$mode build" cmake --build "$dir" --target "$target" -j "$jobs"
    echo "== $mode: test"
    local env=()
    if [ "$mode" = asan ]; then
        # Eight frames of every allocation's stack are enough to name it in a
        # report, and cost a quarter less processor time than the default 30
        # in the program's starts. New allocations are not filled with a
        # pattern (max_malloc_fill_size=0; by default their first 4 KiB are):
        # the fill only changes what an uninitialised read sees, which the
        # address sanitizer does not report either way, and it costs a start
        # of the program about a tenth of its processor time. The quarantine
        # of freed memory keeps its default size, so that a use long after a
        # free is still caught.
        env=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:malloc_context_size=8:max_malloc_fill_size=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
             LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0)
    elif [ "$mode" = tsan ]; then
        env=(TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1)
    fi
    stage "$mode test" env "${env[@]}" ctest --test-dir "$dir" --output-on-failure \
        --no-tests=ignore -j "$jobs" --timeout 300 "${label[@]}"
}

# Runs one step and, under --ci, says how long it took.
stage_times=()
stage() {
    local name=$1 start=$SECONDS
    shift
    "$@"
    stage_times+=("$name $((SECONDS - start)) s")
    [ "$ci" -eq 0 ] || echo "== $name took $((SECONDS - start)) s"
}

stage packages install_missing_packages
for mode in "${modes[@]}"; do
    run_mode "$mode"
done
if [ "$ci" -eq 1 ]; then
    echo "== stage times: ${stage_times[*]/%/;} total $SECONDS s"
fi
