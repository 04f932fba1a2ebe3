#!/usr/bin/env bash
# Versions that cost only what changed: a version of tree a made after 1 % of its files changed
# (0.5 % deleted, 0.5 % added), sharing the unchanged files with the version before it, against a
# full copy (the first version, which has nothing to share); then one more after a full pass from a
# source that is the copy folder with another 1 % changed (the pass's copy step timed too). Prints
# medians of time (until the version is on disk, and of the step alone) and of the extra bytes on
# disk (du, hard links counted once) and their ratios to the full copy's. Then a verify of a copy of tree a made by
# an MD5 pass, against md5sum of the same files, one process a core.
#
#   bench/versions.sh [--scale F] [--reps N] [--work DIR]
#
#   --scale F   file and folder counts of tree a times F (default 1: 100,000 files, about 2 GiB)
#   --reps N    measured rounds (default 3); each round makes a full version, changes the tree and
#               makes a shared one
#   --work DIR  folder for the tree and the versions (default $BENCH_WORK or /var/tmp/qinglan-bench-versions)
#
# The table goes to stdout and to WORK/versions.md.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/../scripts/setup.sh"

SCALE=1
REPS=3
WORK="${BENCH_WORK:-/var/tmp/qinglan-bench-versions}"
while (($#)); do
    case "$1" in
        --scale) SCALE="$2"; shift ;;
        --reps) REPS="$2"; shift ;;
        --work) WORK="$2"; shift ;;
        -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
        *) echo "versions.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

cmake --build "$BUILD_DIR" --target versionrun verifyrun passrun gen_tree -j "$JOBS" >/dev/null
RUN="$BUILD_DIR/bench/versionrun"
VERIFY="$BUILD_DIR/bench/verifyrun"
PASS="$BUILD_DIR/bench/passrun"
GEN="$BUILD_DIR/bench/gen_tree"
mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
trap 'rm -rf "$WORK/copy" "$WORK/src" "$WORK/save" "$WORK/data" "$WORK/vcopy" "$WORK/vdata"' EXIT

scaled() { awk -v n="$1" -v s="$SCALE" 'BEGIN { printf "%d", n * s + 0.5 }'; }
note() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f %%", 100 * a / b; else print "-" }'; }
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }

# version: makes one version and prints its result line with "synced=" the seconds until it was on
# disk (the version step and a sync after it: a full copy's writing otherwise goes on after the step
# has ended); fails the run when none was made.
version() {
    sync
    local out t0 t1
    t0="$(date +%s%N)"
    if ! out="$("$RUN" --data "$WORK/data" --copy "$WORK/copy" --save "$WORK/save" "$@")"; then
        echo "versions.sh: no version made: $out" >&2
        exit 1
    fi
    sync
    t1="$(date +%s%N)"
    echo "$(echo "$out" | head -1) synced=$(awk -v d=$((t1 - t0)) 'BEGIN { printf "%.3f", d / 1e9 }')"
}

note "making tree a at scale $SCALE"
rm -rf "$WORK/copy" "$WORK/save" "$WORK/data"
"$GEN" make --out "$WORK/copy" --files "$(scaled 100000)" --dirs "$(scaled 10000)" --seed 1 >/dev/null
FILES="$(find "$WORK/copy" -type f | wc -l)"
: >"$WORK/full.s"; : >"$WORK/full.b"; : >"$WORK/shared.s"; : >"$WORK/shared.b"; : >"$WORK/linked"
: >"$WORK/full.d"; : >"$WORK/shared.d"; : >"$WORK/fullpass.s"; : >"$WORK/fullpass.b"; : >"$WORK/compared"
: >"$WORK/fullpass.p"
for ((i = 1; i <= REPS; i++)); do
    rm -rf "$WORK/save" "$WORK/data"
    mkdir -p "$WORK/save"
    sleep 1.1
    note "round $i: full version"
    line="$(version)"
    field seconds "$line" >>"$WORK/full.s"
    field synced "$line" >>"$WORK/full.d"
    v1="$(ls "$WORK/save")"
    du -s -B1 "$WORK/save/$v1" | cut -f1 >>"$WORK/full.b"
    "$GEN" mutate --root "$WORK/copy" --seed $((100 + i)) --change 1 --delete 0.5 --add 0.5 >/dev/null
    sleep 1.1
    note "round $i: shared version after 1 % changed"
    line="$(version)"
    field seconds "$line" >>"$WORK/shared.s"
    field synced "$line" >>"$WORK/shared.d"
    field linked "$line" >>"$WORK/linked"
    v2="$(ls "$WORK/save" | grep -vx "$v1")"
    # du counts a file with several names once, under the first folder that names it.
    du -s -B1 "$WORK/save/$v1" "$WORK/save/$v2" | sed -n 2p | cut -f1 >>"$WORK/shared.b"
    # The source of the full pass: the copy folder as its last pass left it (times kept), 1 % changed.
    rm -rf "$WORK/src"
    cp -a "$WORK/copy" "$WORK/src"
    "$GEN" mutate --root "$WORK/src" --seed $((200 + i)) --change 1 --delete 0.5 --add 0.5 >/dev/null
    sleep 2.1 # a pass leaves files younger than two seconds for the next
    note "round $i: version after a full pass with 1 % changed"
    line="$(version --pass "$WORK/src")"
    field seconds "$line" >>"$WORK/fullpass.s"
    field pass "$line" >>"$WORK/fullpass.p"
    field compared "$line" >>"$WORK/compared"
    v3="$(ls "$WORK/save" | grep -vx -e "$v1" -e "$v2")"
    du -s -B1 "$WORK/save/$v1" "$WORK/save/$v2" "$WORK/save/$v3" | sed -n 3p | cut -f1 >>"$WORK/fullpass.b"
done

note "verify: an MD5 pass of tree a into a copy of its own, then verifies taking turns with md5sum"
rm -rf "$WORK/vcopy" "$WORK/vdata"
sleep 2.1 # a pass leaves files younger than two seconds for the next
"$PASS" --data "$WORK/vdata" --source "$WORK/copy" --copy "$WORK/vcopy" --full --md5 --no-progress >/dev/null
: >"$WORK/verify.s"; : >"$WORK/md5sum.s"
timed() { local t0 t1; t0="$(date +%s%N)"; "$@" >/dev/null || true; t1="$(date +%s%N)"; awk -v d=$((t1 - t0)) 'BEGIN { printf "%.3f\n", d / 1e9 }'; }
VFILES="$(find "$WORK/vcopy" -type f | wc -l)"
md5all() { find "$WORK/vcopy" -type f -print0 | xargs -0 -P"$(nproc)" md5sum; }
md5all >/dev/null
for ((i = 1; i <= REPS; i++)); do
    sync
    # The whole program, as md5sum's are timed: opening the task's database included.
    timed "$VERIFY" --data "$WORK/vdata" >>"$WORK/verify.s"
    "$VERIFY" --data "$WORK/vdata" >"$WORK/verify.line"
    sync
    timed md5all >>"$WORK/md5sum.s"
done

FS="$(median <"$WORK/full.s")"; SS="$(median <"$WORK/shared.s")"
FD="$(median <"$WORK/full.d")"; SD="$(median <"$WORK/shared.d")"
FB="$(median <"$WORK/full.b")"; SB="$(median <"$WORK/shared.b")"
PS="$(median <"$WORK/fullpass.s")"; PB="$(median <"$WORK/fullpass.b")"; PP="$(median <"$WORK/fullpass.p")"
VS="$(median <"$WORK/verify.s")"; MS="$(median <"$WORK/md5sum.s")"
{
    echo "Machine: $(nproc) cores, $(uname -sr), $(findmnt -no FSTYPE -T "$WORK") at $WORK; tree a at scale $SCALE" \
         "($FILES files, $(awk -v b="$FB" 'BEGIN { printf "%.2f GiB", b / 1073741824 }') on disk); $REPS rounds, medians," \
         "warm page cache; $(median <"$WORK/linked") files shared by name in the shared version."
    echo
    echo "| Version | Seconds until on disk | Seconds of the step | Extra bytes on disk (du) | Time / full (on disk) | Time / full (step) | Bytes / full | Targets |"
    echo "|---|---|---|---|---|---|---|---|"
    echo "| full copy (first version) | $FD | $FS | $FB | 100 % | 100 % | 100 % | |"
    echo "| shared, after 1 % changed | $SD | $SS | $SB | $(ratio "$SD" "$FD") | $(ratio "$SS" "$FS") | $(ratio "$SB" "$FB") | ≤ 15 % time, ≤ 5 % bytes |"
    echo "| shared, after a full pass and 1 % changed | | $PS | $PB | | $(ratio "$PS" "$FS") | $(ratio "$PB" "$FB") | ≤ 5 % bytes |"
    echo
    echo "The version after a full pass compared $(median <"$WORK/compared") files by their bytes; its step took" \
         "$(awk -v a="$PS" -v b="$SS" 'BEGIN { printf "%.2f", a / b }') × the step after a differential pass (target ≤ 1.5 ×)." \
         "The full pass's copy step before it took $PP s."
    echo
    echo "| Verify of a copy of tree a (MD5 pass, $VFILES files, $(field checked "$(cat "$WORK/verify.line")") read) | Seconds | Peer | Peer seconds | Ratio | Target |"
    echo "|---|---|---|---|---|---|"
    echo "| verifyrun | $VS | xargs -0 -P$(nproc) md5sum | $MS | $(awk -v a="$VS" -v b="$MS" 'BEGIN { printf "%.2f", a / b }') | ≤ 1.2 |"
} | tee "$WORK/versions.md"
