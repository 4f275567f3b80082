#!/usr/bin/env bash
# The metrics of `varnok metrics` in the real components: promtool checks the
# exposition of the sample machine and of a machine with every verdict, and
# checks and unit-tests the alert rules of packaging/prometheus; a node
# exporter serves the sample's varnok.prom from its textfile directory; a
# Prometheus server scraping that exporter with those rules answers instant
# queries through its HTTP API with the sample machine's values and fires the
# alerts the sample's drives call for. Both servers listen on 127.0.0.1 on a
# free port, run under a time-out and are stopped by pid.
#
#   scripts/prometheus-test.sh [BUILD_DIR]   (default build-test; varnok built there)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages_unstarted prometheus prometheus-node-exporter curl

varnok="${1:-$repo/build-test}/bin/varnok"
every_verdict="$repo/tests/cli/machines/every-verdict.json"
rules="$repo/packaging/prometheus/varnok-rules.yml"
rules_test="$repo/tests/prometheus/varnok-rules-test.yml"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "prometheus test FAILED: $*" >&2
    for log in "$work"/*.log; do
        [ -f "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

# A port on 127.0.0.1 that nothing answers on.
free_port() {
    local port
    for _ in $(seq 100); do
        port=$((20000 + RANDOM % 40000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    fail "no free port on 127.0.0.1"
}

# wait_for URL WHAT: until the URL answers, at most 20 s.
wait_for() {
    for _ in $(seq 200); do
        curl -sf -o /dev/null "$1" && return 0
        sleep 0.1
    done
    fail "$2 did not answer on $1"
}

echo "== promtool check metrics: the sample machine, a machine with every verdict, one whose query ends at a drive, one without drives"
"$varnok" metrics --log none >"$work/sample.prom" || fail "varnok metrics on the sample machine"
"$varnok" metrics --log none --machine "$every_verdict" >"$work/every-verdict.prom" ||
    fail "varnok metrics on $every_verdict"
# A query ends at one of its drives: the collection names it and reads the others again.
"$varnok" metrics --log none --machine "$repo/tests/cli/machines/one-long-page.json" >"$work/one-long-page.prom" ||
    fail "varnok metrics on one-long-page.json"
grep -q '^varnok_collection_failure_info{class="QRVSG_SCSISenseRawData",device="scsi:Port:2|Target:5|Bus:0|Lun:0"} 1$' \
    "$work/one-long-page.prom" || fail "the exposition of one-long-page.json does not name the drive the query ended at"
# A machine without drives: nothing is read (status bit 32), and no query ends with an exception.
echo '{}' >"$work/no-drive.json"
status=0
"$varnok" metrics --log none --machine "$work/no-drive.json" >"$work/no-drive.prom" 2>"$work/no-drive.log" || status=$?
[ "$status" -eq 32 ] || fail "varnok metrics on a machine without drives gave status $status, expected 32"
grep -q '^varnok_drives_read 0$' "$work/no-drive.prom" || fail "the exposition of a machine without drives has no varnok_drives_read 0"
grep -q '^varnok_collection_success 1$' "$work/no-drive.prom" ||
    fail "the exposition of a machine without drives has no varnok_collection_success 1"
for file in sample every-verdict one-long-page no-drive; do
    promtool check metrics <"$work/$file.prom" >"$work/promtool-$file.log" 2>&1 ||
        fail "promtool rejects the $file exposition: $(cat "$work/promtool-$file.log")"
done

echo "== promtool check rules and test rules: the alert rules"
promtool check rules "$rules" >"$work/promtool-rules.log" 2>&1 ||
    fail "promtool rejects $rules: $(cat "$work/promtool-rules.log")"
promtool test rules "$rules_test" >"$work/promtool-rules-test.log" 2>&1 ||
    fail "the rule unit tests fail: $(cat "$work/promtool-rules-test.log")"
grep -c 'alertname:' "$rules_test" | sed 's/^/   alert cases: /'
# The README's rule excerpt is the file's own text, line for line.
awk '/^```yaml$/ { inside = 1; next } /^```$/ { inside = 0 } inside' "$repo/README.md" >"$work/readme-rules.txt"
[ -s "$work/readme-rules.txt" ] || fail "the README has no rule excerpt"
while IFS= read -r line; do
    grep -qxF -- "$line" "$rules" || fail "README rule line not in $rules: $line"
done <"$work/readme-rules.txt"

echo "== node exporter with the textfile collector"
mkdir "$work/textfile"
"$varnok" metrics --log none --textfile-dir "$work/textfile" || fail "varnok metrics --textfile-dir"
node_port=$(free_port)
timeout 60 prometheus-node-exporter --web.listen-address="127.0.0.1:$node_port" \
    --collector.disable-defaults --collector.textfile --collector.textfile.directory="$work/textfile" \
    >"$work/node-exporter.log" 2>&1 &
pids+=($!)
wait_for "http://127.0.0.1:$node_port/metrics" "the node exporter"
curl -sf "http://127.0.0.1:$node_port/metrics" >"$work/exported.txt" || fail "reading the node exporter's /metrics"
grep -q '^node_textfile_scrape_error 0$' "$work/exported.txt" || fail "the textfile collector reports an error"
for family in varnok_device_info varnok_devices varnok_health_state varnok_collection_success \
    varnok_collection_timestamp_seconds varnok_health_verdict varnok_smart_attribute_value varnok_smart_logged_errors_total \
    varnok_tapealert_flag varnok_tape_cleaning_required varnok_scsi_uncorrected_errors_total \
    varnok_temperature_celsius varnok_collection_duration_seconds; do
    grep -q "^$family[{ ]" "$work/exported.txt" || fail "the node exporter does not serve $family"
done

echo "== Prometheus server scraping the node exporter"
prometheus_port=$(free_port)
cat >"$work/prometheus.yml" <<CONFIG
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $rules
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ['127.0.0.1:$node_port']
CONFIG
timeout 60 prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
    --web.listen-address="127.0.0.1:$prometheus_port" >"$work/prometheus.log" 2>&1 &
pids+=($!)
wait_for "http://127.0.0.1:$prometheus_port/-/ready" "Prometheus"

# expect QUERY VALUE: the instant query has exactly one result, of that value.
expect() {
    local answer values
    for _ in $(seq 100); do
        answer=$(curl -sfG --data-urlencode "query=$1" "http://127.0.0.1:$prometheus_port/api/v1/query") ||
            fail "the HTTP API did not answer $1"
        values=$(grep -o '"value":\[[0-9.]*,"[^"]*"\]' <<<"$answer" | sed 's/.*,"\(.*\)"\]/\1/' || true)
        [ -n "$values" ] && break
        sleep 0.2
    done
    [ "$values" = "$2" ] || fail "$1 gave '${values//$'\n'/ }', expected $2; answer: $answer"
    echo "   $1 = $2"
}
expect 'varnok_smart_attribute_value{device="ata:QRV-9Z8Y7X6W",attribute_id="5"}' 28
expect 'varnok_smart_attribute_value{device="ata:QRV-4A1B2C3D",attribute_name="Temperature"}' 109
expect 'varnok_health_verdict{device="ata:QRV-9Z8Y7X6W"}' 3
expect 'varnok_health_verdict{device="scsi:Port:2|Target:5|Bus:0|Lun:0"}' 2
expect 'varnok_health_verdict{device="scsi:Port:3|Target:0|Bus:0|Lun:0"}' 0
expect 'varnok_health_verdict{device="ata:QRV-SSD-00042"}' 0
expect 'count(varnok_health_verdict)' 6
expect 'varnok_devices{kind="ata"}' 3
expect 'varnok_health_state{device="ata:QRV-9Z8Y7X6W",state="FAILING"}' 1
expect 'varnok_collection_success' 1
# The staleness rule's selector finds the exporter's mtime of our file.
expect 'count(node_textfile_mtime_seconds{file=~"(.*/)?varnok[.]prom"})' 1

# expect_alert NAME DEVICE: the rule NAME fires for DEVICE (the server's own
# ALERTS series), with the model the info series joins in.
expect_alert() {
    local answer
    for _ in $(seq 100); do
        answer=$(curl -sfG --data-urlencode "query=ALERTS{alertname=\"$1\",alertstate=\"firing\",device=\"$2\"}" \
            "http://127.0.0.1:$prometheus_port/api/v1/query") || fail "the HTTP API did not answer for $1"
        grep -q '"model":"[^"]' <<<"$answer" && break
        answer=""
        sleep 0.2
    done
    [ -n "$answer" ] || fail "alert $1 does not fire for $2"
    echo "   alert $1 fires for $2"
}
expect_alert VarnokDriveFailing 'ata:QRV-9Z8Y7X6W'
expect_alert VarnokTapeCleaningRequired 'scsi:Port:2|Target:5|Bus:0|Lun:0'
# The FAILING alert fires for no other drive of the sample.
expect 'count(ALERTS{alertname="VarnokDriveFailing",alertstate="firing"})' 1
# The sample's drives are read: the alert on a run that read none stays silent.
expect 'varnok_drives_read' 6
expect 'count(ALERTS{alertname="VarnokNoDriveRead"}) or vector(0)' 0
echo "== prometheus test passed"
