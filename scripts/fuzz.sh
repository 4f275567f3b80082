#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/*_fuzz.cpp) with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs each for SECONDS
# (default 60), all at once, one process each. Each starts from its seed
# corpus in fuzz/corpus/NAME; new inputs go to build-fuzz/corpus/NAME, a
# finding to build-fuzz/findings/NAME/. Ends with status 1 if any target
# found something; put such an input into fuzz/corpus/NAME once it is mended.
#   scripts/fuzz.sh [SECONDS]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "${BUILD_PACKAGES[@]}" clang

seconds=${1:-60}
case "$seconds" in ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2;; esac
dir="$repo/build-fuzz"
build "$dir" -DCMAKE_CXX_COMPILER=clang++ -DVARNOK_FUZZ=ON -DVARNOK_SANITIZE=ON -DVARNOK_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1 -g"

targets=()
for source in "$repo"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
export ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$dir/corpus/$target" "$dir/findings/$target"
    dictionary=()
    [ -f "$repo/fuzz/$target.dict" ] && dictionary=("-dict=$repo/fuzz/$target.dict")
    "$dir/bin/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
        "${dictionary[@]}" -artifact_prefix="$dir/findings/$target/" \
        "$dir/corpus/$target" "$repo/fuzz/corpus/$target" >"$dir/findings/$target.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then status=ok; else status=FINDING; failed=1; fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/findings/$target.log" | tail -1)
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$dir/findings/$target.log" | tail -1)
    echo "$target: $status, ${runs:-?} runs in ${seconds} s, peak RSS ${rss:-?} MB (log: $dir/findings/$target.log)"
done
exit $failed
