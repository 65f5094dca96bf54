#!/usr/bin/env bash
# kestrival's metrics through a real node_exporter and Prometheus, both
# started here from this test's own folder on free loopback ports, never a
# system service:
# - kestrival --health -t 0.01 --metrics <textfile folder>/kestrival.prom
#   writes a file promtool accepts without a word;
# - node_exporter (its textfile collector alone) serves that folder, and
#   Prometheus, scraping it every second, answers /api/v1/query with the
#   health check's status and Single core score as its JSON report (-o)
#   holds them, and with the file's node_textfile_mtime_seconds;
# - with deploy/prometheus/kestrival-rules.yml evaluated every second, a
#   metrics file reporting wrong results makes KestrivalWrongResults fire
#   (/api/v1/alerts).
# Both daemons are stopped by their process ids, whatever happens.
#   prometheus_live.sh <kestrival> <deploy folder> <work folder> <metrics file with wrong results>
set -u
kestrival=$(realpath -m -- "$1") deploy=$(realpath -m -- "$2") work=$(realpath -m -- "$3")
wrong=$(realpath -m -- "$4")
for tool in prometheus:prometheus promtool:prometheus prometheus-node-exporter:prometheus-node-exporter \
    python3:python3; do
    if ! command -v "${tool%%:*}" >/dev/null; then
        echo "SKIPPED: ${tool%%:*} is not installed (Debian package ${tool#*:})"
        exit 77
    fi
done

pids=()
stop_daemons() {
    local pid
    for pid in "${pids[@]}"; do
        kill "${pid}" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        wait "${pid}" 2>/dev/null
    done
}
trap stop_daemons EXIT

rm -rf "${work}"
mkdir -p "${work}/textfile" "${work}/tsdb" || exit 1
cd "${work}" || exit 1

fail() {
    echo "FAILED: $*"
    for log in node_exporter.log prometheus.log; do
        [ -f "${work}/${log}" ] && { echo "--- ${log} (end)"; tail -n 15 "${work}/${log}"; }
    done
    exit 1
}

# A port nothing listens on now. Another test may take it before the daemon
# binds it: start_daemon then sees its daemon end and tries another.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# get <url>: the body, or nothing and status 1.
get() {
    python3 - "$1" <<'EOS'
import sys, urllib.request
try:
    with urllib.request.urlopen(sys.argv[1], timeout=5) as answer:
        sys.stdout.write(answer.read().decode())
except Exception:
    sys.exit(1)
EOS
}

# start_daemon <name> <url path that answers once it is up> <command with PORT for the port>...:
# sets port and appends the daemon's process id to pids.
start_daemon() {
    local name=$1 ready=$2 attempt pid
    shift 2
    for attempt in 1 2 3 4 5; do
        port=$(free_port) || fail "no free port for ${name}"
        local -a command=("${@//PORT/${port}}")
        "${command[@]}" >"${work}/${name}.log" 2>&1 &
        pid=$!
        pids+=("${pid}")
        local waited
        for waited in $(seq 1 100); do
            kill -0 "${pid}" 2>/dev/null || break
            # Only our daemon can answer: it holds the port while it runs.
            get "http://127.0.0.1:${port}${ready}" >/dev/null && return 0
            sleep 0.2
        done
        kill "${pid}" 2>/dev/null
        wait "${pid}" 2>/dev/null
        # Reaped: its number may go to another process, which the trap must spare.
        unset 'pids[-1]'
    done
    fail "${name} did not start (last port ${port})"
}

# query <PromQL>: the first result's value, or nothing.
query() {
    get "http://127.0.0.1:${prometheus_port}/api/v1/query?query=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1")" |
        python3 -c 'import json, sys
r = json.load(sys.stdin)["data"]["result"]
print(r[0]["value"][1] if r else "")' 2>/dev/null
}

# wait_for <what> <command>...: until the command prints something, 60 s at most.
wait_for() {
    local what=$1 i out
    shift
    for i in $(seq 1 120); do
        out=$("$@")
        [ -n "${out}" ] && { printf '%s\n' "${out}"; return 0; }
        sleep 0.5
    done
    fail "${what}: nothing after 60 s"
}

# The check, its metrics and its JSON report.
"${kestrival}" --health -t 0.01 --metrics "${work}/textfile/kestrival.prom" -o "${work}/health" \
    >"${work}/health.out" 2>"${work}/health.err"
status=$?
[ -f "${work}/textfile/kestrival.prom" ] || fail "kestrival --health (status ${status}) wrote no metrics: $(cat "${work}/health.err")"
lint=$(promtool check metrics <"${work}/textfile/kestrival.prom" 2>&1) ||
    fail "promtool check metrics: ${lint}"
[ -z "${lint}" ] || fail "promtool check metrics warns: ${lint}"
read -r json_status json_single < <(python3 - "${work}/health.json" <<'EOS'
import json, sys
report = json.load(open(sys.argv[1]))
optimized = next(b for b in report["builds"] if b["build"] == "Optimized")
single = next(c for c in optimized["configurations"] if c["configuration"] == "Single core")
print(report["health"]["verdict"]["exit_status"], repr(single["score"]))
EOS
)
[ "${json_status}" = "${status}" ] || fail "the JSON report's status ${json_status} is not the check's ${status}"
file_mtime=$(stat -c %Y "${work}/textfile/kestrival.prom")

start_daemon node_exporter /metrics prometheus-node-exporter --web.listen-address=127.0.0.1:PORT \
    --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="${work}/textfile"
exporter_port=${port}

cp "${deploy}/prometheus/kestrival-rules.yml" "${work}/rules.yml"
cat >"${work}/prometheus.yml" <<EOS
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - ${work}/rules.yml
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ["127.0.0.1:${exporter_port}"]
EOS
start_daemon prometheus /-/ready prometheus --config.file="${work}/prometheus.yml" \
    --storage.tsdb.path="${work}/tsdb" --web.listen-address=127.0.0.1:PORT
prometheus_port=${port}

scraped_status=$(wait_for "kestrival_health_status in Prometheus" query kestrival_health_status)
[ "${scraped_status}" = "${status}" ] ||
    fail "kestrival_health_status is ${scraped_status}, the check answered ${status}"
scraped_single=$(query 'kestrival_score_mflops{kind="health",build="optimized",configuration="single_core"}')
python3 -c 'import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); sys.exit(abs(a - b) > 1e-9 * abs(b))' \
    "${scraped_single:-nan}" "${json_single}" ||
    fail "kestrival_score_mflops single_core is \"${scraped_single}\", the JSON report's ${json_single}"
scraped_mtime=$(query 'node_textfile_mtime_seconds{file=~"(.*/)?kestrival\\.prom"}')
python3 -c 'import sys; sys.exit(int(float(sys.argv[1])) != int(sys.argv[2]))' "${scraped_mtime:-nan}" "${file_mtime}" ||
    fail "node_textfile_mtime_seconds is \"${scraped_mtime}\", the file's modification time ${file_mtime}"
[ "$(query 'node_textfile_scrape_error')" = 0 ] || fail "node_exporter could not read the textfile folder"
[ -z "$(query 'ALERTS{alertname="KestrivalWrongResults"}')" ] || [ "${status}" = 1 ] ||
    fail "KestrivalWrongResults is pending or firing on a node without wrong results"

# A check that found wrong results, put in place as the check would (a
# hidden temporary renamed over the file).
cp "${wrong}" "${work}/textfile/.kestrival.prom.new" &&
    mv -f "${work}/textfile/.kestrival.prom.new" "${work}/textfile/kestrival.prom" || exit 1
firing() {
    get "http://127.0.0.1:${prometheus_port}/api/v1/alerts" | python3 -c 'import json, sys
for a in json.load(sys.stdin)["data"]["alerts"]:
    if a["labels"]["alertname"] == "KestrivalWrongResults" and a["state"] == "firing":
        print(a["labels"].get("processor"), a["labels"].get("level"), a["annotations"]["summary"])' 2>/dev/null
}
alert=$(wait_for "KestrivalWrongResults firing" firing)
echo "Prometheus scraped status ${scraped_status} and Single core ${scraped_single} MFLOPS as the check reported them; alert firing: ${alert}"
