#!/usr/bin/env bash
# Builds every package of kestrival and their checksums:
#   kestrival-<version>-linux-x86_64.tar.gz and kestrival_<version>_amd64.deb
#   from a Release build, kestrival-<version>-linux-aarch64.tar.gz and
#   kestrival_<version>_arm64.deb from a statically linked Release build with
#   Debian's GCC for AArch64, kestrival-<version>-windows-x86_64.zip from a
#   Release build with MinGW-w64, and SHA256SUMS beside them.
#
#   tools/release/package.sh [--out DIR] [--build-root DIR] [--clean] [--test]
#
#   --out DIR         where the packages and SHA256SUMS go (default build/packages)
#   --build-root DIR  the build folders, DIR/linux, DIR/linux-aarch64 and DIR/windows
#                     (default build/package)
#   --clean           remove the build folders first
#   --test            then run the package tests (a package that could not be
#                     built is reported by its test as skipped, with the reason)
#
# The packages are reproducible: built from the same sources with the same
# SOURCE_DATE_EPOCH, they are the same bytes from any build folder. It
# defaults to the time of the last commit; tools/release/check-reproducible.sh builds
# twice and compares. KESTRIVAL_JOBS sets how many compilers run at once.
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD

out=build/packages
root=build/package
clean=0
test=0
while [ $# -gt 0 ]; do
    case "$1" in
        --out) out=${2:?--out needs a folder}; shift 2 ;;
        --build-root) root=${2:?--build-root needs a folder}; shift 2 ;;
        --clean) clean=1; shift ;;
        --test) test=1; shift ;;
        *)
            echo "package.sh: unknown argument \"$1\": expected --out DIR, --build-root DIR, --clean or --test" >&2
            exit 2
            ;;
    esac
done
jobs=${KESTRIVAL_JOBS:-$(nproc 2>/dev/null || echo 2)}

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    if ! SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null); then
        echo "package.sh: not a git checkout: set SOURCE_DATE_EPOCH (seconds since 1970) for the packages' file times" >&2
        exit 2
    fi
fi
export SOURCE_DATE_EPOCH
# Files the build writes get the same modes whatever the caller's umask.
umask 022

mkdir -p "$out" "$root"
out=$(cd "$out" && pwd)
root=$(cd "$root" && pwd)
rm -f "$out"/kestrival[-_]*.tar.gz "$out"/kestrival[-_]*.deb "$out"/kestrival[-_]*.zip "$out/SHA256SUMS"
missing=()

# CPack adds a tarball's or a zip's files in the order the file system lists
# its folders, which differs from one file system to another (a hash order on
# ext4). Repacked here in name order, with the one time and the owner root, so
# that a rebuild on another machine gives the same bytes. (The Debian
# package's CPack already writes in name order.)
repack_in_name_order() {
    local archive=$1 tmp
    tmp=$(mktemp -d)
    case "$archive" in
        *.tar.gz)
            tar -C "$tmp" -xzf "$archive"
            (cd "$tmp" && LC_ALL=C tar --sort=name --format=gnu --owner=0 --group=0 \
                --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" -cf - $(LC_ALL=C ls -A)) |
                gzip -9n >"$archive"
            ;;
        *.zip)
            unzip -q "$archive" -d "$tmp"
            find "$tmp" -mindepth 1 -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
            rm "$archive"
            # zip keeps local times: UTC, so that the time zone of the build
            # does not show. -X leaves out the owner and the extra time fields.
            (cd "$tmp" && find . -mindepth 1 | LC_ALL=C sort | sed 's|^\./||' |
                TZ=UTC0 zip -q -X -@ "$archive")
            ;;
    esac
    rm -rf "$tmp"
}

# build <name> <cmake options...>: a Release build in $root/<name>, its
# packages built by CPack and copied to $out.
build() {
    local name=$1
    shift
    local dir="$root/$name"
    echo "=== package: $name ==="
    [ $clean -eq 0 ] || rm -rf "$dir"
    cmake -S . -B "$dir" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release -DKESTRIVAL_TESTS=OFF -DKESTRIVAL_TOOLS=OFF \
        -DKESTRIVAL_NATIVE_ARCH=OFF -DKESTRIVAL_SANITIZE= -DKESTRIVAL_REPRODUCIBLE=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    rm -rf "$dir/packages"
    (cd "$dir" && cpack -B "$dir/packages" >/dev/null)
    local f built=0
    for f in "$dir"/packages/kestrival[-_]*.{tar.gz,deb,zip}; do
        [ -e "$f" ] || continue
        cp "$f" "$out"/
        repack_in_name_order "$out/$(basename "$f")"
        built=1
    done
    if [ $built -eq 0 ]; then
        echo "package.sh: CPack wrote no package into $dir/packages" >&2
        exit 1
    fi
}

package_tests=
[ $test -eq 0 ] || package_tests=$out
build linux "-DKESTRIVAL_PACKAGE_TESTS=$package_tests"
if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
    missing+=("the Debian package: dpkg-deb or dpkg-shlibdeps is not installed (Debian package dpkg-dev)")
fi
if ! command -v aarch64-linux-gnu-g++ >/dev/null; then
    missing+=("the AArch64 packages: the AArch64 cross compiler (aarch64-linux-gnu-g++, Debian package g++-aarch64-linux-gnu) is not installed")
else
    # Linked statically, so that the programs run on any AArch64 Linux
    # whatever its C library, and the Debian package needs no dependency
    # that the cross build could not compute.
    build linux-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DKESTRIVAL_STATIC=ON
fi
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    missing+=("the Windows zip: the MinGW-w64 cross compiler (x86_64-w64-mingw32-g++-posix) is not installed")
elif ! command -v zip >/dev/null || ! command -v unzip >/dev/null; then
    missing+=("the Windows zip: zip and unzip (Debian packages zip, unzip) are not installed")
else
    build windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
fi

(cd "$out" && LC_ALL=C sha256sum kestrival[-_]* >SHA256SUMS)
echo "=== packages in $out (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH) ==="
(cd "$out" && ls -l kestrival[-_]* SHA256SUMS | awk '{printf "%10d  %s\n", $5, $9}')
for m in "${missing[@]}"; do
    echo "NOT BUILT: $m"
done

if [ $test -eq 1 ]; then
    # KESTRIVAL_JUNIT: where tools/ci/test-all.sh wants the results for its summary.
    ctest --test-dir "$root/linux" --output-on-failure --no-tests=error \
        ${KESTRIVAL_JUNIT:+--output-junit "$KESTRIVAL_JUNIT"}
elif [ ${#missing[@]} -gt 0 ]; then
    exit 1
fi
