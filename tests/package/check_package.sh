#!/bin/bash
# Checks one of the packages that tools/release/package.sh built, the way a user meets
# it: unpacked or installed into a fresh folder, its programs run from there.
#   check_package.sh checksums|tarball|deb|tarball_arm64|deb_arm64|image_arm64|zip
#                    <package folder> <version> <program> ...
# The AArch64 programs run under qemu-aarch64.
# Exits 77 (skipped) when the package was not built or a tool it needs is
# missing, and says why.
set -u
kind=$1
dir=$2
version=$3
shift 3
programs=("$@")
# The README's pages, which every package carries beside it as docs/<page>.
doc_pages=()
for page in "$(dirname "$0")"/../../docs/*.md; do
    [ -f "$page" ] && doc_pages+=("docs/$(basename "$page")")
done
work=$PWD/$kind
rm -rf "$work" && mkdir -p "$work" || exit 1

fail() {
    echo "FAILED: $*"
    exit 1
}
skip() {
    echo "SKIPPED: $*"
    exit 77
}
need() {
    command -v "$1" >/dev/null || skip "$1 is not installed (Debian package $2)"
}
# Sets pkg to the package file, or skips when it was not built.
package() {
    pkg="$dir/$1"
    [ -f "$pkg" ] || skip "$pkg was not built ($2)"
}

# Every file of an unpacked archive has the same time and the owner root:
# what a rebuild from the same sources reproduces.
same_times_and_root_owner() {
    local listing=$1
    local times owners
    times=$(awk '{print $4, $5}' <<<"$listing" | sort -u | wc -l)
    owners=$(awk '{print $2}' <<<"$listing" | sort -u)
    [ "$times" -eq 1 ] || fail "the archive's entries carry $times different times"
    [ "$owners" = "0/0" ] || fail "the archive's entries belong to $owners, expected 0/0"
}

# The entries of every folder of an archive come in name order, whatever
# order the build machine's file system listed them in.
in_name_order() {
    LC_ALL=C awk '{
        n = $0; sub(/\/$/, "", n)
        i = match(n, /\/[^\/]*$/)
        parent = i ? substr(n, 1, i - 1) : ""; child = i ? substr(n, i + 1) : n
        if ((parent in last) && child <= last[parent]) { print "out of name order: " $0; bad = 1 }
        last[parent] = child
    } END { exit bad }' || fail "the archive's entries are not in name order"
}

# An ELF program without its symbol table (stripped).
stripped() {
    need readelf binutils
    ! readelf -S "$1" | grep -q '\.symtab' || fail "$1 is not stripped"
}

check_checksums() {
    need sha256sum coreutils
    [ -f "$dir/SHA256SUMS" ] || fail "no $dir/SHA256SUMS"
    (cd "$dir" && sha256sum --strict -c SHA256SUMS) || fail "a checksum does not match"
    local listed present
    listed=$(awk '{print $2}' "$dir/SHA256SUMS" | sort)
    present=$(cd "$dir" && ls ./*.tar.gz ./*.deb ./*.zip 2>/dev/null | sed 's|^\./||' | sort)
    [ "$listed" = "$present" ] || fail "SHA256SUMS lists \"$listed\", the folder holds \"$present\""
}

# How a program of the package's processor runs here: directly, or under
# qemu-aarch64 for the AArch64 ones (statically linked, so without a root).
run_here() {
    if [ "$arch" = aarch64 ]; then
        "$qemu" "$@"
    else
        "$@"
    fi
}
arch=x86_64
qemu=
case "$kind" in
    *_arm64)
        arch=aarch64
        qemu=$(command -v qemu-aarch64 || command -v qemu-aarch64-static) ||
            { [ "$kind" = image_arm64 ] || skip "qemu-aarch64 is not installed (Debian package qemu-user)"; }
        ;;
esac

# A statically linked program for the package's processor.
static_program() {
    need readelf binutils
    local machine
    machine=$(readelf -h "$1" | sed -n 's/^ *Machine: *//p')
    [ "$machine" = AArch64 ] || fail "$1 is for \"$machine\", expected AArch64"
    ! readelf -l "$1" | grep -q 'Requesting program interpreter' || fail "$1 is not statically linked"
}

check_tarball() {
    local name="kestrival-$version-linux-$arch"
    package "$name.tar.gz" "not a Linux build, or no AArch64 cross compiler?"
    local tarball=$pkg
    tar -C "$work" -xzf "$tarball" || fail "cannot unpack $tarball"
    same_times_and_root_owner "$(tar -tvzf "$tarball" --numeric-owner)"
    tar -tzf "$tarball" | in_name_order
    local root="$work/$name"
    [ -f "$root/share/doc/kestrival/README.md" ] || fail "no share/doc/kestrival/README.md"
    for page in "${doc_pages[@]}"; do
        [ -f "$root/share/doc/kestrival/$page" ] || fail "no share/doc/kestrival/$page"
    done
    for p in "${programs[@]}"; do
        [ -x "$root/bin/$p" ] || fail "no bin/$p"
        [ -f "$root/share/man/man1/$p.1.gz" ] || fail "no share/man/man1/$p.1.gz"
        stripped "$root/bin/$p"
        [ "$arch" = x86_64 ] || static_program "$root/bin/$p"
    done
    run_here "$root/bin/kestrival" --version | grep -qx "kestrival $version" ||
        fail "bin/kestrival --version does not print \"kestrival $version\""
    if [ "$arch" = aarch64 ]; then
        # A short run of the Optimized build at its SVE level: the packaged
        # kernels compute the expected checksums.
        (cd "$work" && run_here "$root/bin/kestrival" -t 0.001 -w -j 1 -o run >/dev/null) ||
            fail "bin/kestrival -t 0.001 -w -j 1 failed under qemu-aarch64: status $?"
        grep -q '"passed": true' "$work/run.json" || fail "the run's report does not say it passed validation"
        grep -q '"optimized_isa": "armv8.2-a+sve"' "$work/run.json" ||
            fail "the run's Optimized build did not run at armv8.2-a+sve under qemu's max processor"
        for p in "${programs[@]}"; do
            run_here "$root/bin/$p" --help >/dev/null || fail "bin/$p --help failed under qemu-aarch64"
        done
        echo "$tarball: ${programs[*]} stripped, static, for AArch64, with man pages; a run passed validation under qemu-aarch64"
        return
    fi
    echo "$tarball: ${programs[*]} stripped, with man pages; kestrival --version runs"
}

# Installs the package into a folder of its own with dpkg --root, so that
# the machine's own packages are never touched. The folder's package database
# holds the machine's entries of the packages it depends on, so dpkg checks
# the computed dependencies (and their versions) for real.
check_deb() {
    local debian_arch=amd64
    [ "$arch" = x86_64 ] || debian_arch=arm64
    package "kestrival_${version}_${debian_arch}.deb" "dpkg-deb and dpkg-shlibdeps, Debian package dpkg-dev, missing at the build?"
    local deb=$pkg
    need dpkg dpkg
    need dpkg-deb dpkg
    [ "$(id -u)" -eq 0 ] || skip "installing with dpkg needs root"
    local root="$work/root" admin="$work/root/var/lib/dpkg"
    mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" && touch "$admin/available" "$admin/status"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$debian_arch" ] ||
        fail "the package is for \"$(dpkg-deb -f "$deb" Architecture)\", expected $debian_arch"
    # A foreign architecture's package is installed as on a machine that
    # added that architecture (dpkg --add-architecture).
    [ "$debian_arch" = "$(dpkg --print-architecture)" ] ||
        dpkg --root="$root" --add-architecture "$debian_arch" || fail "dpkg --add-architecture $debian_arch failed"
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    # The AArch64 programs are statically linked: nothing to depend on.
    if [ "$arch" = aarch64 ]; then
        [ -z "$depends" ] || fail "the statically linked package declares dependencies: $depends"
    else
        [ -n "$depends" ] || fail "the package declares no dependencies"
    fi
    for d in $(sed -E 's/\([^)]*\)//g; s/[,|]/ /g' <<<"$depends"); do
        dpkg-query -s "$d" 2>/dev/null | grep -v -e '^Conffiles:' -e '^ /' >>"$admin/status" ||
            fail "this machine lacks $d, which the package depends on"
        echo >>"$admin/status"
        touch "$admin/info/$(dpkg-query -W -f '${Package}:${Architecture}' "$d").list"
    done
    # Some images keep man pages out of every package (path-exclude); ours go in.
    dpkg --root="$root" --path-include='/usr/share/man/man1/kestrival*' -i "$deb" ||
        fail "dpkg -i failed (dependencies: $depends)"
    for p in "${programs[@]}"; do
        [ -x "$root/usr/bin/$p" ] || fail "no /usr/bin/$p"
        [ -f "$root/usr/share/man/man1/$p.1.gz" ] || fail "no /usr/share/man/man1/$p.1.gz"
        stripped "$root/usr/bin/$p"
        [ "$arch" = x86_64 ] || static_program "$root/usr/bin/$p"
    done
    run_here "$root/usr/bin/kestrival" --version | grep -qx "kestrival $version" ||
        fail "/usr/bin/kestrival --version does not print \"kestrival $version\""
    dpkg-deb -f "$deb" Maintainer Section Description | grep -q . || fail "no control fields"
    for p in "${programs[@]}"; do
        dpkg-deb -f "$deb" Description | grep -qw -- "$p" || fail "the package's description does not name $p"
    done
    dpkg --root="$root" -r kestrival || fail "dpkg -r failed"
    local left
    left=$(cd "$root" && find . -path ./var -prune -o ! -name . -print)
    [ -z "$left" ] || fail "dpkg -r left behind: $left"
    dpkg --root="$root" -s kestrival 2>/dev/null | grep -q '^Status: install' &&
        fail "dpkg still lists kestrival as installed"
    echo "$deb: installed (Depends: ${depends:-none}), kestrival --version ran from /usr/bin${qemu:+ under qemu-aarch64}, removed cleanly"
}

# Windows' own DLLs: whatever else a program imports would have to be shipped
# beside it.
windows_dlls='^(kernel32|user32|advapi32|msvcrt|ucrtbase|ws2_32|bcrypt|ntdll|shell32|ole32|oleaut32|psapi|powrprof|api-ms-win-[a-z0-9-]+)\.dll$'

check_zip() {
    local name="kestrival-$version-windows-x86_64"
    package "$name.zip" "the MinGW-w64 cross compiler missing at the build?"
    local zip=$pkg
    need unzip unzip
    need x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64
    [ -x /usr/lib/wine/wine64 ] || skip "Wine is not installed (Debian package wine64)"
    unzip -q "$zip" -d "$work" || fail "cannot unpack $zip"
    unzip -Z1 "$zip" | in_name_order
    local expected=("$name/README.md")
    for page in "${doc_pages[@]}"; do expected+=("$name/$page"); done
    for p in "${programs[@]}"; do expected+=("$name/$p.exe"); done
    local listed
    listed=$(cd "$work" && find "$name" -type f | sort)
    [ "$listed" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
        fail "the zip holds \"$listed\", expected \"${expected[*]}\""
    for p in "${programs[@]}"; do
        local exe="$work/$name/$p.exe" dlls
        dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p')
        local other
        other=$(tr 'A-Z' 'a-z' <<<"$dlls" | grep -Ev "$windows_dlls")
        [ -z "$other" ] || fail "$p.exe needs DLLs Windows does not have: $other"
        x86_64-w64-mingw32-objdump -f "$exe" | grep -q 'HAS_SYMS' && fail "$p.exe is not stripped"
    done
    export WINEDEBUG=-all
    (cd "$work/$name" && /usr/lib/wine/wine64 kestrival.exe --version) | tr -d '\r' |
        grep -qx "kestrival $version" || fail "kestrival.exe --version does not print \"kestrival $version\""
    for p in "${programs[@]}"; do
        (cd "$work/$name" && /usr/lib/wine/wine64 "$p.exe" --help >/dev/null) ||
            fail "$p.exe --help failed under Wine"
    done
    echo "$zip: ${programs[*]} (.exe), README and docs; only Windows' DLLs; runs under Wine"
}

# The container image of deploy/Containerfile for arm64, from the AArch64
# tarball's programs (tests/deploy/container.sh builds it and runs its
# programs under qemu-aarch64).
check_image() {
    local name="kestrival-$version-linux-aarch64"
    package "$name.tar.gz" "no AArch64 cross compiler at the build?"
    tar -C "$work" -xzf "$pkg" || fail "cannot unpack $pkg"
    local here
    here=$(cd "$(dirname "$0")" && pwd)
    bash "$here/../deploy/container.sh" "$work/$name" "$work/podman" "$here/../../deploy" arm64
}

case "$kind" in
    checksums) check_checksums ;;
    tarball | tarball_arm64) check_tarball ;;
    deb | deb_arm64) check_deb ;;
    image_arm64) check_image ;;
    zip) check_zip ;;
    *) fail "unknown kind $kind" ;;
esac
