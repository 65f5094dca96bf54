#!/usr/bin/env bash
# Builds every package twice, side by side, from two clean build folders at
# different paths, with the same SOURCE_DATE_EPOCH, and checks that the .tar.gz, .deb and .zip
# are the same bytes. The second build bypasses the compiler cache, so that
# its objects are compiled afresh rather than copied from the first build.
#
#   tools/release/check-reproducible.sh                 two clean Release builds of each package
#   tools/release/check-reproducible.sh --compare-only  compare the packages of the last run again
#
# Prints each package's SHA-256 and, for a package that differs, which
# members differ. Exits 1 when any package differs or is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
first=build/reproducible/first
second=build/reproducible/second-build-at-another-path
compare_only=0
case "${1:-}" in
    "") ;;
    --compare-only) compare_only=1 ;;
    *) echo "check-reproducible.sh: unknown argument \"$1\": expected --compare-only or nothing" >&2; exit 2 ;;
esac

build_twice() {
    rm -rf build/reproducible
    # The two builds run side by side, each logging to its own file.
    mkdir -p "$first" "$second"
    tools/release/package.sh --clean --build-root "$first/build" --out "$first/packages" \
        >"$first/build.log" 2>&1 &
    local first_pid=$!
    CCACHE_DISABLE=1 tools/release/package.sh --clean --build-root "$second/build" \
        --out "$second/packages" >"$second/build.log" 2>&1 &
    local second_pid=$! failed=0
    wait $first_pid || { echo "the first build failed: see $first/build.log"; failed=1; }
    wait $second_pid || { echo "the second build failed: see $second/build.log"; failed=1; }
    [ $failed -eq 0 ] || exit 1
}
[ $compare_only -eq 1 ] || build_twice

# Where two packages differ: the members of the .deb (an ar archive of two
# tar archives), the entries of the tarball and the zip.
explain() {
    local a=$1 b=$2 tmp
    tmp=$(mktemp -d)
    case "$a" in
        *.deb)
            mkdir "$tmp/a" "$tmp/b"
            (cd "$tmp/a" && ar x "$OLDPWD/$a") && (cd "$tmp/b" && ar x "$OLDPWD/$b")
            for m in $(ls "$tmp/a"); do
                cmp -s "$tmp/a/$m" "$tmp/b/$m" || echo "    member $m differs"
            done
            diff <(dpkg-deb -c "$a") <(dpkg-deb -c "$b") | sed 's/^/    /' || true
            ;;
        *.tar.gz)
            diff <(tar -tvzf "$a" --full-time) <(tar -tvzf "$b" --full-time) | sed 's/^/    /' || true
            ;;
        *.zip)
            diff <(unzip -Z -l "$a") <(unzip -Z -l "$b") | sed 's/^/    /' || true
            ;;
    esac
    rm -rf "$tmp"
}

status=0
for kind in tar.gz deb zip; do
    found=0
    for a in "$first"/packages/kestrival*."$kind"; do
        [ -e "$a" ] || continue
        found=1
        name=$(basename "$a")
        b="$second/packages/$name"
        if [ ! -e "$b" ]; then
            echo "MISSING: $name was not built the second time"
            status=1
        elif cmp -s "$a" "$b"; then
            echo "identical: $name  $(sha256sum <"$a" | cut -d' ' -f1)"
        else
            echo "DIFFERENT: $name"
            explain "$a" "$b"
            status=1
        fi
    done
    if [ $found -eq 0 ]; then
        echo "MISSING: no .$kind package was built"
        status=1
    fi
done
if cmp -s "$first/packages/SHA256SUMS" "$second/packages/SHA256SUMS"; then
    echo "identical: SHA256SUMS"
fi
[ $status -eq 0 ] && echo "Reproducible: both builds gave the same bytes (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)."
exit $status
