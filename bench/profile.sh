#!/usr/bin/env bash
# Profiles one kind of pass of bench/passrun on a generated tree and prints where its time goes.
#
#   bench/profile.sh [--pass first|nochange|change|md5|fill] [--tree a|d] [--files N] [--work DIR] [--callgrind]
#
#   --pass       the pass to profile (default nochange; fill: the first MD5 pass of an info task);
#                the passes before it run unprofiled
#   --tree       the shape of the tree, as corpus a or d of run.sh (default a)
#   --files N    files of the tree (default 100000, in N/10 folders)
#   --work DIR   folder for the tree and its copy (default $BENCH_WORK or /var/tmp/qinglan-bench)
#   --callgrind  valgrind --tool=callgrind instead of perf (slow: use a few thousand files)
#
# perf: a flat profile by shared object and symbol, then the call chains of the busiest symbols.
# callgrind: the inclusive cost of the busiest functions. The raw profile stays in WORK/profile.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/../scripts/setup.sh"

PASS=nochange
FILES=100000
WORK="${BENCH_WORK:-/var/tmp/qinglan-bench}"
TOOL=perf
TREE=a
while (($#)); do
    case "$1" in
        --pass) PASS="$2"; shift ;;
        --tree) TREE="$2"; shift ;;
        --files) FILES="$2"; shift ;;
        --work) WORK="$2"; shift ;;
        --callgrind) TOOL=callgrind ;;
        -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
        *) echo "profile.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
# Checked before the last run's profile is cleared.
[[ "$TREE" == a || "$TREE" == d ]] || { echo "profile.sh: unknown tree $TREE" >&2; exit 2; }

cmake --build "$BUILD_DIR" --target passrun gen_tree -j "$JOBS" >/dev/null
PASSRUN="$BUILD_DIR/bench/passrun"
GEN="$BUILD_DIR/bench/gen_tree"
OUT="$WORK/profile"
SRC="$OUT/source"
rm -rf "$OUT"
mkdir -p "$OUT/data"
trap 'rm -rf "$SRC" "$OUT/copy" "$OUT/data"' EXIT

case "$TREE" in
    a) "$GEN" make --out "$SRC" --files "$FILES" --dirs $((FILES / 10)) --seed 1 >/dev/null ;;
    d) "$GEN" make --out "$SRC" --files "$FILES" --dirs $((FILES / 10)) --seed 5 --shape deep >/dev/null ;;
esac
sync
sleep 2.2 # entries younger than two seconds are left out of a pass

args=(--data "$OUT/data" --source "$SRC" --copy "$OUT/copy")
case "$PASS" in
    first) profiled=("${args[@]}" --full) ;;
    nochange) "$PASSRUN" "${args[@]}" --full >/dev/null; profiled=("${args[@]}" --diff) ;;
    change) "$PASSRUN" "${args[@]}" --full >/dev/null
            "$GEN" mutate --root "$SRC" --seed 7 >/dev/null; sync; sleep 2.2
            profiled=("${args[@]}" --diff) ;;
    md5) "$PASSRUN" "${args[@]}" --full --md5 >/dev/null; profiled=("${args[@]}" --diff --md5) ;;
    fill) "$PASSRUN" "${args[@]}" --full >/dev/null; profiled=("${args[@]}" --diff --md5) ;;
    *) echo "profile.sh: unknown pass $PASS" >&2; exit 2 ;;
esac
sync

if [[ "$TOOL" == perf ]]; then
    perf record -q -F 999 --call-graph dwarf,16384 -o "$OUT/perf.data" -- "$PASSRUN" "${profiled[@]}" >"$OUT/pass.log"
    tail -1 "$OUT/pass.log"
    echo "== flat profile"
    perf report -i "$OUT/perf.data" --stdio --no-children --sort dso,symbol -g none --percent-limit 0.7 2>/dev/null \
        | grep -v '^#' | grep -v '^$'
    echo "== call chains (inclusive, callers below each entry)"
    perf report -i "$OUT/perf.data" --stdio --children --sort symbol -g caller,0.5,callee,function,percent \
        --percent-limit 5 2>/dev/null | grep -v '^#' | grep -v '^$' | sed -n '1,200p'
else
    valgrind --tool=callgrind --callgrind-out-file="$OUT/callgrind.out" "$PASSRUN" "${profiled[@]}" >"$OUT/pass.log" 2>"$OUT/valgrind.log"
    tail -1 "$OUT/pass.log"
    callgrind_annotate --inclusive=yes "$OUT/callgrind.out" 2>/dev/null | sed -n '1,60p'
fi
