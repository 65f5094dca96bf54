#!/bin/bash
# A man page renders without a warning from groff at 80 columns, keeps within
# them, has the sections a reader looks for, and its NAME line is one that
# whatis and apropos can index.
#   renders.sh <man page>
# Exits 77 (skipped) when man or lexgrog is not installed.
page=$1
for tool in man lexgrog; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is not installed (Debian package man-db)"
        exit 77
    fi
done

export LC_ALL=C.UTF-8 MANWIDTH=80
text=$(man --warnings=w -l "$page" 2>warnings.txt) || { echo "man -l failed"; cat warnings.txt; exit 1; }
status=0
if [ -s warnings.txt ]; then
    echo "warnings while rendering $page:"
    cat warnings.txt
    status=1
fi
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    if ! printf '%s\n' "$text" | grep -qx "$section"; then
        echo "no section $section"
        status=1
    fi
done
wide=$(printf '%s\n' "$text" | awk 'length > 80')
if [ -n "$wide" ]; then
    echo "lines wider than 80 columns:"
    printf '%s\n' "$wide"
    status=1
fi
lexgrog "$page" || { echo "lexgrog cannot read the NAME section"; status=1; }
exit $status
