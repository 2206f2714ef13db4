# Shared plumbing of scripts/gui-test and scripts/run-sample: an Xvfb
# display, Tarvik.exe under Wine in a virtual desktop, real key and mouse
# events with xdotool, and gui_probe to read what is on the screen.
# Sourced; the caller sets GUI_BIN (the Windows build's bin folder) and
# GUI_WORK (a private scratch folder) and calls gui_begin / gui_end.

GUI_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
GUI_WINE_RUN="$GUI_ROOT/scripts/wine-run"
GUI_DESKTOP=tarvik
# Wine's virtual desktop fills the Xvfb screen, as a Windows desktop fills
# its screen: screenshots show no border around it, and "centred on the
# desktop" means the middle of the screen.
GUI_SCREEN_WIDTH=1024
GUI_SCREEN_HEIGHT=768
GUI_DESKTOP_SIZE=${GUI_SCREEN_WIDTH}x$GUI_SCREEN_HEIGHT
GUI_XVFB_PID=
GUI_TARVIK_PID=
# How long a wait for something that must come (a window, its end, the
# effect of a key) goes on before the test calls it a hang: what a test
# checks is what came, never how soon, so this is generous for a small,
# busy machine.
GUI_PATIENCE_MS=120000

gui_log() { echo "[gui] $*" >&2; }
gui_fail() { echo "FAIL: $*" >&2; return 1; }

# A Unix path as Windows programs under Wine see it.
gui_winpath() { printf 'Z:%s' "$(tr '/' '\\' <<<"$1")"; }

gui_wine() {  # program args...: a Windows program in our prefix, bounded
  timeout 120 "$GUI_WINE_RUN" "$@" </dev/null
}

gui_probe() {  # probe args...; CP932 output converted to UTF-8
  local out status
  out=$(timeout $((GUI_PATIENCE_MS / 1000 + 60)) "$GUI_WINE_RUN" "$GUI_BIN/gui_probe.exe" "$@" </dev/null)
  status=$?
  printf '%s' "$out" | iconv -f CP932 -t UTF-8
  [ -n "$out" ] && echo
  return $status
}

# Starts Xvfb on a display it chooses itself and exports DISPLAY. With
# -displayfd Xvfb takes the first display number whose sockets it can
# bind, which only one server can, and writes that number to the
# descriptor once it accepts connections. A number chosen here by looking
# for a free one would not be ours: two parts started together would see
# the same one free, both start Xvfb on it, and the one that lost would
# find the winner's server answering there and share its screen.
gui_start_xvfb() {
  local number_file="$GUI_WORK/xvfb.display" n=
  rm -f "$number_file"
  # -r: no auto-repeat. xdotool presses a key and releases it a moment
  # later; on a busy machine that moment can pass the server's repeat
  # delay (660 ms), and the key would then be typed again and again.
  Xvfb -displayfd 3 -screen 0 "${GUI_DESKTOP_SIZE}x24" -nolisten tcp -r \
    3>"$number_file" >"$GUI_WORK/xvfb.log" 2>&1 </dev/null &
  GUI_XVFB_PID=$!
  # The number comes as one line when the server is ready; a slow start on
  # a busy machine gets a minute.
  for _ in $(seq 600); do
    if read -r n <"$number_file" 2>/dev/null && [[ $n =~ ^[0-9]+$ ]]; then
      export DISPLAY=":$n"
      gui_log "Xvfb on :$n"
      return 0
    fi
    kill -0 "$GUI_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill "$GUI_XVFB_PID" 2>/dev/null
  wait "$GUI_XVFB_PID" 2>/dev/null
  GUI_XVFB_PID=
  gui_fail "Xvfb did not start (see $GUI_WORK/xvfb.log)"
}

gui_begin() {
  for tool in Xvfb xdotool import iconv timeout; do
    command -v "$tool" >/dev/null || { gui_fail "$tool is not installed"; return 1; }
  done
  [ -x "$GUI_BIN/gui_probe.exe" ] || { gui_fail "no $GUI_BIN/gui_probe.exe (build the Windows tree)"; return 1; }
  mkdir -p "$GUI_WORK"
  # A prefix of our own: ending it (wineserver -k) must not touch anybody
  # else's Wine programs.
  export TARVIK_WINEPREFIX="$GUI_WORK/wineprefix"
  export WINEPREFIX="$TARVIK_WINEPREFIX"
  gui_start_xvfb || return 1
  # No input method between xdotool and the program: typed characters go
  # to the focused control as they are.
  export XMODIFIERS=@im=none
  gui_log "booting the Wine prefix"
  gui_wine wineboot -i >/dev/null 2>&1 || true
  return 0
}

gui_end() {
  gui_stop_tarvik
  if [ -n "${WINEPREFIX:-}" ]; then
    timeout 30 wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  if [ -n "$GUI_XVFB_PID" ]; then
    kill "$GUI_XVFB_PID" 2>/dev/null || true
    wait "$GUI_XVFB_PID" 2>/dev/null || true
    GUI_XVFB_PID=
  fi
}

# Starts an executable (Unix path) in the virtual desktop; waits for the
# main dialog. Extra environment for the program: pass as NAME=VALUE
# before the path.
gui_start_tarvik() {
  local envs=()
  while [ $# -gt 1 ]; do envs+=("$1"); shift; done
  local exe=$1
  env "${envs[@]}" "$GUI_WINE_RUN" explorer "/desktop=$GUI_DESKTOP,$GUI_DESKTOP_SIZE" \
    "$(gui_winpath "$exe")" </dev/null >>"$GUI_WORK/wine.log" 2>&1 &
  GUI_TARVIK_PID=$!
  gui_probe wait main "$GUI_PATIENCE_MS" >/dev/null || { gui_fail "the main dialog did not appear"; return 1; }
  # Let the dialog finish its start (focus, activation) before input.
  sleep 0.5
}

# Ends whatever the last start left running: everything in our prefix.
gui_stop_tarvik() {
  if [ -n "$GUI_TARVIK_PID" ]; then
    if [ "$(gui_probe processes Tarvik.exe 2>/dev/null)" != "0" ]; then
      timeout 30 wineserver -k </dev/null >/dev/null 2>&1 || true
    fi
    timeout 30 tail --pid="$GUI_TARVIK_PID" -f /dev/null 2>/dev/null || kill "$GUI_TARVIK_PID" 2>/dev/null
    wait "$GUI_TARVIK_PID" 2>/dev/null || true
    GUI_TARVIK_PID=
  fi
}

gui_tarvik_exited() {  # ms: true when no Tarvik.exe runs within the time
  gui_probe exited Tarvik.exe "$1" >/dev/null
}

# True once `command...` succeeds (asked again every 0.2 s), false when it
# has not within GUI_PATIENCE_MS: for what a key or click must bring about,
# which a loaded machine may take its time over.
gui_until() {
  local end=$(($(date +%s%N) / 1000000 + GUI_PATIENCE_MS))
  until "$@"; do
    (($(date +%s%N) / 1000000 < end)) || return 1
    sleep 0.2
  done
}

# --- input ---------------------------------------------------------------
gui_click_at() {  # x y (desktop coordinates = screen: the desktop is at 0,0)
  xdotool mousemove "$1" "$2" sleep 0.1 click 1
  sleep 0.3
}

gui_click() {  # kind [control-id]: a click in the middle of it
  local l t r b
  read -r l t r b < <(gui_probe rect "$@") || { gui_fail "no rectangle for $*"; return 1; }
  gui_click_at $(((l + r) / 2)) $(((t + b) / 2))
}

gui_type() {  # text
  xdotool type --delay 25 -- "$1"
  sleep 0.3
}

gui_keys() {  # key names (xdotool's)
  xdotool key --delay 100 "$@"
  sleep 0.4
}

gui_screenshot() {  # file.png
  import -window root "$1" 2>/dev/null || gui_log "screenshot $1 failed"
}

# Moves the keyboard focus of the main dialog to control `id` with Tab.
gui_focus_main() {
  local want=$1 i
  for i in 1 2 3 4; do
    [ "$(gui_probe focus main)" = "$want" ] && return 0
    gui_keys Tab
  done
  gui_fail "cannot move the focus to control $want"
}
