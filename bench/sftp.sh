#!/usr/bin/env bash
# Backup to a copy folder on a server: passrun --copy sftp://… against rsync -a over ssh, both into
# an OpenSSH sshd of this script's own on a free loopback port (its host key, the client's key and
# authorized_keys made in WORK, nothing of the user's ~/.ssh used). Tree a of bench/run.sh: the first
# pass into an empty server folder, then the pass that finds nothing to do, the two taking turns.
# Prints the medians, their ratios against the targets (first pass at most 1.5 × rsync, no change at
# most 1.0 × rsync with nothing written on the server) and checks every copy.
#
#   bench/sftp.sh [--scale F] [--reps N] [--work DIR]
#
#   --scale F   file and folder counts of tree a times F (default 1: 100,000 files, 2.16 GiB)
#   --reps N    measured rounds after one warm-up (default 3)
#   --work DIR  folder for the tree, the server's folders and the keys (default $BENCH_WORK or
#               /var/tmp/qinglan-bench-sftp); needs about 7 GiB at scale 1
#
# The table goes to stdout and to WORK/sftp.md; the outputs lie in WORK/logs.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/../scripts/setup.sh"
source "$HERE/lib.sh"

REPS=3
WORK="${BENCH_WORK:-/var/tmp/qinglan-bench-sftp}"
bench_options 16 "$@"
bench_work passrun gen_tree
PASSRUN="$BUILD_DIR/bench/passrun"
GEN="$BUILD_DIR/bench/gen_tree"
SSH="$WORK/ssh"
rm -rf "$SSH"
mkdir -p "$SSH"
chmod 700 "$SSH"

SSHD_PID=""
cleanup() {
    [[ -z "$SSHD_PID" ]] || { kill "$SSHD_PID" 2>/dev/null || true; wait "$SSHD_PID" 2>/dev/null || true; }
    rm -rf "$WORK/tree" "$WORK/srv-"* "$WORK/data-"* "$SSH" "$WORK/home"
}
trap cleanup EXIT

# --- the server -----------------------------------------------------------------------------------

# Keys without a passphrase, made for this run alone; the server takes the client's key only.
ssh-keygen -q -t ed25519 -N '' -C qinglan-bench-host -f "$SSH/host_key"
ssh-keygen -q -t ed25519 -N '' -C qinglan-bench-client -f "$SSH/client_key"
cp "$SSH/client_key.pub" "$SSH/authorized_keys"
chmod 600 "$SSH/authorized_keys"
# sshd checks that its privilege separation folder exists, also when it never uses it.
[[ -d /run/sshd ]] || mkdir -p /run/sshd 2>/dev/null || true

# sshd on a free loopback port: a port taken by someone else makes sshd fail to bind, and the next
# port is tried; the server runs in the foreground of its own background job (-D), logging to a file.
start_sshd() {
    local try port
    for ((try = 0; try < 50; try++)); do
        port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
        cat >"$SSH/sshd_config" <<EOF
ListenAddress 127.0.0.1:$port
HostKey $SSH/host_key
PidFile none
AuthorizedKeysFile $SSH/authorized_keys
AuthenticationMethods publickey
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
UseDNS no
MaxStartups 100
MaxSessions 100
Subsystem sftp internal-sftp
LogLevel INFO
EOF
        : >"$LOGS/sshd.log"
        /usr/sbin/sshd -D -e -f "$SSH/sshd_config" 2>>"$LOGS/sshd.log" &
        SSHD_PID=$!
        # Either it says it listens, or it ends (the port was taken).
        while kill -0 "$SSHD_PID" 2>/dev/null && ! grep -q 'Server listening' "$LOGS/sshd.log"; do
            sleep 0.05
        done
        if grep -q 'Server listening' "$LOGS/sshd.log"; then
            PORT=$port
            return 0
        fi
        wait "$SSHD_PID" 2>/dev/null || true
        SSHD_PID=""
    done
    echo "sftp.sh: sshd did not start (see $LOGS/sshd.log)" >&2
    exit 1
}
start_sshd
USER_NAME="$(id -un)"
# The host key as both clients check it: rsync's ssh through its own known_hosts file, passrun
# through $HOME/.ssh/known_hosts of a home of its own.
echo "[127.0.0.1]:$PORT $(cut -d' ' -f1,2 "$SSH/host_key.pub")" >"$SSH/known_hosts"
mkdir -p "$WORK/home/.ssh"
chmod 700 "$WORK/home" "$WORK/home/.ssh"
cp "$SSH/known_hosts" "$WORK/home/.ssh/known_hosts"
RSH="ssh -p $PORT -i $SSH/client_key -o IdentitiesOnly=yes -o BatchMode=yes -o UserKnownHostsFile=$SSH/known_hosts -o StrictHostKeyChecking=yes"
note "sshd listening on 127.0.0.1:$PORT"

# --- the tree and the measurements ------------------------------------------------------------------

note "making tree a at scale $SCALE"
rm -rf "$WORK/tree" "$WORK/srv-"* "$WORK/data-"*
"$GEN" make --out "$WORK/tree" --files "$(scaled 100000)" --dirs "$(scaled 10000)" --seed 1 >"$LOGS/tree.log"
FILES="$(find "$WORK/tree" -type f | wc -l)"
BYTES="$(du -sb "$WORK/tree" | cut -f1)"
sync
sleep 2.2 # a pass takes only files older than two seconds

# The CPU seconds the server's processes used so far: sshd's own and those of its connections, which
# sshd has reaped once they ended (the connection's sshd, internal-sftp in it, rsync's server side).
server_cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15 + $16 + $17) / hz }' "/proc/$SSHD_PID/stat"; }
# on_server KEY CMD...: timed, and the server's CPU seconds of the run appended to TIMES/KEY.server.
on_server() {
    local key="$1" before; shift
    before="$(server_cpu)"
    timed "$key" "$@"
    # The connection's processes are reaped a moment after the client ends.
    local i; for ((i = 0; i < 20; i++)); do pgrep -P "$SSHD_PID" >/dev/null || break; sleep 0.05; done
    ((WARM)) || awk -v a="$before" -v b="$(server_cpu)" 'BEGIN { printf "%.2f\n", b - a }' >>"$TIMES/$key.server"
}
rsync_pass() { on_server "$1" rsync -a --delete -e "$RSH" "$WORK/tree/" "$USER_NAME@127.0.0.1:$WORK/srv-rsync/"; }
# The pass's key file is named on the command line; its content never is.
copy_pass() {
    local key="$1"; shift
    on_server "$key" env -u SSH_AUTH_SOCK HOME="$WORK/home" "$PASSRUN" --data "$WORK/data-pass" --source "$WORK/tree" \
        --copy "sftp://$USER_NAME@127.0.0.1:$PORT$WORK/srv-pass" --identity "$SSH/client_key" --no-progress "$@"
    grep -q "^result .* outcome=ok " <(tail -1 "$LOGS/$key.log") \
        || { echo "sftp.sh: the pass did not succeed (see $LOGS/$key.log)" >&2; tail -3 "$LOGS/$key.log" >&2; exit 1; }
}

# Every entry of a folder with what any write changes: size, modification and status-change times,
# inode.
footprint() { (cd "$1" && find . -printf '%p %s %T@ %C@ %i\n' | LC_ALL=C sort); }

rsync_first() { rsync_pass first.rsync; }
copy_first() { copy_pass first.pass --full; }
first_round() {
    rm -rf "$WORK/srv-rsync" "$WORK/srv-pass" "$WORK/data-pass"
    # A pass never makes a copy folder on a server: the server's owner does, empty.
    mkdir -p "$WORK/data-pass" "$WORK/srv-pass"
    take_turns "$1" rsync_first copy_first
    same_tree "$WORK/tree" "$WORK/srv-rsync"
    # Over SFTP a file's times are whole seconds.
    same_tree "$WORK/tree" "$WORK/srv-pass" 0
}

rsync_again() { rsync_pass nochange.rsync; }
copy_again() { copy_pass nochange.pass --diff; }
nochange_round() {
    local before bytes
    before="$(footprint "$WORK/srv-pass")"
    take_turns "$1" rsync_again copy_again
    bytes="$(tail -1 "$LOGS/nochange.pass.log" | sed -n 's/.* bytes=\([0-9]*\).*/\1/p')"
    [[ "$bytes" == 0 ]] || { echo "sftp.sh: the no-change pass copied $bytes bytes" >&2; exit 1; }
    [[ "$(footprint "$WORK/srv-pass")" == "$before" ]] \
        || { echo "sftp.sh: the no-change pass changed the server's folder" >&2; exit 1; }
}

LOAD_BEFORE="$(cut -d' ' -f1-3 /proc/loadavg)"
rounds first_round
rounds nochange_round
LOAD_AFTER="$(cut -d' ' -f1-3 /proc/loadavg)"

server_of() { median <"$TIMES/$1.server"; }
row() { # measurement key target
    echo "| $1 | $(seconds_of "$2.pass") | $(seconds_of "$2.rsync") | $(ratio "$(seconds_of "$2.pass")" "$(seconds_of "$2.rsync")")" \
         "| $3 | $(cpu_of "$2.pass") / $(server_of "$2.pass") | $(cpu_of "$2.rsync") / $(server_of "$2.rsync") | $(peak_of "$2.pass") |"
}
{
    echo "| Measurement | passrun s | rsync -a over ssh s | Ratio | Target | passrun CPU s, client / server | rsync CPU s, client / server | passrun peak MiB |"
    echo "|---|---|---|---|---|---|---|---|"
    row "first pass" first "≤ 1.5"
    row "no change" nochange "≤ 1.0, 0 bytes written"
    echo
    echo "Tree a at scale $SCALE: $FILES files, $(awk -v b="$BYTES" 'BEGIN { printf "%.2f GiB", b / 1073741824 }'); medians of"
    echo "$REPS rounds after a warm-up, the two taking turns, into sshd on 127.0.0.1 (internal-sftp); every copy"
    echo "checked against the tree, every no-change pass wrote 0 bytes and left the server's folder as it was"
    echo "(sizes, times, inodes). $(nproc) cores, load $LOAD_BEFORE before and $LOAD_AFTER after, commit"
    echo "$(git -C "$HERE/.." rev-parse --short HEAD)."
} | tee "$WORK/sftp.md"
