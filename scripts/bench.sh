#!/usr/bin/env bash
# The benchmarks: builds a Release tree, generates machines, times what is
# compared side by side in rounds (each round times every side once, so that
# a change of the machine's load moves both), runs the collector's
# micro-benchmarks with libatasmart beside them, and prints one table:
# figure, ours, peer, ratio, bounds, target, verdict.
#
#   scripts/bench.sh                      the whole run (a few minutes)
#   scripts/bench.sh --smoke BUILD_DIR    seconds: tiny machines, the benchmarks
#                                         of an existing build, no target judged
#   scripts/bench.sh --processes          the Release build and only the whole
#                                         processes side by side (about a minute)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"

smoke=0
processes_only=0
if [ "${1:-}" = "--processes" ]; then
    processes_only=1
    shift
fi
if [ "${1:-}" = "--smoke" ]; then
    smoke=1
    build_dir=$(realpath -m "${2:?--smoke needs the build directory}")
    growth_sizes=(2 4)     # tapes and disks of the growth machines
    path_tapes=(1 3)       # tapes of the page-path machines
    drive_sizes=(4 8)      # drives (half tapes, half disks) of the health and metrics machines
    memory_disks=8         # disks of the query memory machine
    live_units=8,16        # units of the generated sysfs trees
    bench_flags=(--benchmark_min_time=0.001 --benchmark_repetitions=1)
    sg_copies=3
    process_rounds=3       # rounds of the whole-process timings
    growth_rounds=2
    path_rounds=2
    drive_rounds=2
    live_rounds=1
else
    build_dir="$repo/build-bench"
    echo "== build (Release) $(basename "$build_dir")"
    build "$build_dir" -DCMAKE_BUILD_TYPE=Release -DVARNOK_TESTS=OFF -DVARNOK_BENCH=ON >/dev/null
    growth_sizes=(64 1024)
    path_tapes=(1 256)
    # The generated machines hold at most 4,064 units (254 ports of 16).
    drive_sizes=(1016 4064)
    memory_disks=4064
    live_units=1000,10000
    bench_flags=(--benchmark_min_time=0.1 --benchmark_repetitions=11)
    sg_copies=10
    process_rounds=151
    growth_rounds=21
    path_rounds=15
    drive_rounds=11
    live_rounds=5
fi
bin="$build_dir/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/varnok-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
bench=("$bin/varnok_bench" --machines "$work")
figures="$work/figures.txt"   # single figures: "name value"
samples="$work/samples.txt"   # side-by-side timings: "name seconds..." (bench/samples.h)
: >"$figures"
: >"$samples"

echo "== machines: ${growth_sizes[*]} tapes and disks; ${path_tapes[*]} tapes of real pages;" \
    "${drive_sizes[*]} drives; $memory_disks disks; an empty one"
for n in "${path_tapes[@]}"; do
    "$bin/varnok_generate_machine" --tapes "$n" --disks 0 --pages real --out "$work/pages-$n.json"
done
if [ "$processes_only" -eq 0 ]; then
    for n in 1 "${growth_sizes[@]}"; do
        "$bin/varnok_generate_machine" --tapes "$n" --disks "$n" --out "$work/machine-$n.json"
    done
    for n in "${drive_sizes[@]}"; do
        "$bin/varnok_generate_machine" --tapes $((n / 2)) --disks $((n / 2)) --out "$work/drives-$n.json"
    done
    "$bin/varnok_generate_machine" --tapes 0 --disks "$memory_disks" --out "$work/disks-$memory_disks.json"
"$bin/varnok_generate_machine" --tapes "$memory_disks" --disks 0 --out "$work/tapes-$memory_disks.json"
fi
echo '{}' >"$work/empty.json"
largest=${growth_sizes[-1]}

if [ "$processes_only" -eq 0 ]; then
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

    echo "== peak memory of varnok metrics on machine-$largest (vs the exposition it writes)"
    /usr/bin/time -f '%M' -o "$work/metrics-peak.txt" \
        "$bin/varnok" metrics --log none --machine "$work/machine-$largest.json" >"$work/metrics.prom"
    echo "metrics_peak_kib $(tail -n 1 "$work/metrics-peak.txt")" | tee -a "$figures"
    echo "metrics_bytes $(wc -c <"$work/metrics.prom")" | tee -a "$figures"

    # The SMART classes on the disks, the page association on as many tapes:
    # a data class, and the associations, which hold the instances they pair.
    echo "== peak memory of varnok query on $memory_disks disks or tapes (vs the output it writes), each format"
    for class in QRVSG_IDESMARTAttrib QRVSG_IDESMARTElementStatisticalData QRVSG_IDESMARTUseOfMessageLog \
        QRVSG_SCSISensePageDataForDevice; do
        machine="$work/disks-$memory_disks.json"
        [ "$class" != QRVSG_SCSISensePageDataForDevice ] || machine="$work/tapes-$memory_disks.json"
        for format in json table mof; do
            /usr/bin/time -f '%M' -o "$work/query-peak.txt" "$bin/varnok" query "$class" --log none \
                --machine "$machine" --format "$format" >"$work/query.out"
            echo "query_peak_kib:$class:$format $(tail -n 1 "$work/query-peak.txt")" | tee -a "$figures"
            echo "query_bytes:$class:$format $(wc -c <"$work/query.out")" | tee -a "$figures"
        done
    done
    rm -f "$work/query.out"
fi

echo "== the real pages of one tape for sg_logs (1 copy, and as many as it decodes whole)"
one="$work/pages-${path_tapes[0]}.json"
many="$work/pages-${path_tapes[-1]}.json"
pages_1=$("${bench[@]}" --dump-pages "$one" "$work/pages-1.hex" 1 | awk '{ print $2 }')
lines_1=$(sg_logs --pdt=1 --in="$work/pages-1.hex" 2>/dev/null | wc -l)
copies=$sg_copies
while [ "$copies" -gt 1 ]; do
    pages_n=$("${bench[@]}" --dump-pages "$one" "$work/pages-n.hex" "$copies" | awk '{ print $2 }')
    [ "$(sg_logs --pdt=1 --in="$work/pages-n.hex" 2>/dev/null | wc -l)" -eq $((lines_1 * copies)) ] && break
    copies=$((copies - 1))
done
if [ "$copies" -le 1 ]; then
    echo "sg_logs decodes no more than one copy of the pages" >&2
    exit 1
fi
echo "sg_logs decodes $copies copies ($pages_n pages) whole"
echo "pages_per_tape $pages_1" >>"$figures"
echo "sg_logs_pages_one $pages_1" >>"$figures"
echo "sg_logs_pages_many $pages_n" >>"$figures"

echo "== whole processes side by side ($process_rounds rounds)"
"${bench[@]}" --time-commands "$process_rounds" \
    sg_logs_one sg_logs --pdt=1 --in="$work/pages-1.hex" -- \
    sg_logs_many sg_logs --pdt=1 --in="$work/pages-n.hex" -- \
    varnok_raw "$bin/varnok" query QRVSG_SCSISenseRawData --machine "$one" --format json --log none -- \
    varnok_raw_many "$bin/varnok" query QRVSG_SCSISenseRawData --machine "$many" --format json --log none -- \
    varnok_decoded "$bin/varnok" query QRVSG_LTO4SensePageData --machine "$one" --format json --log none -- \
    varnok_decoded_many "$bin/varnok" query QRVSG_LTO4SensePageData --machine "$many" --format json --log none -- \
    hello "$bin/varnok_hello" -- \
    varnok_classes "$bin/varnok" classes --machine "$work/empty.json" >>"$samples"
echo "path_tapes_few ${path_tapes[0]}" >>"$figures"
echo "path_tapes_many ${path_tapes[-1]}" >>"$figures"

if [ "$processes_only" -eq 1 ]; then
    echo '{"benchmarks": []}' >"$work/bench.json"
else
    echo "== health and metrics on ${drive_sizes[*]} drives side by side ($drive_rounds rounds)"
    drive_commands=()
    for n in "${drive_sizes[@]}"; do
        # health's exit status tells the verdicts: each run must end with the first one's.
        status=0
        "$bin/varnok" health --machine "$work/drives-$n.json" >/dev/null 2>&1 || status=$?
        [ "$status" -lt 64 ] || { echo "varnok health on drives-$n failed ($status)" >&2; exit 1; }
        drive_commands+=("health-$n@$status" "$bin/varnok" health --machine "$work/drives-$n.json" --)
        drive_commands+=("metrics-$n" "$bin/varnok" metrics --log none --machine "$work/drives-$n.json" --)
    done
    "${bench[@]}" --time-commands "$drive_rounds" "${drive_commands[@]}" >>"$samples"

    echo "== varnok metrics --live on generated sysfs trees of $live_units units ($live_rounds rounds)"
    "${bench[@]}" --time-live "$live_rounds" "$bin/varnok" "$live_units" >>"$samples"

    echo "== queries on the growth machines side by side ($growth_rounds rounds)"
    classes=$("$bin/varnok" classes | awk '$1 == "*" { printf "%s%s", sep, $2; sep = "," }')
    growth_files=()
    for n in "${growth_sizes[@]}"; do growth_files+=("$work/machine-$n.json"); done
    "${bench[@]}" --time-queries "$growth_rounds" "$classes" "${growth_files[@]}" >>"$samples"

    echo "== queries on the real-page machines side by side ($path_rounds rounds)"
    path_files=()
    for n in "${path_tapes[@]}"; do path_files+=("$work/pages-$n.json"); done
    "${bench[@]}" --time-queries "$path_rounds" QRVSG_SCSISenseRawData,QRVSG_LTO4SensePageData "${path_files[@]}" \
        >>"$samples"

    echo "== micro-benchmarks"
    "${bench[@]}" --sizes "$largest" "${bench_flags[@]}" --benchmark_out="$work/bench.json" \
        --benchmark_out_format=json
fi
echo
echo "== results"
if [ "$smoke" -eq 1 ]; then
    "${bench[@]}" --report "$work/bench.json" "$figures" "$samples" --smoke
else
    "${bench[@]}" --report "$work/bench.json" "$figures" "$samples"
fi
