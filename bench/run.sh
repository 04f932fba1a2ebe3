#!/usr/bin/env bash
# Times backup passes (bench/passrun) against cp -a, rsync and md5sum on the same trees, side by side
# in one run, and prints a table of medians, ratios and peak memory.
#
#   bench/run.sh [--quick] [--scale F] [--reps N] [--work DIR] [--real DIR] [--corpora a,b,c,d,t] [--loaded]
#                [--keep]
#
#   --quick      scale 0.1, the real tree from share/doc only: a few minutes
#   --scale F    file and folder counts of the generated trees times F (default 1: 100,000 and
#                1,000,000 files; d: 100,000, 200,000 and 1,000,000)
#   --reps N     measured runs of each measurement after the warm-up (default 3)
#   --work DIR   folder for the trees and copies (default $BENCH_WORK or /var/tmp/qinglan-bench);
#                a full run needs about 45 GiB and 7.5 million inodes there (d alone: about 25 GiB, 4 million)
#   --real DIR   the real tree of corpus c (default the system's share folder)
#   --corpora    which corpora to run (default a,b,c,d,t; t: the tiny trees of d's shape, 10, 100 and
#                1,000 files, never scaled, with 100 automatic passes in one process over the last)
#   --loaded     one busy loop a core runs beside every measurement, pass and peer alike
#   --keep       keep the trees and copies afterwards (default: only the results are kept)
#
# The table goes to stdout and to WORK/results.md; every pass's output lies in WORK/logs.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/../scripts/setup.sh"
source "$HERE/lib.sh"

# Each measurement is announced once, its rounds go unannounced.
ROUND_NOTES=0
REPS=3
WORK="${BENCH_WORK:-/var/tmp/qinglan-bench}"
REAL=/usr/share
CORPORA=a,b,c,d,t
KEEP=0
LOADED=0
while (($#)); do
    case "$1" in
        --quick) SCALE=0.1; REAL=/usr/share/doc ;;
        --scale) SCALE="$2"; shift ;;
        --reps) REPS="$2"; shift ;;
        --work) WORK="$2"; shift ;;
        --real) REAL="$2"; shift ;;
        --corpora) CORPORA="$2"; shift ;;
        --keep) KEEP=1 ;;
        --loaded) LOADED=1 ;;
        -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
        *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

bench_work passrun gen_tree
PASSRUN="$BUILD_DIR/bench/passrun"
GEN="$BUILD_DIR/bench/gen_tree"
TIME=/usr/bin/time

LOOPS=()
stop_loops() {
    if ((${#LOOPS[@]})); then
        kill "${LOOPS[@]}" 2>/dev/null || true
        wait "${LOOPS[@]}" 2>/dev/null || true
    fi
    LOOPS=()
}
cleanup() { stop_loops; ((KEEP)) || rm -rf "$WORK"/corpus-* "$WORK"/dst-* "$WORK"/files-* "$WORK/done"; }
trap cleanup EXIT

# cpu_timed KEY CMD...: runs CMD once under GNU time, writes its CPU seconds (user and system) to TIMES/KEY.
cpu_timed() {
    local key="$1"; shift
    local tfile="$TIMES/.last" log="$LOGS/$key.log"
    if ! "$TIME" -f '%U %S' -o "$tfile" "$@" >>"$log" 2>&1; then
        echo "run.sh: failed: $* (see $log)" >&2
        exit 1
    fi
    awk '{ printf "%.3f\n", $1 + $2 }' "$tfile" >"$TIMES/$key"
}

# passrun KEY ARGS...: a timed pass, which must end with its result line.
passrun() {
    local key="$1"; shift
    timed "$key" "$PASSRUN" "$@"
    grep -q '^result count=' "$LOGS/$key.log" || { echo "run.sh: no result line in $LOGS/$key.log" >&2; exit 1; }
}

# Source and copy hold the same files with the same sizes (a cheap check of each copy; a full pass
# makes no empty folders, so folders are left out).
same_sizes() {
    local a="$1" b="$2"
    if ! cmp -s <(cd "$a" && find . -type f -printf '%p %s\n' | LC_ALL=C sort) \
                <(cd "$b" && find . -type f -printf '%p %s\n' | LC_ALL=C sort); then
        echo "run.sh: $b differs from $a" >&2
        exit 1
    fi
}

# The passes see only entries older than two seconds.
settle() { sync; sleep 2.2; }

count_files() { find "$1" -type f | wc -l; }

# --- measurements on one tree -------------------------------------------------------------------

first_round() {
    local c="$CUR"
    rm -rf "$WORK/dst-$c-cp" "$WORK/dst-$c-rsync" "$WORK/dst-$c-pass" "$WORK/dst-$c-data"
    timed "$c.first.cp" cp -a "$WORK/corpus-$c" "$WORK/dst-$c-cp"
    timed "$c.first.rsync" rsync -a "$WORK/corpus-$c/" "$WORK/dst-$c-rsync/"
    mkdir -p "$WORK/dst-$c-data"
    passrun "$c.first.pass" --data "$WORK/dst-$c-data" --source "$WORK/corpus-$c" --copy "$WORK/dst-$c-pass" --full
}

nochange_round() {
    local c="$CUR"
    passrun "$c.nochange.pass" --data "$WORK/dst-$c-data" --source "$WORK/corpus-$c" --copy "$WORK/dst-$c-pass" --diff
    timed "$c.nochange.rsync" rsync -a --delete "$WORK/corpus-$c/" "$WORK/dst-$c-rsync/"
}

change_round() {
    local c="$CUR"
    "$GEN" mutate --root "$WORK/corpus-$c" --seed $((100 + $1)) --change 1 --delete 0.5 --add 0.5 >>"$LOGS/$c.mutate.log"
    settle
    passrun "$c.change.pass" --data "$WORK/dst-$c-data" --source "$WORK/corpus-$c" --copy "$WORK/dst-$c-pass" --diff
    timed "$c.change.rsync" rsync -a --delete "$WORK/corpus-$c/" "$WORK/dst-$c-rsync/"
}

# The parallel peer runs one md5sum a core; trees a and c keep the single md5sum as well, the peer
# of their earlier figures.
md5_round() {
    local c="$CUR"
    passrun "$c.md5.pass" --data "$WORK/dst-$c-md5" --source "$WORK/corpus-$c" --copy "$WORK/dst-$c-pass" --diff --md5
    [[ "$c" == d ]] || timed "$c.md5.md5sum" xargs -0 -a "$WORK/files-$c" md5sum
    timed "$c.md5.pmd5sum" xargs -0 -a "$WORK/files-$c" -P "$JOBS" md5sum
}

# The first MD5 pass of the task that compared by file information fills every digest; each round
# fills those of a copy of that task's data folder.
fill_round() {
    local c="$CUR"
    rm -rf "$WORK/dst-$c-fill"
    cp -a "$WORK/dst-$c-data" "$WORK/dst-$c-fill"
    passrun "$c.fill.pass" --data "$WORK/dst-$c-fill" --source "$WORK/corpus-$c" --copy "$WORK/dst-$c-pass" --diff --md5
    timed "$c.fill.pmd5sum" xargs -0 -a "$WORK/files-$c" -P "$JOBS" md5sum
}

measure_tree() {
    CUR="$1"
    local c="$1"
    note "corpus $c: first pass against cp -a and rsync -a"
    rounds first_round
    rm -rf "$WORK/dst-$c-cp"
    same_sizes "$WORK/corpus-$c" "$WORK/dst-$c-pass"
    settle
    note "corpus $c: differential pass, nothing changed"
    rounds nochange_round
    note "corpus $c: differential pass after 1% changed, 0.5% deleted, 0.5% added"
    rounds change_round
    same_sizes "$WORK/corpus-$c" "$WORK/dst-$c-pass"
    same_sizes "$WORK/corpus-$c" "$WORK/dst-$c-rsync"
    note "corpus $c: MD5 pass, nothing changed, against md5sum"
    # A task of its own, in MD5 mode from its first pass: switching the info task over would time
    # the one-off filling of every digest instead.
    mkdir -p "$WORK/dst-$c-md5"
    WARM=1 passrun "$c.md5.first" --data "$WORK/dst-$c-md5" --source "$WORK/corpus-$c" --copy "$WORK/dst-$c-pass" --full --md5
    find "$WORK/corpus-$c" -type f -print0 >"$WORK/files-$c"
    rounds md5_round
    note "corpus $c: first MD5 pass of the task that compared by file information, against md5sum"
    rounds fill_round
    rm -rf "$WORK/dst-$c-rsync" "$WORK/dst-$c-fill"
}

# Trees b, ds and dl only scale: one first pass to fill the snapshot, then the no-change passes.
measure_scaling() {
    CUR="$1"
    local c="$1"
    note "corpus $c: first pass (once, to fill the snapshot)"
    WARM=0
    mkdir -p "$WORK/dst-$c-data"
    passrun "$c.first.pass" --data "$WORK/dst-$c-data" --source "$WORK/corpus-$c" --copy "$WORK/dst-$c-pass" --full
    timed "$c.first.rsync" rsync -a "$WORK/corpus-$c/" "$WORK/dst-$c-rsync/"
    settle
    note "corpus $c: differential pass, nothing changed"
    rounds nochange_round
    same_sizes "$WORK/corpus-$c" "$WORK/dst-$c-pass"
}

# The tiny trees: the fixed cost of a pass. Their runs are short, so they take more rounds; over the
# largest, 100 automatic passes in one process as the window runs them (one second apart), CPU
# seconds of the whole run.
measure_tiny() {
    local c="$1" REPS=$((REPS * 3))
    measure_scaling "$c"
    if [[ "$c" == t1000 ]]; then
        note "corpus $c: 100 automatic passes in one process"
        cpu_timed "$c.auto100.pass" "$PASSRUN" --data "$WORK/dst-$c-data" --source "$WORK/corpus-$c" \
            --copy "$WORK/dst-$c-pass" --auto 0 --passes 100 --no-progress
    fi
}

# --- corpora ------------------------------------------------------------------------------------

# Corpus d is three trees of one shape: d (measured like a), ds and dl (half and five times its
# files, measured like b, for scaling and memory). Their names share no prefix, for the globs.
declare -A FILES SIZES
bytes() { awk -v b="${SIZES[$1]:-0}" 'BEGIN { printf "%.2f GiB", b / 1073741824 }'; }
IFS=, read -r -a WANT <<<"$CORPORA"
TREES=()
for c in "${WANT[@]}"; do
    case "$c" in
        a|b|c) TREES+=("$c") ;;
        d) TREES+=(ds d dl) ;;
        t) TREES+=(t10 t100 t1000) ;;
        *) echo "run.sh: unknown corpus $c" >&2; exit 2 ;;
    esac
done
deep() { # KEY FILES SEED PROFILE [unscaled]
    note "making corpus $1 (deep shape)"
    local files="$2" dirs=$(($2 / 10))
    [[ "${5:-}" == unscaled ]] || { files="$(scaled "$files")"; dirs="$(scaled "$dirs")"; }
    "$GEN" make --out "$WORK/corpus-$1" --files "$files" --dirs "$((dirs > 0 ? dirs : 1))" --seed "$3" \
        --shape deep --profile "$4" >"$LOGS/$1.make.log"
}
rm -rf "$WORK/done"
for c in "${TREES[@]}"; do
    rm -rf "$WORK/corpus-$c" "$WORK/dst-$c-"*
    case "$c" in
        a) note "making corpus a"
           "$GEN" make --out "$WORK/corpus-a" --files "$(scaled 100000)" --dirs "$(scaled 10000)" --seed 1 >"$LOGS/a.make.log" ;;
        b) note "making corpus b"
           "$GEN" make --out "$WORK/corpus-b" --files "$(scaled 1000000)" --dirs "$(scaled 100000)" --seed 2 \
               --profile small >"$LOGS/b.make.log" ;;
        c) note "copying corpus c from $REAL (no links, no hidden entries)"
           rsync -a --no-links --exclude='.*' "$REAL/" "$WORK/corpus-c/" >"$LOGS/c.make.log" 2>&1 ;;
        # The timed tree has a's file sizes; the two of the scaling and memory line only small files, so
        # that the million-file tree and its copies fit on a disk of a few tens of GiB.
        d) deep d 200000 5 mixed ;;
        ds) deep ds 100000 4 small ;;
        dl) deep dl 1000000 6 small ;;
        t10) deep t10 10 7 mixed unscaled ;;
        t100) deep t100 100 8 mixed unscaled ;;
        t1000) deep t1000 1000 9 mixed unscaled ;;
    esac
    FILES[$c]="$(count_files "$WORK/corpus-$c")"
    SIZES[$c]="$(du -sb "$WORK/corpus-$c" | cut -f1)"
done
settle

if ((LOADED)); then
    note "one busy loop on each of $(nproc) cores beside every measurement"
    for ((i = 0; i < $(nproc); i++)); do
        bash -c 'while :; do :; done' &
        LOOPS+=($!)
    done
fi
for c in "${TREES[@]}"; do
    case "$c" in
        b|ds|dl) measure_scaling "$c" ;;
        t*) measure_tiny "$c" ;;
        *) measure_tree "$c" ;;
    esac
    # Removing a million files takes minutes: that waits for the end, after the table.
    mkdir -p "$WORK/done"
    mv "$WORK/corpus-$c" "$WORK/dst-$c-"* "$WORK/done/"
done

stop_loops

# --- table --------------------------------------------------------------------------------------

# The peak resident bytes a file of what timed measured under KEY, for FILES files.
per_file() { [[ -f "$TIMES/$1" ]] && awk -v n="$2" '$2 > m { m = $2 } END { printf "%.0f", m * 1024 / n }' "$TIMES/$1"; }

row() { # corpus measurement passkey peerkey peername target
    local c="$1" what="$2" pk="$3" qk="$4" peer="$5" target="$6"
    [[ -f "$TIMES/$pk" && -f "$TIMES/$qk" ]] || return 0
    local p q
    p="$(seconds_of "$pk")"; q="$(seconds_of "$qk")"
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "${c:0:1} (${FILES[$c]} files)" "$what" "$p" "$peer" "$q" \
        "$(ratio "$p" "$q")" "$target" "$(peak_of "$pk")" "$(per_file "$pk" "${FILES[$c]}")"
}

{
    echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr);" \
         "scale $SCALE, $REPS measured runs after one warm-up ($((REPS * 3)) on the tiny trees), medians in seconds," \
         "warm page cache$( ((LOADED)) && echo ", one busy loop a core beside every run")."
    echo
    for c in "${TREES[@]}"; do
        case "$c" in
            c) echo "Corpus c: a copy of $REAL, ${FILES[c]} files, $(bytes c)." ;;
            t*) echo "Corpus $c: made by bench/gen_tree --shape deep, ${FILES[$c]} files, $(bytes "$c")." ;;
            d|ds|dl) echo "Corpus d: made by bench/gen_tree --shape deep, ${FILES[$c]} files, $(bytes "$c")," \
                          "$(sed -n 's/.*mean_depth=\([0-9.]*\) mean_path=\([0-9]*\).*/mean depth \1, mean path \2 bytes/p' \
                                "$LOGS/$c.make.log")." ;;
            *) echo "Corpus $c: made by bench/gen_tree, ${FILES[$c]} files, $(bytes "$c")." ;;
        esac
    done
    echo
    echo "| Corpus | Measurement | Pass s | Peer | Peer s | Ratio | Target | Pass peak MiB | Pass bytes/file |"
    echo "|---|---|---|---|---|---|---|---|---|"
    for c in "${TREES[@]}"; do
        # first pass, no change, 1% changed, MD5 against the parallel md5sum, the MD5 filling
        case "$c" in
            d|ds|dl) t=("≤ 0.8" "≤ 0.5" "≤ 0.6" "≤ 1.0" "≤ 1.2") ;;
            c) t=("≤ 0.8" "≤ 0.5" "≤ 0.5" "≤ 1.0" "≤ 1.2") ;;
            t*) t=("-" "≤ 1.0" "-" "-" "-") ;;
            *) t=("≤ 0.8" "≤ 0.5" "≤ 0.6" "≤ 1.0" "≤ 1.2") ;;
        esac
        # Beside the busy loops only the first pass and the MD5 pass have targets.
        ((LOADED)) && t=("≤ 1.0" "-" "-" "≤ 1.5" "-")
        row "$c" "first pass" "$c.first.pass" "$c.first.cp" "cp -a" "${t[0]}"
        row "$c" "first pass" "$c.first.pass" "$c.first.rsync" "rsync -a" "-"
        row "$c" "no change" "$c.nochange.pass" "$c.nochange.rsync" "rsync -a --delete" "${t[1]}"
        row "$c" "1% changed" "$c.change.pass" "$c.change.rsync" "rsync -a --delete" "${t[2]}"
        row "$c" "MD5, no change" "$c.md5.pass" "$c.md5.md5sum" "md5sum" "≤ 1.0 (0.5)"
        row "$c" "MD5, no change" "$c.md5.pass" "$c.md5.pmd5sum" "xargs -P$JOBS md5sum" "${t[3]}"
        row "$c" "MD5 filling" "$c.fill.pass" "$c.fill.pmd5sum" "xargs -P$JOBS md5sum" "${t[4]}"
    done
    if [[ -f "$TIMES/t1000.auto100.pass" ]]; then
        echo
        echo "100 automatic passes over ${FILES[t1000]} files in one process, nothing changed:" \
             "$(awk '{ printf "%.1f", $1 * 10 }' "$TIMES/t1000.auto100.pass") ms of CPU a pass (target ≤ 15)."
    fi
    if [[ -f "$TIMES/a.nochange.pass" && -f "$TIMES/b.nochange.pass" ]]; then
        echo
        echo "Scaling of the no-change pass, ${FILES[b]} against ${FILES[a]} files: pass" \
             "$(ratio "$(seconds_of b.nochange.pass)" "$(seconds_of a.nochange.pass)")×, rsync" \
             "$(ratio "$(seconds_of b.nochange.rsync)" "$(seconds_of a.nochange.rsync)")× (target ≤ 11×);" \
             "peak memory of the no-change pass over ${FILES[b]} files: $(peak_of b.nochange.pass) MiB (target ≤ 500 MB)."
    fi
    if [[ -f "$TIMES/ds.nochange.pass" && -f "$TIMES/dl.nochange.pass" ]]; then
        echo
        echo "Scaling of the no-change pass on d, ${FILES[dl]} against ${FILES[ds]} files" \
             "($(ratio "${FILES[dl]}" "${FILES[ds]}")× the files): pass" \
             "$(ratio "$(seconds_of dl.nochange.pass)" "$(seconds_of ds.nochange.pass)")×, rsync" \
             "$(ratio "$(seconds_of dl.nochange.rsync)" "$(seconds_of ds.nochange.rsync)")× (target ≤ 10.5× for 10×);" \
             "peak memory over ${FILES[dl]} files: no-change pass $(per_file dl.nochange.pass "${FILES[dl]}") bytes a file" \
             "(target ≤ 300), first pass $(per_file dl.first.pass "${FILES[dl]}") bytes a file (target ≤ 400)."
    fi
} | tee "$WORK/results.md"
