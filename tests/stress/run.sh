#!/usr/bin/env bash
# Long reliability runs of the backup engine through the headless pass runner, by hand, as root:
#
#   tests/stress/run.sh [ROUNDS] [SOAK_SECONDS]
#
#   kills  ROUNDS passes (default 30) killed with SIGKILL at random moments, spread over first,
#          full and differential passes (the last third in MD5 mode) of a changing tree of a few
#          thousand files; after each kill a normal pass, then: copy folder equal to the source
#          (diff -r), every database passes its integrity check, the snapshot holds exactly the
#          source paths once each, no journal or temporary file left.
#   disk   copy folder (and, in one case, the data folder) on a size-limited tmpfs that fills up
#          during a pass: the pass ends as failed (passrun's status 2, disk full), the databases stay
#          intact, nothing half-written lies under a real name, and once space is freed the next
#          pass completes the copy.
#   churn  files appearing, vanishing, growing and turning unreadable while automatic passes
#          run (as an unprivileged user, so that unreadable means unreadable); after the churn a
#          normal pass leaves the copy equal to the source.
#   swaps  (root) while passes in delete mode run, another user's swaps of copy folders for links to
#          a private folder and back, as fast as a shell can: one folder the pass removes as
#          redundant, one it copies into; the private folder stays byte for byte, and after each
#          round a normal pass leaves the copy equal to the source.
#   soak   eight automatic tasks at 15-second intervals over changing sources for SOAK_SECONDS
#          (default 600), versions on: every version row has its folder, copies equal their
#          sources afterwards, resident memory of every runner stays flat.
#
# Environment: BUILD_DIR (default build/), ITEMS (default "kills disk churn swaps soak"), SEED (random
# seed, printed), KEEP=1 keeps the work folder. HOME and XDG folders point into the work folder,
# so no real trash or settings are touched. Ends non-zero when any check failed.
set -uo pipefail

FAILS=0
KILLS=0
KILL_PHASES=""
FILES_CHECKED=0
PASSES=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
note() { echo "  $*"; }

# One SQL text on an encrypted database through the sqlcipher shell; prints the result rows.
dbq() { printf "PRAGMA key='%s';\n%s\n" "$KEY" "$2" | sqlcipher -batch -noheader "$1" 2>&1; }

# passrun LOG ARGS...: one pass in the foreground, its output in LOG; returns passrun's status (0 成功,
# 1 有警告, 2 失败, 3 已取消).
passrun() {
    local log=$1; shift
    "$PASSRUN" "$@" >"$log" 2>&1
    local rc=$?
    PASSES=$((PASSES + 1))
    return $rc
}

# Milliseconds since the epoch.
now_ms() { date +%s%3N; }

# The copy equals the source: same names, same contents, nothing extra on either side. Empty source
# folders are left out: a full pass copies files and the folders on their way only.
check_equal() {
    local src=$1 copy=$2 what=$3 d
    diff -r -q "$src" "$copy" >"$WORK/diff.all" 2>&1
    cp "$WORK/diff.all" "$WORK/diff.out"
    while IFS= read -r d; do
        grep -vxF "Only in $(dirname "$d"): $(basename "$d")" "$WORK/diff.out" >"$WORK/diff.tmp"
        mv "$WORK/diff.tmp" "$WORK/diff.out"
    done < <(find "$src" -mindepth 1 -type d -empty)
    if [[ -s "$WORK/diff.out" ]]; then
        fail "$what: copy differs from source ($(wc -l <"$WORK/diff.out") entries), first: $(head -3 "$WORK/diff.out" | tr '\n' ' ')"
        return 1
    fi
    FILES_CHECKED=$((FILES_CHECKED + $(find "$src" -type f | wc -l)))
}

# Every database of a data folder passes its integrity check; the task's snapshot holds exactly the
# source's files and folders, each once; nothing but the database files, with the write-ahead logs
# they keep beside them, is left in data/.
check_data() {
    local data=$1 src=$2 what=$3 db
    for db in "$data"/data/*.db; do
        local r
        r="$(dbq "$db" "PRAGMA integrity_check;")"
        [[ "$r" == "ok" ]] || fail "$what: $(basename "$db") integrity: $r"
    done
    local extra
    extra="$(find "$data/data" -mindepth 1 ! -name '*.db' ! -name '*.db-wal' ! -name '*.db-shm' | head -3)"
    [[ -z "$extra" ]] || fail "$what: left in data/: $extra"
    [[ -n "$src" ]] || return 0
    local bak
    bak="$(ls "$data"/data/bak_*.db 2>/dev/null | head -1)"
    [[ -n "$bak" ]] || { fail "$what: no task database"; return 1; }
    dbq "$bak" "select path from main where type='file' order by path;" >"$WORK/rows.f"
    dbq "$bak" "select path from main where type='dir' order by path;" >"$WORK/rows.d"
    (cd "$src" && find . -mindepth 1 -type f | sed "s|^\.|$src|" | LC_ALL=C sort) >"$WORK/tree.f"
    (cd "$src" && find . -mindepth 1 -type d | sed "s|^\.|$src|" | LC_ALL=C sort) >"$WORK/tree.d"
    LC_ALL=C sort -o "$WORK/rows.f" "$WORK/rows.f"
    LC_ALL=C sort -o "$WORK/rows.d" "$WORK/rows.d"
    cmp -s "$WORK/rows.f" "$WORK/tree.f" ||
        fail "$what: file rows differ from source files: $(diff "$WORK/rows.f" "$WORK/tree.f" | grep -c '^[<>]') lines"
    cmp -s "$WORK/rows.d" "$WORK/tree.d" ||
        fail "$what: folder rows differ from source folders: $(diff "$WORK/rows.d" "$WORK/tree.d" | grep -c '^[<>]') lines"
}

# Files whose copy exists under its real name but differs from its source (a half-written file).
check_no_torn() {
    local src=$1 copy=$2 what=$3 torn=0 f
    while IFS= read -r -d '' f; do
        local rel=${f#"$copy"}
        [[ -f "$src$rel" ]] || continue
        cmp -s "$f" "$src$rel" || { torn=$((torn + 1)); note "torn: $rel"; }
    done < <(find "$copy" -type f -print0)
    ((torn == 0)) || fail "$what: $torn copies differ from their source under their real name"
}

# A few files of several MiB.
add_big_files() {
    local dir=$1 n=$2 i
    mkdir -p "$dir"
    for ((i = 0; i < n; i++)); do
        head -c $(((2 + RANDOM % 7) * 1024 * 1024 + RANDOM)) /dev/urandom >"$dir/big_$i.bin"
    done
}

# Changes of a tree between passes: rewritten, deleted and added files, and now and then a renamed
# folder, a new empty folder and a grown big file. The pause keeps new files from being taken for
# files being written at scan time.
change_tree() {
    local src=$1 round=$2
    "$GEN_TREE" mutate --root "$src" --seed "$round" --change 2 --delete 1 --add 1 >/dev/null
    if ((round % 4 == 0)); then
        local d
        d="$(find "$src" -mindepth 2 -type d | sort | sed -n "$((1 + RANDOM % 20))p")"
        [[ -n "$d" ]] && mv "$d" "$d.r$round"
        mkdir -p "$src/empty_$round"
        local big
        big="$(find "$src" -name 'big_*.bin' | sort | sed -n "$((1 + RANDOM % 4))p")"
        [[ -n "$big" ]] && head -c $((1024 * 1024 + RANDOM)) /dev/urandom >>"$big"
    fi
    sleep 2.2
}

# ---------------------------------------------------------------------------------------------
kills_item() {
    echo "== kills: $ROUNDS rounds"
    local base="$WORK/kills" src="$WORK/kills/src"
    mkdir -p "$base"
    "$GEN_TREE" make --out "$src" --files 3000 --dirs 150 --seed "$SEED" --profile mixed >/dev/null
    add_big_files "$src/large" 6
    sleep 2.2

    # Lengths of an unkilled pass of each kind; the kill moments are spread over them.
    local t0 d_first d_full d_diff
    t0=$(now_ms); passrun "$base/warm.log" --data "$base/first" --source "$src" --copy "$base/first-copy"
    d_first=$(($(now_ms) - t0))
    passrun "$base/warm.log" --data "$base/main" --source "$src" --copy "$base/copy" || fail "kills: first pass"
    check_equal "$src" "$base/copy" "kills: first pass"
    t0=$(now_ms); passrun "$base/warm.log" --data "$base/main" --source "$src" --copy "$base/copy" --full
    d_full=$(($(now_ms) - t0))
    change_tree "$src" 1000
    t0=$(now_ms); passrun "$base/warm.log" --data "$base/main" --source "$src" --copy "$base/copy" --diff
    d_diff=$(($(now_ms) - t0))
    check_equal "$src" "$base/copy" "kills: differential pass"
    note "pass lengths: first ${d_first} ms, full ${d_full} ms, differential ${d_diff} ms"
    # Differential passes after a change are short; measure them against a changed tree each time.

    local r
    for ((r = 1; KILLS < ROUNDS && r <= 2 * ROUNDS; r++)); do
        local kind md5=() data copy mode=() span
        case $((r % 3)) in
            0) kind=first ;; 1) kind=full ;; 2) kind=diff ;;
        esac
        ((r > ROUNDS * 2 / 3)) && md5=(--md5)
        change_tree "$src" "$r"
        if [[ $kind == first ]]; then
            data="$base/first"; copy="$base/first-copy"
            rm -rf "$data" "$copy"
            span=$d_first
        else
            data="$base/main"; copy="$base/copy"
            mode=("--$kind")
            if [[ $kind == full ]]; then span=$d_full; else span=$((d_diff * 2)); fi
        fi
        ((${#md5[@]})) && span=$((span * 2))
        local delay=$((RANDOM * span / 32768))
        "$PASSRUN" --data "$data" --source "$src" --copy "$copy" "${mode[@]}" "${md5[@]}" >"$base/killed.log" 2>&1 &
        local pid=$!
        sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
        local phase
        if kill -9 "$pid" 2>/dev/null; then
            wait "$pid" 2>/dev/null
            phase="$(grep -v '^result\|^progress\|^failure' "$base/killed.log" | tail -1)"
            [[ -n "$phase" ]] || phase="start"
            KILLS=$((KILLS + 1))
            KILL_PHASES+="$kind/$phase "
        else
            wait "$pid"; phase="ended"
        fi
        PASSES=$((PASSES + 1))
        note "round $r: $kind${md5:+ md5} pass, kill after $delay ms ($phase)"
        local before=$FAILS
        passrun "$base/after.log" --data "$data" --source "$src" --copy "$copy" "${md5[@]}" ||
            fail "round $r: pass after the kill ended with $?"
        check_equal "$src" "$copy" "round $r"
        check_data "$data" "$src" "round $r"
        # A fault found is reported once: a full pass brings the copy back in step for the next rounds.
        if ((FAILS > before)) && [[ -f "$data/data/main.db" ]]; then
            passrun "$base/heal.log" --data "$data" --source "$src" --copy "$copy" --full "${md5[@]}"
        fi
    done
    echo "kills survived: $KILLS in $((r - 1)) rounds"
    echo "kill moments (pass kind/last report): $(tr ' ' '\n' <<<"$KILL_PHASES" | grep -v '^$' | sort | uniq -c | awk '{printf "%s×%s ", $2, $1}')"
}

# ---------------------------------------------------------------------------------------------
mount_small() {
    local dir=$1 size=$2
    mkdir -p "$dir"
    mount -t tmpfs -o "size=$size" tmpfs "$dir" 2>/dev/null || return 1
    MOUNTS+=("$dir")
}

disk_case() {
    local name=$1 data=$2 copy=$3 first_full=$4 disk=$5
    local src="$WORK/disk/src-$name"
    rm -rf "$src"
    "$GEN_TREE" make --out "$src" --files 40 --dirs 4 --seed 3 --profile small >/dev/null
    if [[ $first_full == no ]]; then
        sleep 2.2
        passrun "$WORK/disk/$name.log" --data "$data" --source "$src" --copy "$copy" ||
            fail "disk $name: pass before filling"
        check_equal "$src" "$copy" "disk $name: before filling"
    fi
    add_big_files "$src/big" 8
    sleep 2.2
    passrun "$WORK/disk/$name.log" --data "$data" --source "$src" --copy "$copy"
    local rc=$?
    ((rc == 2)) && grep -q 'outcome=failed' "$WORK/disk/$name.log" ||
        fail "disk $name: pass on a full disk ended with $rc, not as failed"
    note "disk $name: full pass ended with $rc, $(df --output=pcent "$disk" | tail -1 | tr -d ' ') used"
    check_data "$data" "" "disk $name: full"
    check_no_torn "$src" "$copy" "disk $name: full"
    mount -o remount,size=256m "$disk" || fail "disk $name: remount"
    passrun "$WORK/disk/$name.log" --data "$data" --source "$src" --copy "$copy" ||
        fail "disk $name: pass after freeing space"
    check_equal "$src" "$copy" "disk $name: after freeing space"
    check_data "$data" "$src" "disk $name: after freeing space"
}

disk_item() {
    echo "== disk: a copy folder that fills up"
    mkdir -p "$WORK/disk"
    if ! mount_small "$WORK/disk/a" 12m; then
        echo "SKIP disk: mounting a tmpfs is not permitted here"
        return
    fi
    # A task backed up before, overflowing in a differential pass.
    disk_case established "$WORK/disk/data-a" "$WORK/disk/a/copy" no "$WORK/disk/a"
    # A task whose very first pass overflows.
    mount_small "$WORK/disk/b" 12m || return
    disk_case first "$WORK/disk/data-b" "$WORK/disk/b/copy" yes "$WORK/disk/b"
    # The data folder on the same full disk: database writes fail too.
    mount_small "$WORK/disk/c" 12m || return
    disk_case shared "$WORK/disk/c/app" "$WORK/disk/c/copy" no "$WORK/disk/c"
}

# ---------------------------------------------------------------------------------------------
churn_item() {
    echo "== churn: a source that moves during passes"
    local base="$WORK/churn" src="$WORK/churn/src" seconds=${CHURN_SECONDS:-30}
    mkdir -p "$base"
    "$GEN_TREE" make --out "$src" --files 1500 --dirs 60 --seed "$SEED" --profile small >/dev/null
    add_big_files "$src/large" 2
    head -c $((4 * 1024 * 1024)) /dev/urandom >"$src/growing.bin"
    local runas=()
    if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
        chown -R 65534:65534 "$base"
        runas=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$base/home")
        mkdir -p "$base/home" && chown 65534:65534 "$base/home"
    else
        note "not root: unreadable files cannot be made, the rest runs"
    fi
    sleep 2.2
    "${runas[@]}" "$PASSRUN" --data "$base/app" --source "$src" --copy "$base/copy" >"$base/first.log" 2>&1 ||
        fail "churn: first pass"
    "${runas[@]}" "$PASSRUN" --data "$base/app" --source "$src" --copy "$base/copy" --auto 1 >"$base/auto.log" 2>&1 &
    local auto=$!
    BACKGROUND+=("$auto")
    # A file that grows the whole time, also while it is being copied.
    ( while :; do head -c 262144 /dev/urandom >>"$src/growing.bin"; sleep 0.05; done ) &
    local grower=$!
    BACKGROUND+=("$grower")

    local end=$(($(date +%s) + seconds)) i=0 f d
    while (($(date +%s) < end)); do
        i=$((i + 1))
        f="$(find "$src" -type f ! -name growing.bin | shuf -n 1 --random-source=<(yes "$i"))"
        d="$(find "$src" -mindepth 1 -type d | shuf -n 1 --random-source=<(yes "$i"))"
        case $((RANDOM % 8)) in
            0) head -c $((RANDOM * 4)) /dev/urandom >"$d/new_$i.dat" ;;
            1) rm -f "$f" ;;
            2) head -c $((RANDOM * 8)) /dev/urandom >>"$f" ;;
            3) mkdir -p "$d/burst_$i" && for k in 1 2 3 4; do echo "$i $k" >"$d/burst_$i/f$k.txt"; done ;;
            4) rm -rf "$(find "$src" -type d -name 'burst_*' | head -1)" ;;
            5) [[ -n "$f" ]] && mv "$f" "$f.moved" ;;
            6) chmod 000 "$f" ;;
            7) chmod 000 "$d" && sleep 0.3 && chmod 755 "$d" ;;
        esac
        sleep 0.02
    done
    kill "$grower"; wait "$grower" 2>/dev/null
    chmod -R u+rwX,go+rX "$src"
    kill -TERM "$auto"
    wait "$auto"
    local rc=$?
    # Files that vanish or turn unreadable under a pass are warnings, a pass cut short by the stop
    # is cancelled; nothing here may make a pass fail.
    ((rc == 0 || rc == 1 || rc == 3)) || fail "churn: automatic run stopped by SIGTERM ended with $rc"
    note "churn: $i changes in ${seconds} s, $(grep -c '^one_time_over' "$base/auto.log") automatic passes"
    PASSES=$((PASSES + $(grep -c '^one_time_over' "$base/auto.log")))
    sleep 2.2
    "${runas[@]}" "$PASSRUN" --data "$base/app" --source "$src" --copy "$base/copy" >"$base/last.log" 2>&1 ||
        fail "churn: pass after the churn"
    check_equal "$src" "$base/copy" "churn"
    check_data "$base/app" "$src" "churn"
}

# ---------------------------------------------------------------------------------------------
# What the private folder holds: names, modes, sizes and contents.
tree_sum() { (cd "$1" && find . -printf '%p %m %s %l\n' | LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r cat) | sha256sum; }

# swap_loop TARGET ASIDE OUTSIDE: puts a link to OUTSIDE in TARGET's place and back, until killed.
swap_loop() {
    local t=$1 a=$2 o=$3
    while :; do
        # The link stands most of the time, the real folder only for moments in between.
        if mv -T "$t" "$a" 2>/dev/null; then
            ln -sfn "$o" "$t" 2>/dev/null
            sleep 0.05
            rm -f "$t" 2>/dev/null
            mv -T "$a" "$t" 2>/dev/null
        fi
    done
}

swaps_item() {
    echo "== swaps: copy folders swapped for links while passes run"
    if [[ $(id -u) != 0 ]]; then
        echo "SKIP swaps: the private folder needs root"
        return
    fi
    local base="$WORK/swaps" src="$WORK/swaps/src" copy="$WORK/swaps/copy" outside="$WORK/swaps/outside"
    mkdir -p "$base"
    "$GEN_TREE" make --out "$src" --files 2000 --dirs 100 --seed "$SEED" --profile small >/dev/null
    # The private folder mirrors the source's names: whatever a link led a removal or a copy to would
    # find its way in it.
    cp -a "$src" "$outside"
    chmod 700 "$outside"
    cp -a "$outside" "$WORK/swaps/outside.orig"
    local before
    before="$(tree_sum "$outside")"
    sleep 2.2
    passrun "$base/first.log" --data "$base/app" --source "$src" --copy "$copy" || fail "swaps: first pass"
    local r rounds=$((ROUNDS * 2)) done_rounds=0 changed=0
    for ((r = 1; r <= rounds; r++)); do
        # gone: a top folder the source loses, swapped below it (the removal has begun there by then);
        # kept: a folder the pass copies changed files into.
        local top gone kept
        top="$(cd "$src" && find . -mindepth 1 -maxdepth 1 -type d | LC_ALL=C sort | sed -n "$((1 + RANDOM % 6))p")"
        gone="$(cd "$src" && find "$top" -mindepth 1 -maxdepth 1 -type d | LC_ALL=C sort | head -1)"
        kept="$(cd "$src" && find . -mindepth 2 -maxdepth 2 -type d | LC_ALL=C sort | sed -n "$((1 + RANDOM % 30))p")"
        [[ -n "$gone" && -n "$kept" && -d "$copy/$gone" && -d "$copy/$kept" ]] || continue
        [[ "$kept/" == "$top/"* ]] && continue
        rm -rf "${src:?}/$top"
        "$GEN_TREE" mutate --root "$src/$kept" --seed "$r" --change 30 --add 30 >/dev/null
        sleep 2.2
        swap_loop "$copy/$gone" "$copy/$gone.aside" "$outside/$gone" &
        local s1=$!
        swap_loop "$copy/$kept" "$copy/$kept.aside" "$outside/$kept" &
        local s2=$!
        BACKGROUND+=("$s1" "$s2")
        local mode=(--diff)
        ((r % 2)) && mode=(--full)
        passrun "$base/pass.log" --data "$base/app" --source "$src" --copy "$copy" "${mode[@]}"
        kill "$s1" "$s2"; wait "$s1" "$s2" 2>/dev/null
        local after
        after="$(tree_sum "$outside")"
        done_rounds=$((done_rounds + 1))
        [[ "$after" == "$before" ]] || { changed=$((changed + 1)); fail "swaps round $r: the private folder changed ($gone, $kept)"; }
        # The private folder back as it was, so that each round counts on its own.
        [[ "$after" == "$before" ]] || { rm -rf "$outside"; cp -a "$WORK/swaps/outside.orig" "$outside"; }
        # Undo what the swapper left, then a pass in peace brings the copy in step.
        local d
        for d in "$gone" "$kept"; do
            [[ -L "$copy/$d" ]] && rm -f "$copy/$d"
            if [[ -e "$copy/$d.aside" ]]; then
                if [[ -e "$copy/$d" ]]; then rm -rf "${copy:?}/$d.aside"; else mv -T "$copy/$d.aside" "$copy/$d"; fi
            fi
        done
        passrun "$base/heal.log" --data "$base/app" --source "$src" --copy "$copy" --full ||
            fail "swaps round $r: pass after the swaps"
        check_equal "$src" "$copy" "swaps round $r"
        note "swaps round $r: ${mode[0]} pass with $gone and $kept swapping"
    done
    echo "swaps: $done_rounds rounds run, the private folder changed in $changed of them"
}

# ---------------------------------------------------------------------------------------------
soak_item() {
    ((SOAK_SECONDS > 0)) || return
    echo "== soak: 8 automatic tasks for $SOAK_SECONDS s"
    local base="$WORK/soak" t pids=() grower
    mkdir -p "$base/versions"
    for t in 1 2 3 4 5 6 7 8; do
        "$GEN_TREE" make --out "$base/src$t" --files 400 --dirs 20 --seed "$t" --profile small >/dev/null
        mkdir -p "$base/versions/$t"
        printf '%s' "{\"admit\":{\"enable\":false,\"ext\":\"\"},\"autoBak\":{\"hour\":0,\"minute\":0,\"second\":15,\"whenStart\":false},\"contrast\":{\"info\":true,\"md5\":false},\"exclPaths\":[],\"exclude\":{\"enable\":true,\"ext\":\"\",\"hide\":true,\"lnk\":true,\"sub\":false},\"redundance\":{\"atOnce\":true,\"notDel\":false,\"recycle\":false},\"version\":{\"day\":0,\"enable\":true,\"hour\":0,\"minute\":5,\"nameTpl\":\"mmdd-hhiiss\",\"num\":2,\"saveDir\":\"$base/versions/$t\"}}" >"$base/setting$t.json"
    done
    sleep 2.2
    # All eight tasks live in one data folder, as in the application, so they share data/main.db.
    # They are made one after the other first, as the window makes them; only then run all at once.
    for t in 1 2 3 4 5 6 7 8; do
        passrun "$base/first$t.log" --data "$base/app" --source "$base/src$t" --copy "$base/copy$t" \
            --setting "$base/setting$t.json" || fail "soak task $t: first pass"
    done
    for t in 1 2 3 4 5 6 7 8; do
        "$PASSRUN" --data "$base/app" --source "$base/src$t" --copy "$base/copy$t" --auto 15 \
            --setting "$base/setting$t.json" >"$base/auto$t.log" 2>&1 &
        pids+=($!)
        BACKGROUND+=($!)
    done
    local end=$(($(date +%s) + SOAK_SECONDS)) round=0 rss_first=() rss_last=()
    sleep 20
    for t in 0 1 2 3 4 5 6 7; do rss_first[$t]=$(ps -o rss= -p "${pids[$t]}" | tr -d ' '); done
    while (($(date +%s) < end)); do
        round=$((round + 1))
        for t in 1 2 3 4 5 6 7 8; do
            "$GEN_TREE" mutate --root "$base/src$t" --seed "$round$t" --change 3 --delete 1 --add 1 >/dev/null
        done
        sleep 10
    done
    for t in 0 1 2 3 4 5 6 7; do rss_last[$t]=$(ps -o rss= -p "${pids[$t]}" | tr -d ' '); done
    sleep 2.2
    # Let every task finish one pass over the settled sources before stopping.
    sleep 17
    local rc
    for t in 0 1 2 3 4 5 6 7; do
        kill -TERM "${pids[$t]}"
        wait "${pids[$t]}"; rc=$?
        # A pass the stop cut short is cancelled, one whose source changed under it has warnings.
        ((rc == 0 || rc == 1 || rc == 3)) || fail "soak task $((t + 1)): stop ended with $rc"
    done
    local total=0 main="$base/app/data/main.db"
    for t in 1 2 3 4 5 6 7 8; do
        local passes
        passes=$(grep -c '^one_time_over' "$base/auto$t.log")
        total=$((total + passes))
        passrun "$base/last$t.log" --data "$base/app" --source "$base/src$t" --copy "$base/copy$t" ||
            fail "soak task $t: final pass"
        check_equal "$base/src$t" "$base/copy$t" "soak task $t"
        local rows folders
        rows="$(dbq "$main" "select name from ver where tid = (select id from task where targetPath = '$base/src$t') order by name;")"
        folders="$(ls "$base/versions/$t" | sort)"
        [[ "$rows" == "$folders" ]] || fail "soak task $t: version rows [$rows] but folders [$folders]"
        note "task $t: $passes passes, versions: $(wc -w <<<"$folders"), rss ${rss_first[$((t - 1))]} -> ${rss_last[$((t - 1))]} KiB"
        ((rss_last[t - 1] <= rss_first[t - 1] * 3 / 2 + 8192)) ||
            fail "soak task $t: memory grew from ${rss_first[$((t - 1))]} to ${rss_last[$((t - 1))]} KiB"
    done
    PASSES=$((PASSES + total))
    check_data "$base/app" "" "soak"
    echo "soak: $SOAK_SECONDS s, $total automatic passes over 8 tasks"
}

# Everything runs from main, read whole before it starts, so that editing this file cannot disturb a
# run in progress.
main() {
    ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
    BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
    ROUNDS="${1:-30}"
    SOAK_SECONDS="${2:-600}"
    ITEMS="${ITEMS:-kills disk churn swaps soak}"
    SEED="${SEED:-$(( $(date +%s) % 32768 ))}"
    KEY="mowtarbeniklusqa"
    RANDOM=$SEED

    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 2
    cmake --build "$BUILD_DIR" -j "$(nproc)" --target passrun gen_tree >/dev/null || exit 2
    PASSRUN="$BUILD_DIR/bench/passrun"
    GEN_TREE="$BUILD_DIR/bench/gen_tree"

    WORK="$(mktemp -d /tmp/qinglan-stress.XXXXXX)"
    chmod 755 "$WORK"
    export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/.local/share" XDG_CONFIG_HOME="$WORK/home/.config"
    export XDG_CACHE_HOME="$WORK/home/.cache" QT_QPA_PLATFORM=offscreen
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

    MOUNTS=()
    BACKGROUND=()
    cleanup() {
        for pid in "${BACKGROUND[@]}"; do kill -9 "$pid" 2>/dev/null; done
        wait 2>/dev/null
        for m in "${MOUNTS[@]}"; do umount "$m" 2>/dev/null; done
        if [[ "${KEEP:-0}" == 1 ]]; then echo "work folder kept: $WORK"; else rm -rf "$WORK"; fi
    }
    trap cleanup EXIT

    echo "seed $SEED, work folder $WORK"
    for item in $ITEMS; do "${item}_item"; done
    echo "== summary: $KILLS kills, $PASSES passes, $FILES_CHECKED files compared, $FAILS failures"
    ((FAILS == 0))
}

main "$@"; exit $?
