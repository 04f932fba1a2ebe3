#!/usr/bin/env bash
# What the progress reports of a pass cost: no-change passes over tree a (bench/run.sh's corpus a),
# taking turns with and without progress reports (passrun --no-progress), and the medians of both.
#
#   bench/progress.sh [--reps N] [--scale F] [--work DIR] [--keep]
#
#   --reps N    measured pairs after one warm-up pair (default 5)
#   --scale F   file and folder counts of the tree times F (default 1: 100,000 files in 10,000 folders)
#   --work DIR  folder for the tree and its copy (default $BENCH_WORK or /var/tmp/qinglan-bench)
#   --keep      keep the tree and its copy afterwards
#
# Prints each run, then both medians and the ratio with/without (target at most 1.02).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/../scripts/setup.sh"

REPS=5
SCALE=1
WORK="${BENCH_WORK:-/var/tmp/qinglan-bench}"
KEEP=0
while (($#)); do
    case "$1" in
        --reps) REPS="$2"; shift ;;
        --scale) SCALE="$2"; shift ;;
        --work) WORK="$2"; shift ;;
        --keep) KEEP=1 ;;
        -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
        *) echo "progress.sh: unknown option $1" >&2; exit 64 ;;
    esac
    shift
done

cmake --build "$BUILD_DIR" --target passrun gen_tree -j "$JOBS" >/dev/null
PASSRUN="$BUILD_DIR/bench/passrun"
GEN="$BUILD_DIR/bench/gen_tree"

mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)/progress"
rm -rf "$WORK"
mkdir -p "$WORK"
cleanup() { ((KEEP)) || rm -rf "$WORK"; }
trap cleanup EXIT

scaled() { awk -v n="$1" -v s="$SCALE" 'BEGIN { printf "%d", n * s + 0.5 }'; }
SRC="$WORK/corpus-a"
"$GEN" make --out "$SRC" --files "$(scaled 100000)" --dirs "$(scaled 10000)" --seed 1 >/dev/null
sync
sleep 2.2
"$PASSRUN" --data "$WORK/data" --source "$SRC" --copy "$WORK/copy" --full --no-progress >"$WORK/first.log"

# pass KIND: one no-change pass, its seconds appended to WORK/KIND.
pass() {
    local kind=$1 args=(--data "$WORK/data" --source "$SRC" --copy "$WORK/copy" --diff)
    [[ $kind == without ]] && args+=(--no-progress)
    sync
    local t0 t1
    t0="$(date +%s%N)"
    "$PASSRUN" "${args[@]}" >"$WORK/$kind.log" || { echo "progress.sh: pass failed, see $WORK/$kind.log" >&2; exit 1; }
    t1="$(date +%s%N)"
    grep -q '^result count=0 ' "$WORK/$kind.log" || { echo "progress.sh: the pass found changes" >&2; exit 1; }
    awk -v d=$((t1 - t0)) 'BEGIN { printf "%.3f\n", d / 1e9 }' | tee -a "$WORK/$kind" >/dev/null
}

pass with; pass without
rm -f "$WORK/with" "$WORK/without"
# Turns alternate, and so does which of the two goes first, so that neither gains from the other's cache.
for ((i = 1; i <= REPS; i++)); do
    if ((i % 2)); then pass with; pass without; else pass without; pass with; fi
    printf 'pair %d: with %s s, without %s s\n' "$i" "$(tail -1 "$WORK/with")" "$(tail -1 "$WORK/without")"
done

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
with="$(median "$WORK/with")"
without="$(median "$WORK/without")"
echo "no-change pass over $(find "$SRC" -type f | wc -l) files, medians of $REPS: with progress $with s," \
     "without $without s, ratio $(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.3f", a / b }') (target ≤ 1.02)"
