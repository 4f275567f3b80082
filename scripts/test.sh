#!/usr/bin/env bash
# Builds and runs the whole test suite: a plain build, one under
# AddressSanitizer and UndefinedBehaviorSanitizer and one by clang; the
# Debian package is built, checked and installed into a scratch root; then
# the Windows DLL is cross-built and smoke-tested under Wine, and the
# collector reads kernel devices live in a QEMU guest. Any failure fails the run.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"

run_suite() {
    local dir=$1
    shift
    echo "== build $(basename "$dir")"
    build "$dir" "$@"
    echo "== test $(basename "$dir")"
    (cd "$dir" && ctest -j "$(jobs)" --output-on-failure --timeout 300)
}

# Light optimisation and line tables only: the suites build in half the time.
run_suite "$repo/build-test" -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1" -DVARNOK_BENCH=ON
# The benchmarks of that build on tiny machines, for seconds, so that they keep working.
echo "== benchmark smoke run"
"$repo/scripts/bench.sh" --smoke "$repo/build-test"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$repo/build-asan" -DVARNOK_SANITIZE=ON -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1 -g1"
# The same suite built by clang, which must build it without a warning too.
run_suite "$repo/build-clang" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1"
"$repo/scripts/prometheus-test.sh" "$repo/build-test"
# The Debian package: lintian, installed into a scratch root and run there.
"$repo/scripts/package-test.sh" "$repo/build-deb"
# Queries from 8 threads at once under ThreadSanitizer: only the test that
# makes them is built, so that this stays short.
echo "== build build-tsan (ThreadSanitizer): the concurrent query test"
cmake -S "$repo" -B "$repo/build-tsan" -DVARNOK_WERROR=ON -DVARNOK_THREAD_SANITIZE=ON -DCMAKE_BUILD_TYPE=None \
    "-DCMAKE_CXX_FLAGS=-O1 -g1" >/dev/null
cmake --build "$repo/build-tsan" -j "$(jobs)" --target test_concurrency
echo "== test build-tsan"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$repo/build-tsan/bin/test_concurrency"
echo "== Windows DLL: cross-build, layout checks and the smoke run under Wine"
"$repo/scripts/windows-smoke.sh" "$repo/build-win"
# The plain build's varnok live on kernel devices in a QEMU guest.
"$repo/scripts/live-test.sh" "$repo/build-test"
echo "== all suites passed"
