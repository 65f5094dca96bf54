#!/bin/sh
# Runs an AArch64 Linux program under qemu-aarch64 (user mode), with Debian's
# AArch64 C library as its root so that dynamically linked programs start:
#   qemu-run.sh <program> [arguments...]
# KESTRIVAL_QEMU_CPU chooses the emulated processor, read when the program
# starts, so that one build's tests run on several: "max" (the default: SVE
# and SVE2 at qemu's default vector length), "max,sve=off" (NEON only),
# "max,sve-default-vector-length=64" (SVE at 512 bits; the length in bytes).
set -eu
qemu=$(command -v qemu-aarch64 || command -v qemu-aarch64-static)
exec "${qemu}" -L /usr/aarch64-linux-gnu -cpu "${KESTRIVAL_QEMU_CPU:-max}" "$@"
