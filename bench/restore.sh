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

SCALE=1
REPS=5
WORK="${BENCH_WORK:-/var/tmp/qinglan-bench-restore}"
while (($#)); do
    case "$1" in
        --scale) SCALE="$2"; shift ;;
        --reps) REPS="$2"; shift ;;
        --work) WORK="$2"; shift ;;
        -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
        *) echo "restore.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

cmake --build "$BUILD_DIR" --target passrun gen_tree qinglange-cli -j "$JOBS" >/dev/null
GEN="$BUILD_DIR/bench/gen_tree"
mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
LOGS="$WORK/logs"
rm -rf "$LOGS" "$WORK/times"
mkdir -p "$LOGS" "$WORK/times"
trap 'rm -rf "$WORK/src" "$WORK/copy" "$WORK/app" "$WORK/out-cp" "$WORK/out-cli"' EXIT

scaled() { awk -v n="$1" -v s="$SCALE" 'BEGIN { printf "%d", n * s + 0.5 }'; }
note() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# timed KEY CMD...: runs CMD under GNU time after a sync; appends "seconds peak_kib" to times/KEY
# unless warming up.
WARM=0
timed() {
    local key="$1"; shift
    sync
    local t0 t1
    t0="$(date +%s%N)"
    if ! /usr/bin/time -f '%M' -o "$WORK/times/.last" "$@" >>"$LOGS/$key.log" 2>&1; then
        echo "restore.sh: failed: $* (see $LOGS/$key.log)" >&2
        tail -5 "$LOGS/$key.log" >&2
        exit 1
    fi
    t1="$(date +%s%N)"
    ((WARM)) || echo "$(awk -v d=$((t1 - t0)) 'BEGIN { printf "%.3f", d / 1e9 }') $(tail -1 "$WORK/times/.last")" \
        >>"$WORK/times/$key"
}

# Both hold the same files with the same sizes and modification times.
same_tree() {
    if ! cmp -s <(cd "$1" && find . -type f -printf '%p %s %T@\n' | LC_ALL=C sort) \
                <(cd "$2" && find . -type f -printf '%p %s %T@\n' | LC_ALL=C sort); then
        echo "restore.sh: $2 differs from $1" >&2
        exit 1
    fi
}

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

round() {
    rm -rf "$WORK/out-cp" "$WORK/out-cli"
    # Who goes first changes every round: neither always finds the disk's caches warmed by the other.
    if (($1 % 2)); then
        timed cp cp -a "$WORK/copy" "$WORK/out-cp"
        timed cli env LANG=C "$CLI" restore 1 . --to "$WORK/out-cli"
    else
        timed cli env LANG=C "$CLI" restore 1 . --to "$WORK/out-cli"
        timed cp cp -a "$WORK/copy" "$WORK/out-cp"
    fi
    same_tree "$WORK/copy" "$WORK/out-cli"
    same_tree "$WORK/copy" "$WORK/out-cp"
}

note "warm-up"
WARM=1; round 0; WARM=0
for ((i = 1; i <= REPS; i++)); do
    note "round $i of $REPS"
    round "$i"
done

cli_s="$(awk '{ print $1 }' "$WORK/times/cli" | median)"
cp_s="$(awk '{ print $1 }' "$WORK/times/cp" | median)"
peak="$(awk '$2 > m { m = $2 } END { printf "%.0f", m / 1024 }' "$WORK/times/cli")"
ratio="$(awk -v a="$cli_s" -v b="$cp_s" 'BEGIN { printf "%.2f", a / b }')"
{
    echo "| Files | qinglange-cli restore s | cp -a s | Ratio | Target | Restore peak MiB |"
    echo "|---|---|---|---|---|---|"
    echo "| $FILES | $cli_s | $cp_s | $ratio | ≤ 1.0 | $peak |"
    echo
    echo "Medians of $REPS rounds after a warm-up, the two taking turns; every restore checked against the copy"
    echo "(same files, sizes and modification times). $(nproc) cores."
} | tee "$WORK/restore.md"
