# The pieces of the benchmark scripts that time one program against its peer in rounds (run.sh,
# restore.sh, sftp.sh). Sourced after scripts/setup.sh; messages name the script that sources it.

SCALE=1
WARM=0
# 0: rounds says nothing of each round (a script that announces its measurements itself).
ROUND_NOTES=1

# bench_options HELP-LINES ARGS...: reads --scale F, --reps N and --work DIR into SCALE, REPS and WORK;
# -h prints lines 2 to HELP-LINES of the script (its comment) and ends.
bench_options() {
    local help="$1"; shift
    while (($#)); do
        case "$1" in
            --scale) SCALE="$2"; shift ;;
            --reps) REPS="$2"; shift ;;
            --work) WORK="$2"; shift ;;
            -h|--help) sed -n "2,${help}p" "$0"; exit 0 ;;
            *) echo "${0##*/}: unknown option $1" >&2; exit 2 ;;
        esac
        shift
    done
}

# bench_work TARGET...: builds the targets, makes WORK absolute and gives it empty LOGS and TIMES folders.
bench_work() {
    cmake --build "$BUILD_DIR" --target "$@" -j "$JOBS" >/dev/null
    mkdir -p "$WORK"
    WORK="$(cd "$WORK" && pwd)"
    LOGS="$WORK/logs"
    TIMES="$WORK/times"
    rm -rf "$LOGS" "$TIMES"
    mkdir -p "$LOGS" "$TIMES"
}

scaled() { awk -v n="$1" -v s="$SCALE" 'BEGIN { printf "%d", n * s + 0.5 }'; }
note() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }
# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
# The median seconds and the peak resident MiB of what timed measured under KEY.
seconds_of() { awk '{ print $1 }' "$TIMES/$1" | median; }
peak_of() { awk '$2 > m { m = $2 } END { printf "%.0f", m / 1024 }' "$TIMES/$1"; }
# The median CPU seconds (user and system) of what timed measured under KEY.
cpu_of() { awk '{ print $3 }' "$TIMES/$1" | median; }

# timed KEY CMD...: runs CMD under GNU time after a sync, its output appended to LOGS/KEY.log;
# appends "seconds peak_kib cpu_seconds" (user and system) to TIMES/KEY unless warming up (WARM=1). A
# failing CMD ends the script.
timed() {
    local key="$1"; shift
    sync
    local t0 t1
    t0="$(date +%s%N)"
    if ! /usr/bin/time -f '%M %U %S' -o "$TIMES/.last" "$@" >>"$LOGS/$key.log" 2>&1; then
        echo "${0##*/}: failed: $* (see $LOGS/$key.log)" >&2
        tail -5 "$LOGS/$key.log" >&2
        exit 1
    fi
    t1="$(date +%s%N)"
    ((WARM)) || echo "$(awk -v d=$((t1 - t0)) 'BEGIN { printf "%.3f", d / 1e9 }')" \
        "$(tail -1 "$TIMES/.last" | awk '{ printf "%d %.2f", $1, $2 + $3 }')" >>"$TIMES/$key"
}

# take_turns ROUND FIRST SECOND: runs the two commands, FIRST first in odd rounds and SECOND first in
# even ones, so that neither always finds the caches warmed by the other.
take_turns() {
    if (($1 % 2)); then
        $2
        $3
    else
        $3
        $2
    fi
}

# rounds BODY: BODY once as warm-up (round 0), then REPS times measured (rounds 1 to REPS).
rounds() {
    local body="$1" i
    round_note "$body: warm-up"
    WARM=1; "$body" 0; WARM=0
    for ((i = 1; i <= REPS; i++)); do
        round_note "$body: round $i of $REPS"
        "$body" "$i"
    done
}
round_note() { if ((ROUND_NOTES)); then note "$@"; fi; }

# same_tree A B [PLACES]: both hold the same files with the same sizes and modification times, the times
# to PLACES decimal places of the second (default all: a copy to a server keeps whole seconds).
same_tree() {
    local places="${3:-9}"
    if ! cmp -s <(tree_listing "$1" "$places") <(tree_listing "$2" "$places"); then
        echo "${0##*/}: $2 differs from $1" >&2
        exit 1
    fi
}
tree_listing() {
    (cd "$1" && find . -type f -printf '%p %s %T@\n' | sed -E "s/(\\.[0-9]{0,$2})[0-9]*\$/\\1/; s/\\.\$//" | LC_ALL=C sort)
}
