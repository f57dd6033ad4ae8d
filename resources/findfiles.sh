#!/bin/sh
# findfiles.sh FOLDER DEPTH BASEID
#
# Prints the absolute paths of the pictures (.jpg, .jpeg, .png, any case)
# below FOLDER, at most DEPTH folder levels down, whose base ID is BASEID:
# the file name without its extension, trimmed of blanks and tabs, up to its
# first "_", else up to its first blank, else whole (IMG_0042.jpg and
# "IMG 7.png" have the base ID IMG). One path a line; nothing when none.
# Hidden files and folders are left out, and links are not followed.
#
# BASEID comes from an order service: it is only ever compared as text,
# never given to find, a pattern or a shell.
set -u

if [ $# -ne 3 ]; then
    echo "usage: findfiles.sh FOLDER DEPTH BASEID" >&2
    exit 2
fi
folder=$1
depth=$2
case $depth in
    '' | *[!0-9]*) echo "findfiles.sh: DEPTH must be a whole number, not [$depth]" >&2; exit 2 ;;
esac
if [ ! -d "$folder" ]; then
    echo "findfiles.sh: [$folder] is not a folder" >&2
    exit 1
fi
# An empty base ID names no picture.
[ -n "$3" ] || exit 0
case $folder in
    /*) ;;
    *) folder=$(cd "$folder" && pwd -P) || exit 1 ;;
esac

FINDFILES_BASEID=$3 find "$folder" -mindepth 1 -maxdepth "$depth" -name '.*' -prune -o -type f \
    \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.png' \) -print |
    FINDFILES_BASEID=$3 awk '
    BEGIN { wanted = ENVIRON["FINDFILES_BASEID"] }
    {
        name = $0
        sub(/.*\//, "", name)
        sub(/\.[^.]*$/, "", name)
        sub(/^[ \t]+/, "", name)
        sub(/[ \t]+$/, "", name)
        cut = index(name, "_")
        if (cut == 0)
            cut = index(name, " ")
        base = cut > 0 ? substr(name, 1, cut - 1) : name
        if (base == wanted)
            print $0
    }'
