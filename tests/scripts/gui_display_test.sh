#!/usr/bin/env bash
# scripts/lib/gui.sh's Xvfb start: parts started together each get a
# display of their own, served by the Xvfb each started, and a start that
# fails leaves no server behind and says so.
#
#   gui_display_test.sh <scripts/lib/gui.sh> <work folder>
set -uo pipefail
gui=$1
work=$2
failures=0
parts=6
# gui_end ends the Wine server of WINEPREFIX: never the caller's.
unset WINEPREFIX TARVIK_WINEPREFIX

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Waits (a minute at most) until `count` files match the pattern.
await() {  # count, pattern
  local _
  for _ in $(seq 600); do
    # shellcheck disable=SC2086
    [ "$(ls $2 2>/dev/null | wc -l)" -ge "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

rm -rf "$work"
mkdir -p "$work"

# True when process `pid` holds every socket listening for display `n`
# (the file one and, on Linux, the abstract one), so that the server
# answering there is that process.
serves() {  # pid, n
  local inodes inode
  inodes=$(awk -v name="X11-unix/X$2" '$4 == "00010000" && substr($8, length($8) - length(name) + 1) == name { print $7 }' /proc/net/unix)
  [ -n "$inodes" ] || return 1
  for inode in $inodes; do
    ls -l "/proc/$1/fd" 2>/dev/null | grep -q "socket:\[$inode\]" || return 1
  done
}

# One part: starts Xvfb as gui_begin does and, once every part has, says
# which display it got and whether its own Xvfb serves it (a display
# handed to two parts is served by one of their servers only), then holds
# it until told to let go, so that every part's server runs at once.
part() {  # number
  GUI_WORK="$work/part$1"
  mkdir -p "$GUI_WORK"
  . "$gui"
  if ! gui_start_xvfb 2>"$GUI_WORK/err"; then
    echo "none" >"$work/result$1"
    touch "$work/ready$1"
    return
  fi
  touch "$work/ready$1"
  await 1 "$work/check"
  local own=foreign
  serves "$GUI_XVFB_PID" "${DISPLAY#:}" && own=own
  xdotool getmouselocation >/dev/null 2>&1 || own=unanswered
  echo "$DISPLAY $GUI_XVFB_PID $own" >"$work/result$1"
  await 1 "$work/release"
  gui_end
}

pids=()
for i in $(seq "$parts"); do
  part "$i" &
  pids+=($!)
done
await "$parts" "$work/ready*" || fail "not every part started"
touch "$work/check"
await "$parts" "$work/result*" || fail "not every part looked at its display"
touch "$work/release"
wait "${pids[@]}"

displays=()
for i in $(seq "$parts"); do
  read -r display xvfb served <"$work/result$i" 2>/dev/null || {
    fail "part $i wrote no result"
    continue
  }
  if [ "$display" = none ]; then
    fail "part $i started no Xvfb: $(cat "$work/part$i/err")"
    continue
  fi
  [ "$served" = own ] || fail "part $i: its display $display is $served, not served by its Xvfb $xvfb"
  displays+=("$display")
  kill -0 "$xvfb" 2>/dev/null && fail "part $i: its Xvfb $xvfb outlived gui_end"
done
shared=$(printf '%s\n' "${displays[@]}" | sort | uniq -d)
[ -z "$shared" ] || fail "displays handed to two parts: $shared"

# An Xvfb that cannot start: the start fails, names its log, and leaves
# neither a server nor a DISPLAY of its own.
mkdir -p "$work/broken-bin"
printf '#!/bin/sh\necho "cannot open the screen" >&2\nexit 1\n' >"$work/broken-bin/Xvfb"
chmod +x "$work/broken-bin/Xvfb"
(
  GUI_WORK="$work/broken"
  mkdir -p "$GUI_WORK"
  . "$gui"
  unset DISPLAY
  PATH="$work/broken-bin:$PATH"
  if gui_start_xvfb 2>"$GUI_WORK/err"; then
    echo "FAILED: a start of a failing Xvfb succeeded (DISPLAY=${DISPLAY:-})"
    exit 1
  fi
  status=0
  grep -q "$GUI_WORK/xvfb.log" "$GUI_WORK/err" || {
    echo "FAILED: the log is not named: $(cat "$GUI_WORK/err")"
    status=1
  }
  [ -z "$GUI_XVFB_PID" ] || { echo "FAILED: GUI_XVFB_PID kept: $GUI_XVFB_PID"; status=1; }
  [ -z "${DISPLAY:-}" ] || { echo "FAILED: DISPLAY set to $DISPLAY"; status=1; }
  exit $status
) || failures=$((failures + 1))

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "gui_display_test: each of $parts parts had a display of its own"
