#!/usr/bin/env bash
# The benchmarks: builds a Release tree, generates machines of 1, 64 and
# 1,024 tapes and disks, runs the collector's benchmarks (medians of 5
# repetitions) with libatasmart and sg_logs side by side, and prints one
# table: figure, ours, peer, ratio, target.
#
#   scripts/bench.sh                      the whole run (a few minutes)
#   scripts/bench.sh --smoke BUILD_DIR    seconds: tiny machines, the benchmarks
#                                         of an existing build, no target judged
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"

smoke=0
if [ "${1:-}" = "--smoke" ]; then
    smoke=1
    build_dir=$(realpath -m "${2:?--smoke needs the build directory}")
    sizes=(1 4)
    bench_flags=(--benchmark_min_time=0.001 --benchmark_repetitions=1)
    sg_copies=4
    runs=1
else
    build_dir="$repo/build-bench"
    echo "== build (Release) $(basename "$build_dir")"
    # Warnings are the test builds' business; an optimiser's false alarm
    # must not stop a measurement.
    build "$build_dir" -DCMAKE_BUILD_TYPE=Release -DVARNOK_TESTS=OFF -DVARNOK_BENCH=ON -DVARNOK_WERROR=OFF >/dev/null
    sizes=(1 64 1024)
    bench_flags=(--benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
    sg_copies=1024
    runs=5
fi
bin="$build_dir/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/varnok-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== machines: ${sizes[*]} tapes and disks"
for n in "${sizes[@]}"; do
    "$bin/varnok_generate_machine" --tapes "$n" --disks "$n" --out "$work/machine-$n.json"
done
largest=${sizes[-1]}
bench=("$bin/varnok_bench" --machines "$work")
figures="$work/figures.txt"
: >"$figures"

# now_ns; median_of VALUES...: the middle value.
now_ns() { date +%s%N; }
median_of() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# seconds_of COMMAND...: the median wall time of $runs runs, in seconds.
seconds_of() {
    local times=() start
    for _ in $(seq "$runs"); do
        start=$(now_ns)
        "$@" >/dev/null 2>&1
        times+=("$(awk -v a="$start" -v b="$(now_ns)" 'BEGIN { printf "%.9f", (b - a) / 1e9 }')")
    done
    median_of "${times[@]}"
}

echo "== operating-system calls of one query, one tape"
"${bench[@]}" --count-calls QRVSG_SCSISenseRawData | tee "$work/calls-raw.txt"
echo "calls_raw_one_tape $(awk '/^calls / { print $2 }' "$work/calls-raw.txt")" >>"$figures"
echo "calls_raw_one_tape_first $(awk '/^calls_first / { print $2 }' "$work/calls-raw.txt")" >>"$figures"
"${bench[@]}" --count-calls QRVSG_SCSISensePageDataForDevice >"$work/calls-assoc.txt"
echo "calls_assoc_one_tape $(awk '/^calls / { print $2 }' "$work/calls-assoc.txt")" >>"$figures"

echo "== peak memory of loading machine-$largest"
"${bench[@]}" --load-peak "$work/machine-$largest.json" | tee "$work/peak.txt"
echo "load_peak_kib $(awk '/^peak_kib / { print $2 }' "$work/peak.txt")" >>"$figures"
echo "description_bytes $(awk '/^description_bytes/ { print $2 }' "$work/peak.txt")" >>"$figures"

echo "== sg_logs on the same pages (whole process, and per page from 1 and $sg_copies copies)"
pages_1=$("${bench[@]}" --dump-pages "$work/pages-1.hex" 1 | awk '{ print $2 }')
pages_n=$("${bench[@]}" --dump-pages "$work/pages-n.hex" "$sg_copies" | awk '{ print $2 }')
if ! sg_logs --in="$work/pages-1.hex" >/dev/null; then
    echo "sg_logs cannot read the dumped pages" >&2
    exit 1
fi
sg_one=$(seconds_of sg_logs --in="$work/pages-1.hex")
sg_many=$(seconds_of sg_logs --in="$work/pages-n.hex")
echo "sg_logs_process $sg_one" >>"$figures"
awk -v a="$sg_one" -v b="$sg_many" -v p="$pages_1" -v q="$pages_n" \
    'BEGIN { printf "sg_logs_per_page %.12f\n", (b - a) / (q - p) }' >>"$figures"
varnok_raw=$(seconds_of "$bin/varnok" query QRVSG_SCSISenseRawData --machine "$work/machine-1.json" \
    --format json --log none)
echo "varnok_process_raw $varnok_raw" >>"$figures"

size_list=$(IFS=,; echo "${sizes[*]}")
echo "== benchmarks (sizes $size_list)"
"${bench[@]}" --sizes "$size_list" "${bench_flags[@]}" --benchmark_out="$work/bench.json" \
    --benchmark_out_format=json
echo
echo "== results"
if [ "$smoke" -eq 1 ]; then
    "${bench[@]}" --report "$work/bench.json" "$figures" --smoke
else
    "${bench[@]}" --report "$work/bench.json" "$figures"
fi
