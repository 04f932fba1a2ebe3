#!/usr/bin/env bash
# Restore of many small files: qinglange-cli restore of a task's whole copy folder (100,000 files of at
# most 4 KiB in 10,000 folders) into an empty folder, against cp -a of the same copy folder, taking
# turns on the same disk. Prints the medians, their ratio (target: at most 1.0) and the peak memory.
#
#   bench/restore.sh [--scale F] [--reps N] [--work DIR]
#
#   --scale F   file and folder counts times F (default 1)
#   --reps N    measured rounds after one warm-up (default 5)
#   --work DIR  folder for the tree, the copy and the restores (default $BENCH_WORK or
#               /var/tmp/qinglan-bench-restore); needs about 1.5 GiB and 450,000 inodes at scale 1
#
# The table goes to stdout and to WORK/restore.md; the outputs lie in WORK/logs.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/../scripts/setup.sh"
source "$HERE/lib.sh"

REPS=5
WORK="${BENCH_WORK:-/var/tmp/qinglan-bench-restore}"
bench_options 13 "$@"
bench_work passrun gen_tree qinglange-cli
GEN="$BUILD_DIR/bench/gen_tree"
trap 'rm -rf "$WORK/src" "$WORK/copy" "$WORK/app" "$WORK/out-cp" "$WORK/out-cli"' EXIT

note "making $(scaled 100000) small files and backing them up"
rm -rf "$WORK/src" "$WORK/copy" "$WORK/app"
"$GEN" make --out "$WORK/src" --files "$(scaled 100000)" --dirs "$(scaled 10000)" --profile small --seed 3 \
    >"$LOGS/tree.log"
sync
sleep 2.2 # a pass takes only files older than two seconds
mkdir -p "$WORK/app"
"$BUILD_DIR/bench/passrun" --data "$WORK/app" --source "$WORK/src" --copy "$WORK/copy" --full >"$LOGS/pass.log"
same_tree "$WORK/src" "$WORK/copy"
# Beside data/main.db the tool takes that folder for its application folder; the pass made task 1.
cp "$BUILD_DIR/qinglange-cli" "$WORK/app/qinglange-cli"
CLI="$WORK/app/qinglange-cli"
FILES="$(find "$WORK/copy" -type f | wc -l)"

cp_restore() { timed cp cp -a "$WORK/copy" "$WORK/out-cp"; }
cli_restore() { timed cli env LANG=C "$CLI" restore 1 . --to "$WORK/out-cli"; }
round() {
    rm -rf "$WORK/out-cp" "$WORK/out-cli"
    take_turns "$1" cp_restore cli_restore
    same_tree "$WORK/copy" "$WORK/out-cli"
    same_tree "$WORK/copy" "$WORK/out-cp"
}

rounds round

cli_s="$(seconds_of cli)"
cp_s="$(seconds_of cp)"
peak="$(peak_of cli)"
ratio="$(ratio "$cli_s" "$cp_s")"
{
    echo "| Files | qinglange-cli restore s | cp -a s | Ratio | Target | Restore peak MiB |"
    echo "|---|---|---|---|---|---|"
    echo "| $FILES | $cli_s | $cp_s | $ratio | ≤ 1.0 | $peak |"
    echo
    echo "Medians of $REPS rounds after a warm-up, the two taking turns; every restore checked against the copy"
    echo "(same files, sizes and modification times). $(nproc) cores."
} | tee "$WORK/restore.md"
