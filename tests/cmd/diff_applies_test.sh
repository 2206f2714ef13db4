#!/usr/bin/env bash
# TarvikCmd --check --diff end to end, in either build: on each fixture the
# diff TarvikCmd prints, applied with GNU patch (natively, also when
# TarvikCmd.exe printed it under Wine) to a copy of the folder, gives byte
# for byte the seven configuration folders a real run leaves (its _bu
# backups aside), and the folder itself is left as it was: names, bytes,
# modes and times.
#
#   diff_applies_test.sh <runner or ""> <TarvikCmd> <write_sample_install> <work folder>
set -uo pipefail
runner=$1
cmd=$2
writer=$3
work=$4
failures=0
passes=0

# The program's own path for a folder: Z:\... under Wine.
program_path() {
  if [ -n "$runner" ]; then
    printf 'Z:%s' "${1//\//\\}"
  else
    printf '%s' "$1"
  fi
}
run() { if [ -n "$runner" ]; then "$runner" "$@"; else "$@"; fi; }

fail() {
  echo "FAILED: $case_name: $*"
  failures=$((failures + 1))
}

# Names, sizes, modes, times and bytes of everything below a folder.
snapshot() {
  (cd "$1" && find . -printf '%p %y %s %m %T@\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
}

# The configuration folders and markers as a run leaves them: the backups,
# the journal and the probe are no configuration change.
configuration() {
  (cd "$1" && find config english japanese -path '*_bu' -prune -o -type f -print0 |
    LC_ALL=C sort -z | xargs -0 sha256sum)
}

# --- the fixtures: the stock folder changed by a shell function ------------

stock() { :; }

# Files of the user's own beside the plug-in's, and markers there already:
# one as the tool writes it, one with other bytes and no final line end.
user_files() {
  printf 'my own notes\r\n' >"$1/english/dfa/notes.txt"
  printf 'x=1\n' >"$1/config/user.cfg"
  printf 'item|05|0\r\nitem|07|1\r\nold line' >"$1/english/application/system.ndr"
  printf 'older standard\r\n' >"$1/config/StdVer"
}

# Line ends of every kind: bare LF lines, a lone CR inside a line, a CR
# before CR LF, a file without its last line end, and lines longer than the
# reader holds (70,000 bytes) right beside a rule's change and far from any.
mixed_line_ends() {
  local checker="$1/english/dfa/Polyvance_for_NX_Checker.dfa"
  local long
  long=$(head -c 70000 /dev/zero | tr '\0' 'L')
  sed -i '2s/\r$//; 5s/$/\r/; 9s/\r$/\rX\r/' "$checker"
  sed -i "3a\\$long" "$checker"
  sed -i "12a\\${long}Z" "$checker"
  local healer="$1/japanese/dfa/Polyvance_for_NX_Healer.dfa"
  sed -i 's/\r$//' "$healer"
  local profile="$1/english/dfa/Polyvance_for_NX_Profile.dfa"
  printf '%s' "$(cat "$profile")" >"$profile.t" && mv "$profile.t" "$profile"
  printf '%s\r\n' "$long" >>"$1/japanese/settings/orv_plugin.ini"
  # Unchanged, as the context of the line rule 50 adds after its trigger.
  LONG=$long perl -pi -e 's/^\[UFUNC2KTX\]\r\n/$&$ENV{LONG}\r\n/' \
    "$1/english/settings/orv_plugin.ini"
}

check_case() {
  case_name=$1
  local prepare=$2
  local skip=$3
  local base="$work/$case_name"
  rm -rf "$base" && mkdir -p "$base"
  run "$writer" "$(program_path "$base/orig")" >/dev/null || { fail "fixture not written"; return; }
  "$prepare" "$base/orig"
  cp -a "$base/orig" "$base/patched"
  cp -a "$base/orig" "$base/run"
  local before
  before=$(snapshot "$base/orig")
  sleep 1  # a change of a time would show in the snapshot's times
  TARVIKEXE_SKIP_JPN=$skip WINEDEBUG=-all run "$cmd" --check --diff --quiet \
    "$(program_path "$base/orig")" >"$base/out" 2>"$base/err"
  local code=$?
  [ "$code" -eq 10 ] || fail "exit code $code, not 10: $(cat "$base/err")"
  [ "$(head -n 1 "$base/out")" = $'Ready: a run would apply the Tarvik configuration.' ] ||
    fail "state line: $(head -n 1 "$base/out")"
  [ "$before" = "$(snapshot "$base/orig")" ] || fail "the folder changed"
  grep -q '_bu/\|tarvik-run' "$base/out" && fail "the diff names a backup or the journal"
  tail -n +2 "$base/out" >"$base/diff"
  (cd "$base/patched" && patch -p1 --binary --quiet --force <"$base/diff") >"$base/patch.log" 2>&1 ||
    fail "patch: $(head -c 400 "$base/patch.log")"
  TARVIKEXE_SKIP_JPN=$skip run "$cmd" --quiet "$(program_path "$base/run")" >/dev/null 2>&1 ||
    fail "the run did not succeed"
  [ "$(configuration "$base/patched")" = "$(configuration "$base/run")" ] ||
    fail "patched folder differs from the run: $(diff <(configuration "$base/patched") <(configuration "$base/run") | head -5)"
  if command -v git >/dev/null 2>&1; then
    cp -a "$base/orig" "$base/git"
    (cd "$base/git" && git apply --whitespace=nowarn -p1 "$base/diff") >"$base/git.log" 2>&1 ||
      fail "git apply: $(head -c 400 "$base/git.log")"
    [ "$(configuration "$base/git")" = "$(configuration "$base/run")" ] ||
      fail "git-applied folder differs from the run"
  fi
  [ "$failures" -eq 0 ] && passes=$((passes + 1))
  [ "$failures" -eq 0 ] && rm -rf "$base"
}

mkdir -p "$work"
# git apply must treat the folders as plain folders, not as part of a
# repository the work folder may lie in.
export GIT_CEILING_DIRECTORIES=$work
check_case stock stock ""
check_case user_files user_files ""
check_case mixed_line_ends mixed_line_ends ""
check_case skip_japanese mixed_line_ends 1
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
