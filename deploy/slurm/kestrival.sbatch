#!/bin/bash
# kestrival on many nodes: a job array whose every task has a node to itself
# and writes one report, then a job that runs kestrival-fleet over them all.
#
#   sbatch --array=0-63 deploy/slurm/kestrival.sbatch      # 64 tasks, one node each
#
# Each task writes <RESULTS>/<host>-<array job>-<task>.json (and the .txt and
# .html beside it). The array's first task submits the summary job, which
# waits for the whole array (--dependency=afterany: failed tasks too, so that
# a node that computed wrong results or crashed is still summarised) and
# writes its page, CSV and JSON export into <SUMMARY>.
#
# With as many tasks as the partition has nodes, most tasks land on nodes of
# their own; Slurm has no rule that keeps two tasks of one array apart, so a
# node that finishes early may run a second task. kestrival-fleet treats such
# reports as repeated runs of that host.
#
#SBATCH --job-name=kestrival
#SBATCH --array=0-3
#SBATCH --nodes=1
#SBATCH --ntasks=1
#SBATCH --exclusive
#SBATCH --time=00:30:00
#SBATCH --output=kestrival-%A_%a.out

# Settings. Each can also be given in the environment of sbatch, which passes
# it on: RESULTS=/shared/kestrival/2026-12 sbatch --array=0-63 kestrival.sbatch
# The programs: the statically linked ones run on any Linux node.
KESTRIVAL=${KESTRIVAL:-kestrival}
KESTRIVAL_FLEET=${KESTRIVAL_FLEET:-kestrival-fleet}
# A folder every node can write to (a shared file system), and the summary's.
RESULTS=${RESULTS:-${SLURM_SUBMIT_DIR:-$PWD}/kestrival-results}
SUMMARY=${SUMMARY:-${RESULTS}-summary}
# kestrival's options. Empty: the Full run at 0.5 s per kernel (a few
# minutes); "--repeat 3" gives the fleet a spread per host; "-t 0.01" is a
# quick try of the wiring.
KESTRIVAL_ARGS=${KESTRIVAL_ARGS:-}
# kestrival-fleet's options, for example "--expect-hosts nodes.txt --mad 4".
FLEET_ARGS=${FLEET_ARGS:-}

set -u
job=${SLURM_ARRAY_JOB_ID:-${SLURM_JOB_ID:-0}}
task=${SLURM_ARRAY_TASK_ID:-0}
host=$(hostname -s 2>/dev/null || hostname)

mkdir -p "${RESULTS}" || exit 2

# The summary job, submitted once, by the array's first task. It runs the
# command it is given with --wrap, so none of this file's #SBATCH lines
# (the array, the whole node) apply to it.
if [ "${task}" = "${SLURM_ARRAY_TASK_MIN:-0}" ] && [ -n "${SLURM_ARRAY_JOB_ID:-}" ]; then
    printf -v fleet_command 'mkdir -p %q && %q %s -o %q --export-csv %q --export-json %q %q' \
        "${SUMMARY}" "${KESTRIVAL_FLEET}" "${FLEET_ARGS}" "${SUMMARY}/fleet.html" \
        "${SUMMARY}/fleet.csv" "${SUMMARY}/fleet.json" "${RESULTS}"
    sbatch --parsable --job-name=kestrival-fleet --nodes=1 --ntasks=1 \
        --dependency="afterany:${SLURM_ARRAY_JOB_ID}" \
        --output="${SUMMARY}-%j.out" --wrap="${fleet_command}" ||
        echo "kestrival.sbatch: the summary job could not be submitted" >&2
fi

# shellcheck disable=SC2086 # KESTRIVAL_ARGS holds several options
exec "${KESTRIVAL}" ${KESTRIVAL_ARGS} -o "${RESULTS}/${host}-${job}-${task}"
