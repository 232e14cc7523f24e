#!/usr/bin/env bash
# The rename on a real SMB share whose server keeps dying: a Samba server of
# its own (its own smb.conf, state and a random port, on 127.0.0.1), the share
# mounted through smbnetfs, and quill_share_soak renaming batches there while
# this script kills the smbd process serving the mount at random moments
# (smbnetfs connects again at the next request). After every batch the soak
# program checks the server's folder: no file may be lost. Run by hand (root),
# not by CI.
#
#   scripts/smbnetfs-kill-loop.sh [build folder] [kills] [files] [undo]
#
# With "undo", each batch runs with its journal and is undone after it, so
# that the kills fall in batches and in undos alike. Needs samba and smbnetfs.
# Prints the soak program's figures and exits with its status.
set -euo pipefail
. "$(dirname "$0")/kill-loop-common.sh"
build=${1:-build}
kills=${2:-60}
files=${3:-40}
mode=${4:-}
soak=$build/tests/soak/quill_share_soak
[ -x "$soak" ] || { echo "no $soak: make build first" >&2; exit 2; }
need_tools /usr/sbin/smbd smbnetfs fusermount3

tmp=$(mktemp -d /tmp/quill-smb-XXXXXX)
port=$((20000 + RANDOM % 20000))
state=$tmp/smbstate
mkdir -p "$tmp/server" "$tmp/mount" "$tmp/state" "$tmp/home/.smb" \
  "$state/private" "$state/lock" "$state/cache" "$state/run"
cat >"$state/smb.conf" <<CONF
[global]
smb ports = $port
interfaces = 127.0.0.1
bind interfaces only = yes
disable netbios = yes
server role = standalone server
map to guest = Bad User
private dir = $state/private
lock directory = $state/lock
state directory = $state/lock
cache directory = $state/cache
pid directory = $state/run
ncalrpc dir = $state/run
log file = $state/log
load printers = no
printcap name = /dev/null
disable spoolss = yes
[share]
path = $tmp/server
guest ok = yes
guest only = yes
read only = no
force user = root
CONF
printf '[global]\ndisable netbios = yes\n' >"$tmp/home/.smb/smb.conf"
printf 'smb_query_browsers "false"\nuse_libsecret "false"\nauth "guest" ""\n' \
  >"$tmp/home/.smb/smbnetfs.conf"
chmod 600 "$tmp/home/.smb/smbnetfs.conf"

smbd_pid=""
mount_pid=""
soak_pid=""
cleanup() {
  set +e
  [ -n "$soak_pid" ] && kill "$soak_pid" 2>/dev/null && wait "$soak_pid" 2>/dev/null
  fusermount3 -u -z "$tmp/mount" 2>/dev/null
  [ -n "$mount_pid" ] && kill "$mount_pid" 2>/dev/null && wait "$mount_pid" 2>/dev/null
  [ -n "$smbd_pid" ] && kill "$smbd_pid" 2>/dev/null && wait "$smbd_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

/usr/sbin/smbd --foreground --debug-stdout --configfile="$state/smb.conf" >"$state/smbd.out" 2>&1 &
smbd_pid=$!
HOME="$tmp/home" smbnetfs -f "$tmp/mount" >"$state/smbnetfs.out" 2>&1 &
mount_pid=$!
share=$tmp/mount/127.0.0.1:$port/share
for _ in $(seq 150); do
  echo probe >"$tmp/server/.probe"
  [ "$(cat "$share/.probe" 2>/dev/null)" = probe ] && break
  sleep 0.2
done
rm -f "$tmp/server/.probe"
[ -d "$share" ] || { echo "the share does not show through smbnetfs" >&2; exit 2; }

XDG_STATE_HOME="$tmp/state" "$soak" "$share" "$tmp/server" "$tmp/stop" "$files" $mode &
soak_pid=$!

# The sessions are the listener's children that hold a connection; one is
# killed at a random moment while the soak program renames.
find_session() {
  for c in $(pgrep -P "$smbd_pid" || true); do
    [ "$(cat /proc/$c/comm 2>/dev/null)" = smbd ] && ss -tnp 2>/dev/null | grep -q "pid=$c," && echo "$c"
  done | head -n 1 || true
}
status=0
kill_sessions "$kills" "$soak_pid" "$tmp/stop.phase" smbd || status=$?
# Waited for: the cleanup has no program left to stop.
soak_pid=""
exit "$status"
