#!/usr/bin/env bash
# A renamed folder costs a rename: a folder of 2,000 files (2 GiB, 1 MiB each) is backed up with
# versions on, renamed in the source, and the next differential pass is timed against
# `rsync -a --delete` of the same change. Checks that the pass wrote no byte and moved the files
# (`bytes=0 moved=…`), that the copy equals the source and the old name is gone, and that the new
# version shares every file with the one before it (the same inode under the new name).
#
#   bench/moves.sh [--files N] [--reps N] [--work DIR]
#
#   --files N   files in the folder (default 2000), 1 MiB each
#   --reps N    measured rounds (default 3), the folder renamed back and forth
#   --work DIR  working folder (default $BENCH_WORK or /var/tmp/qlb-moves); it needs twice the
#               folder's size, for the copy and rsync's copy
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/../scripts/setup.sh"

FILES=2000
REPS=3
WORK="${BENCH_WORK:-/var/tmp/qlb-moves}"
while (($#)); do
    case "$1" in
        --files) FILES="$2"; shift ;;
        --reps) REPS="$2"; shift ;;
        --work) WORK="$2"; shift ;;
        -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
        *) echo "moves.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

cmake --build "$BUILD_DIR" --target passrun -j "$JOBS" >/dev/null
PASSRUN="$BUILD_DIR/bench/passrun"
rm -rf "$WORK"
mkdir -p "$WORK/src/photos" "$WORK/versions"
WORK="$(cd "$WORK" && pwd)"
trap 'rm -rf "$WORK"' EXIT

# Versions on every pass, kept as the settings dialog stores them.
cat > "$WORK/setting.json" <<JSON
{"contrast":{"info":true,"md5":false},"redundance":{"atOnce":true,"notDel":false,"recycle":false},
 "exclude":{"enable":true,"hide":true,"lnk":true,"sub":false,"ext":""},
 "version":{"enable":true,"num":20,"day":0,"hour":0,"minute":0,"nameTpl":"mmdd-hhiiss","saveDir":"$WORK/versions"}}
JSON

echo "moves.sh: making $FILES files of 1 MiB in $WORK/src/photos"
for ((i = 0; i < FILES; i++)); do
    head -c 1048576 /dev/urandom > "$WORK/src/photos/IMG_$i.jpg"
done
run() { "$PASSRUN" --data "$WORK/data" --source "$WORK/src" --copy "$WORK/copy" --no-progress "$@" | tail -n 1; }
sync; sleep 2.2
run --full --setting "$WORK/setting.json" > "$WORK/first.log"
rsync -a "$WORK/src/" "$WORK/rsync/"

# The newest version folder, and the one before it.
versions() { ls -1 "$WORK/versions" | LC_ALL=C sort | tail -n 2; }
same_inodes() { # old-folder new-folder: every file of new has the inode of old's file of that name
    local old="$1" new="$2"
    cmp -s <(cd "$old" && find . -type f -printf '%P %i\n' | LC_ALL=C sort) \
           <(cd "$new" && find . -type f -printf '%P %i\n' | LC_ALL=C sort)
}
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }

names=("photos" "photos 2025 旅行")
declare -a ours theirs
for ((r = 1; r <= REPS; r++)); do
    from="${names[$(((r + 1) % 2))]}"; to="${names[$((r % 2))]}"
    mv "$WORK/src/$from" "$WORK/src/$to"
    sync; sleep 2.2
    line="$(run --diff)"
    echo "round $r: $line"
    [[ "$(field bytes "$line")" == 0 ]] || { echo "moves.sh: the pass wrote bytes" >&2; exit 1; }
    (( $(field moved "$line") >= FILES )) || { echo "moves.sh: the files were not moved" >&2; exit 1; }
    [[ ! -e "$WORK/copy/$from" ]] || { echo "moves.sh: the old name is still in the copy" >&2; exit 1; }
    diff -rq "$WORK/src" "$WORK/copy" >/dev/null || { echo "moves.sh: the copy differs from the source" >&2; exit 1; }
    mapfile -t two < <(versions)
    same_inodes "$WORK/versions/${two[0]}/$from" "$WORK/versions/${two[1]}/$to" \
        || { echo "moves.sh: the new version does not share the moved files" >&2; exit 1; }
    ours+=("$(field seconds "$line")")
    sync
    start=$(date +%s.%N)
    rsync -a --delete "$WORK/src/" "$WORK/rsync/"
    theirs+=("$(echo "$(date +%s.%N) - $start" | bc)")
done
median() { printf '%s\n' "$@" | LC_ALL=C sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
m1=$(median "${ours[@]}"); m2=$(median "${theirs[@]}")
printf '| files | pass s (median of %d) | rsync -a --delete s | ratio |\n|---|---|---|---|\n' "$REPS"
printf '| %d (%d MiB) | %.3f | %.3f | %.3f |\n' "$FILES" "$FILES" "$m1" "$m2" "$(echo "$m1 / $m2" | bc -l)"
