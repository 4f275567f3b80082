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
    sg_copies=3
    runs=3
else
    build_dir="$repo/build-bench"
    echo "== build (Release) $(basename "$build_dir")"
    build "$build_dir" -DCMAKE_BUILD_TYPE=Release -DVARNOK_TESTS=OFF -DVARNOK_BENCH=ON >/dev/null
    sizes=(1 64 1024)
    bench_flags=(--benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
    sg_copies=10
    runs=101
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

# processor_seconds RUNS COMMAND...: the median processor time of the command.
processor_seconds() {
    local runs=$1
    shift
    "${bench[@]}" --time-command "$runs" "$@" | awk '/^processor/ { print $2 }'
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

echo "== sg_logs on the same pages (whole process; per page from 1 copy and from as many as it decodes whole)"
# sg_logs --in reads a few KiB of input; take the most copies it decodes to the end.
pages_1=$("${bench[@]}" --dump-pages "$work/pages-1.hex" 1 | awk '{ print $2 }')
lines_1=$(sg_logs --in="$work/pages-1.hex" 2>/dev/null | wc -l)
copies=$sg_copies
while [ "$copies" -gt 1 ]; do
    pages_n=$("${bench[@]}" --dump-pages "$work/pages-n.hex" "$copies" | awk '{ print $2 }')
    [ "$(sg_logs --in="$work/pages-n.hex" 2>/dev/null | wc -l)" -eq $((lines_1 * copies)) ] && break
    copies=$((copies - 1))
done
if [ "$copies" -le 1 ]; then
    echo "sg_logs decodes no more than one copy of the pages" >&2
    exit 1
fi
echo "sg_logs decodes $copies copies ($pages_n pages) whole"
sg_one=$(processor_seconds "$runs" sg_logs --in="$work/pages-1.hex")
sg_many=$(processor_seconds "$runs" sg_logs --in="$work/pages-n.hex")
echo "sg_logs_process $sg_one" >>"$figures"
awk -v a="$sg_one" -v b="$sg_many" -v p="$pages_1" -v q="$pages_n" \
    'BEGIN { printf "sg_logs_per_page %.12f\n", (b - a) / (q - p) }' >>"$figures"
varnok_raw=$(processor_seconds "$runs" "$bin/varnok" query QRVSG_SCSISenseRawData --machine "$work/machine-1.json" \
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
