#!/bin/bash
# The processor screen on many nodes in a maintenance window: one job of
# whole nodes, the screen (kestrival --screen) on each of them at once, and a
# job that runs kestrival-fleet over the screens' reports when they have all
# ended.
#
#   sbatch --nodes=64 --reservation=maintenance deploy/slurm/kestrival-screen.sbatch
#   sbatch --nodelist=node[01-64] deploy/slurm/kestrival-screen.sbatch
#
# Unlike kestrival.sbatch's array, whose tasks Slurm may place two on one
# node, one job of N nodes with one task a node screens each node exactly
# once: a node left out would be a node not known to compute right.
#
# Each node writes <RESULTS>/<host>-screen-<job>.json. The job submits the
# summary job at its start, which waits for it (--dependency=afterany: a
# node whose screen failed makes the job fail, and is the one to summarise)
# and writes its page, CSV and JSON export into <SUMMARY>; a failing
# processor is under "wrong results" there, with the command line that
# reproduces it, and the summary job's exit status is 3.
#
# --signal sends SIGTERM to the screens a minute before the time limit:
# each then writes the report of what it screened, which the fleet lists as
# INCOMPLETE, rather than being killed without one. Keep --time above the
# screen's duration (SCREEN_ARGS) plus that minute.
#
#SBATCH --job-name=kestrival-screen
#SBATCH --nodes=1
#SBATCH --ntasks-per-node=1
#SBATCH --exclusive
#SBATCH --time=00:30:00
#SBATCH --signal=TERM@60
#SBATCH --output=kestrival-screen-%j.out

# Settings. Each can also be given in the environment of sbatch, which passes
# it on: RESULTS=/shared/kestrival/screen-2027-01 sbatch --nodes=64 kestrival-screen.sbatch
# The programs: the statically linked ones run on any Linux node.
KESTRIVAL=${KESTRIVAL:-kestrival}
KESTRIVAL_FLEET=${KESTRIVAL_FLEET:-kestrival-fleet}
# A folder every node can write to (a shared file system), and the summary's.
RESULTS=${RESULTS:-${SLURM_SUBMIT_DIR:-$PWD}/kestrival-screens}
SUMMARY=${SUMMARY:-${RESULTS}-summary}
# The screen's options. Empty: its default duration on every processor and
# level; for example "--duration 20m" for a longer window, "--seed 7" for
# other data than the last window's.
SCREEN_ARGS=${SCREEN_ARGS:-}
# kestrival-fleet's options, for example "--expect-hosts nodes.txt", which
# names a node whose screen wrote no report as MISSING.
FLEET_ARGS=${FLEET_ARGS:-}

set -u
job=${SLURM_JOB_ID:-0}

mkdir -p "${RESULTS}" || exit 2

# The summary job. It runs the command it is given with --wrap, so none of
# this file's #SBATCH lines (the whole nodes) apply to it.
if [ -n "${SLURM_JOB_ID:-}" ]; then
    printf -v fleet_command 'mkdir -p %q && %q %s -o %q --export-csv %q --export-json %q %q' \
        "${SUMMARY}" "${KESTRIVAL_FLEET}" "${FLEET_ARGS}" "${SUMMARY}/fleet.html" \
        "${SUMMARY}/fleet.csv" "${SUMMARY}/fleet.json" "${RESULTS}"
    sbatch --parsable --job-name=kestrival-screen-fleet --nodes=1 --ntasks=1 \
        --dependency="afterany:${SLURM_JOB_ID}" \
        --output="${SUMMARY}-%j.out" --wrap="${fleet_command}" ||
        echo "kestrival-screen.sbatch: the summary job could not be submitted" >&2
fi

# One screen a node, each on every processor of its node; a node whose
# screen fails (status 1) or cannot decide (2) leaves the others running.
# The report is named after the node the task runs on.
# shellcheck disable=SC2016 # expanded by the task's shell, on its node
exec srun --ntasks-per-node=1 --kill-on-bad-exit=0 /bin/sh -c \
    'exec "$0" --screen $3 -o "$1/$(hostname -s 2>/dev/null || hostname)-screen-$2"' \
    "${KESTRIVAL}" "${RESULTS}" "${job}" "${SCREEN_ARGS}"
