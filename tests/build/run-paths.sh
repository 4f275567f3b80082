#!/bin/sh
# run-paths.sh BUILD_DIR: every ELF binary of the build tree carries run path
# entries that are each an absolute directory or one relative to $ORIGIN. An
# empty entry, or a relative one, makes the loader look for every library,
# libc included, in the current directory first.
set -eu
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tab=$(printf '\t')
checked=0
find "$build_dir" -type f ! -name '*.o' ! -name '*.a' >"$work/files"
: >"$work/bad"
while IFS= read -r file; do
    [ "$(LC_ALL=C head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
    checked=$((checked + 1))
    readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p' >"$work/paths"
    while IFS= read -r path; do
        # One entry a line; an empty entry is an empty line.
        printf '%s\n' "$path" | tr ':' '\n' | while IFS= read -r entry; do
            case $entry in
            /* | '$ORIGIN' | '$ORIGIN/'*) ;;
            *) printf '%s%shas the run path entry "%s" in [%s]\n' "$file" "$tab" "$entry" "$path" ;;
            esac
        done
    done <"$work/paths" >>"$work/bad"
done <"$work/files"
[ "$checked" -gt 0 ] || { echo "no ELF binary under $build_dir"; exit 1; }
if [ -s "$work/bad" ]; then
    cat "$work/bad"
    exit 1
fi
echo "$checked ELF binaries, no empty or relative run path entry"
