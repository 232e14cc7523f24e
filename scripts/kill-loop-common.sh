# shellcheck shell=bash
# Sourced by scripts/sshfs-kill-loop.sh and scripts/smbnetfs-kill-loop.sh:
# the tools they need, and the loop that kills the share's
# server while quill_share_soak renames.
#
#   need_tools TOOL...   exits with 2 naming the first one not installed
#
#   kill_sessions KILLS SOAK_PID PHASE_FILE SERVER_NAME
#
# Kills one session of the server, as the function find_session (the
# sourcing script's) names it, at random moments 0.05 to 1 s apart, until
# KILLS are done or the soak program has ended; counts them by the phase the
# program was in (PHASE_FILE: "batch" or "undo"). Then asks the program to
# stop (the file PHASE_FILE names without its ".phase"), waits for it and
# prints the counts. Returns the program's status.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
  done
}

kill_sessions() {
  local kills=$1 soak_pid=$2 phase_file=$3 server_name=$4
  local done_kills=0 batch_kills=0 undo_kills=0 session phase status=0
  while [ "$done_kills" -lt "$kills" ] && kill -0 "$soak_pid" 2>/dev/null; do
    sleep "0.$(printf '%02d' $((5 + RANDOM % 95)))"
    session=$(find_session)
    [ -n "$session" ] || continue
    phase=$(cat "$phase_file" 2>/dev/null || true)
    kill -9 "$session" 2>/dev/null || continue
    done_kills=$((done_kills + 1))
    case "$phase" in
      batch) batch_kills=$((batch_kills + 1)) ;;
      undo) undo_kills=$((undo_kills + 1)) ;;
    esac
  done
  sleep 2
  touch "${phase_file%.phase}"
  wait "$soak_pid" || status=$?
  echo "$server_name sessions killed: $done_kills"
  echo "  during a batch: $batch_kills, during an undo: $undo_kills"
  return "$status"
}
