#!/usr/bin/env bash
# Builds the container image of deploy/Containerfile from the statically
# linked programs and runs kestrival in it without a network: --version, and
# a short run in a pod's environment whose report must name Kubernetes, then
# kestrival-fleet over that report (where it is built). Both run as the
# restricted pods of the manifests do: as the image's own user (not root),
# on a read-only root file system, without capabilities or a way to gain
# privileges, writing only into the folders mounted for them.
# Podman keeps everything (storage, run state, events) under the work folder,
# and nothing touches the network or the machine's firewall.
#   container.sh <folder with bin/> <work folder> <deploy folder> [arm64]
# Exit 77 (skipped) with a reason when podman or runc is missing, or when
# podman cannot run a container here at all.
# With arm64: the image is built for arm64 from AArch64 programs. Running it
# here would need qemu registered with the kernel for AArch64 programs
# (binfmt_misc, as qemu-user-static's package does on a machine that has it);
# so the image's architecture is checked and the programs taken out of the
# image are run under qemu-aarch64 instead.
set -u
context=$(realpath -m -- "$1") work=$(realpath -m -- "$2") deploy=$(realpath -m -- "$3")
arch=${4:-}

skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
command -v podman >/dev/null || skip "podman is not installed (Debian package podman)"
command -v runc >/dev/null || skip "runc is not installed (Debian package runc)"
[ "$(id -u)" = 0 ] || skip "podman's storage of its own here needs root"

rm -rf "${work}"
mkdir -p "${work}/tmp" "${work}/results" || fail "cannot make ${work}"
export TMPDIR="${work}/tmp"
# Podman's run state (locks, sockets) needs a short path, 50 characters at
# most: a folder of its own in /tmp, removed at the end. The storage stays
# under the work folder.
runroot=$(mktemp -d /tmp/kestrival-podman.XXXXXX) || fail "cannot make a folder in /tmp"
# The machine's own podman settings are not read: the test sets them all.
cat >"${work}/storage.conf" <<CONF
[storage]
driver = "vfs"
graphroot = "${work}/storage"
runroot = "${runroot}"
CONF
: >"${work}/containers.conf"
: >"${work}/registries.conf"
export CONTAINERS_CONF="${work}/containers.conf" CONTAINERS_STORAGE_CONF="${work}/storage.conf"
export CONTAINERS_REGISTRIES_CONF="${work}/registries.conf"
podman=(podman --root "${work}/storage" --runroot "${runroot}" --storage-driver vfs
    --runtime runc --cgroup-manager cgroupfs --events-backend file --tmpdir "${work}/tmp")
run=("${podman[@]}" run --rm --network=none --ulimit nofile=1024:1024 --ulimit nproc=4096:4096
    --read-only --cap-drop=ALL --security-opt=no-new-privileges)
image=localhost/kestrival-test:latest

# Storage under the work folder holds files of the image owned by root; it
# goes with the folder, and no podman process outlives its command.
cleanup() {
    "${podman[@]}" rmi --force "${image}" >/dev/null 2>&1
    rm -rf "${work}/storage" "${runroot}"
}
trap cleanup EXIT

[ -x "${context}/bin/kestrival" ] || fail "no program at ${context}/bin/kestrival"
"${podman[@]}" build --network=none ${arch:+--arch "${arch}"} --file "${deploy}/Containerfile" \
    --tag "${image}" "${context}" >"${work}/build.log" 2>&1 ||
    fail "podman build failed: $(tail -n 5 "${work}/build.log")"

if [ -n "${arch}" ]; then
    built=$("${podman[@]}" image inspect --format '{{.Os}}/{{.Architecture}}' "${image}")
    [ "${built}" = "linux/${arch}" ] || fail "the image is for ${built}, expected linux/${arch}"
    qemu=$(command -v qemu-aarch64 || command -v qemu-aarch64-static) ||
        skip "qemu-aarch64 is not installed (Debian package qemu-user)"
    container=$("${podman[@]}" create "${image}") || fail "podman create failed"
    mkdir -p "${work}/rootfs"
    "${podman[@]}" export "${container}" | tar -C "${work}/rootfs" -xf - ||
        fail "cannot export the image's file system"
    "${podman[@]}" rm "${container}" >/dev/null
    version=$("${qemu}" "${work}/rootfs/usr/local/bin/kestrival" --version) ||
        fail "the image's kestrival --version failed under qemu-aarch64"
    [[ "${version}" =~ ^kestrival\ [0-9]+\.[0-9]+\.[0-9]+ ]] || fail "unexpected --version output: ${version}"
    for p in kestrival-compare kestrival-fleet; do
        "${qemu}" "${work}/rootfs/usr/local/bin/${p}" --help >/dev/null ||
            fail "the image's ${p} --help failed under qemu-aarch64"
    done
    user=$("${podman[@]}" image inspect --format '{{.Config.User}}' "${image}")
    [ "${user}" = 65532:65532 ] || fail "the image's user is \"${user}\", expected 65532:65532 (not root)"
    echo "image built for linux/${arch}; its programs ran under qemu-aarch64 (not in a container: that needs binfmt_misc)"
    exit 0
fi

version=$("${run[@]}" "${image}" --version 2>"${work}/version.err")
status=$?
if [ ${status} -ne 0 ] && grep -q -e "cgroup" -e "OCI runtime" "${work}/version.err"; then
    skip "podman cannot start a container on this machine: $(head -n 1 "${work}/version.err")"
fi
[ ${status} -eq 0 ] || fail "kestrival --version in the image: status ${status}: $(cat "${work}/version.err")"
[[ "${version}" =~ ^kestrival\ [0-9]+\.[0-9]+\.[0-9]+ ]] || fail "unexpected --version output: ${version}"
user=$("${podman[@]}" image inspect --format '{{.Config.User}}' "${image}")
[ "${user}" = 65532:65532 ] || fail "the image's user is \"${user}\", expected 65532:65532 (not root)"

# The folders the pods write to belong to the image's user, as a pod's
# fsGroup makes them; the one the fleet reads is mounted read-only.
{ mkdir -p "${work}/summary" && chown 65532:65532 "${work}/results" "${work}/summary"; } ||
    fail "cannot give the report folders to the image's user"

# As kestrival-job.yaml runs it: the report into a mounted folder, the name
# from variables Kubernetes sets.
"${run[@]}" --volume "${work}/results:/results" \
    --env KUBERNETES_SERVICE_HOST=10.0.0.1 --env JOB_COMPLETION_INDEX=2 --env JOB_NAME=kestrival \
    --env NODE_NAME=node-a --hostname kestrival-2-abcde \
    "${image}" -t 0.01 -j 1 -o /results/node-a-kestrival-2 >"${work}/run.out" 2>"${work}/run.err" ||
    fail "kestrival -t 0.01 in the image: status $?: $(cat "${work}/run.err")"
report="${work}/results/node-a-kestrival-2.json"
[ -f "${report}" ] || fail "no report ${report}"
python3 - "${report}" <<'PY' || fail "the report in the image is not as expected"
import json, sys
r = json.load(open(sys.argv[1]))
expected = {"system": "kubernetes", "job": "kestrival", "index": 2, "node": "node-a",
            "pod": "kestrival-2-abcde"}
problems = []
if r["scheduler"] != expected:
    problems.append(f"scheduler {r['scheduler']}")
if r["host"] != "kestrival-2-abcde":
    problems.append(f"host {r['host']}")
if not r["validation"]["passed"]:
    problems.append("validation failed")
for p in problems:
    print(p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
owner=$(stat -c %u "${report}")
[ "${owner}" = 65532 ] || fail "the report belongs to user ${owner}, expected the image's 65532"

# kestrival-fleet as kestrival-fleet-job.yaml runs it, where the image has it.
if [ -x "${context}/bin/kestrival-fleet" ]; then
    "${run[@]}" --volume "${work}/results:/results:ro" --volume "${work}/summary:/summary" \
        --entrypoint /usr/local/bin/kestrival-fleet "${image}" \
        -o /summary/fleet.html --export-csv /summary/fleet.csv --export-json /summary/fleet.json \
        /results >"${work}/fleet.out" 2>"${work}/fleet.err"
    status=$?
    # One report of a single run: a group of one, with nothing to flag.
    [ ${status} = 0 ] || fail "kestrival-fleet in the image: status ${status}: $(cat "${work}/fleet.err")"
    for f in fleet.html fleet.csv fleet.json; do
        [ -s "${work}/summary/${f}" ] || fail "kestrival-fleet in the image wrote no ${f}: $(cat "${work}/fleet.err")"
    done
    echo "image built; kestrival --version, a -t 0.01 run and kestrival-fleet passed in it, as user 65532 on a read-only root"
else
    echo "image built; kestrival --version and a -t 0.01 run passed in it, as user 65532 on a read-only root (kestrival-fleet not built)"
fi
