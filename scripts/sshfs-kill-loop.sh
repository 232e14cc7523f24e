#!/usr/bin/env bash
# The rename on a real sshfs share whose server keeps dying: an sshd of its own
# on 127.0.0.1 (a private port, host key and configuration in a temporary
# folder), sshfs -o reconnect to it, and quill_share_soak renaming batches
# there while this script kills the sshd session serving the mount at random
# moments. After every batch the soak program checks the server's folder:
# no file may be lost. Run by hand (root, or a user sshd lets in), not by CI.
#
#   scripts/sshfs-kill-loop.sh [build folder] [kills] [files] [undo]
#
# With "undo", each batch runs with its journal and is undone after it, so
# that the kills fall in batches and in undos alike.
# Needs openssh-server, openssh-client and sshfs. Prints the soak program's
# figures and exits with its status.
set -euo pipefail
. "$(dirname "$0")/kill-loop-common.sh"
build=${1:-build}
kills=${2:-60}
files=${3:-40}
mode=${4:-}
soak=$build/tests/soak/quill_share_soak
[ -x "$soak" ] || { echo "no $soak: make build first" >&2; exit 2; }
need_tools /usr/sbin/sshd ssh ssh-keygen sshfs fusermount3

tmp=$(mktemp -d /tmp/quill-sshfs-XXXXXX)
port=$((20000 + RANDOM % 20000))
mkdir -p "$tmp/server" "$tmp/mount"
ssh-keygen -q -t ed25519 -N '' -f "$tmp/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$tmp/client_key"
cp "$tmp/client_key.pub" "$tmp/authorized_keys"
cat >"$tmp/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $tmp/host_key
PidFile $tmp/sshd.pid
AuthorizedKeysFile $tmp/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
EOF
chmod 600 "$tmp/authorized_keys"

sshd_pid=""
cleanup() {
  set +e
  fusermount3 -u -z "$tmp/mount" 2>/dev/null
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p /run/sshd 2>/dev/null || true
/usr/sbin/sshd -D -f "$tmp/sshd_config" -E "$tmp/sshd.log" &
sshd_pid=$!
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

# reconnect: a dropped session is made again at the next request, as users
# mount a share that comes and goes; ServerAlive notices a dead one soon.
sshfs -p "$port" "$(id -un)@127.0.0.1:$tmp/server" "$tmp/mount" \
  -o reconnect,ServerAliveInterval=1,ServerAliveCountMax=2 \
  -o IdentityFile="$tmp/client_key",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null \
  -o BatchMode=yes,LogLevel=ERROR

# The journals in a state folder of the run's own.
mkdir -p "$tmp/state"
XDG_STATE_HOME="$tmp/state" "$soak" "$tmp/mount" "$tmp/server" "$tmp/stop" "$files" $mode &
soak_pid=$!

# The sessions are the listener's children; one is killed at a random moment
# while the soak program renames.
find_session() { pgrep -P "$sshd_pid" | head -n 1 || true; }
status=0
kill_sessions "$kills" "$soak_pid" "$tmp/stop.phase" sshd || status=$?
exit "$status"
