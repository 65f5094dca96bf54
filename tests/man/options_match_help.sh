#!/bin/bash
# The options a man page lists in its OPTIONS section are those the program's
# own help lists, so that neither drifts from the other.
#   options_match_help.sh <man page> <program> [emulator ...]
# The help is what "<program> --help" prints, or "-h" where --help prints nothing.
page=$1
shift

help=$("$@" --help 2>/dev/null | tr -d '\r')
[ -n "$help" ] || help=$("$@" -h 2>/dev/null | tr -d '\r')
if [ -z "$help" ]; then
    echo "$* printed no help with --help or -h"
    exit 1
fi

# An option is a word that begins with - or -- after the start of a line, a
# blank, a bracket, a comma or a bar: "-o <file>", "[--isa <level>]", "-h, --help".
options() {
    grep -oE '(^|[][ \t,(|])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[][ \t,(|]//' | sort -u
}

from_help=$(printf '%s\n' "$help" | options)
# The tag line of each .TP paragraph of OPTIONS, with roff's minus signs and
# font changes taken out.
from_page=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" |
    awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' |
    sed -E 's/\\-/-/g; s/\\f[BIRP]//g' | options)

if [ -z "$from_page" ]; then
    echo "$page lists no options in its OPTIONS section"
    exit 1
fi
only_help=$(comm -23 <(printf '%s\n' "$from_help") <(printf '%s\n' "$from_page"))
only_page=$(comm -13 <(printf '%s\n' "$from_help") <(printf '%s\n' "$from_page"))
status=0
if [ -n "$only_help" ]; then
    echo "in the help but not in $page:" $only_help
    status=1
fi
if [ -n "$only_page" ]; then
    echo "in $page but not in the help:" $only_page
    status=1
fi
[ $status -eq 0 ] && echo "both list:" $from_help
exit $status
