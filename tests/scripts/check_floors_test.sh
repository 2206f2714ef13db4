#!/usr/bin/env bash
# scripts/check-floors on trees written here: it passes a tree whose
# includes all go down or stay on their floor, and names every include
# upward (and a file of run/ outside its rooms) in one that has them.
#
#   check_floors_test.sh <scripts/check-floors> <work folder>
set -uo pipefail
check=$1
work=$2
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# A tree of one source per floor, each including the floor below it and a
# standard header; `extra` lines are added to the files they name.
write_tree() {  # folder, then "file|line" pairs
  local tree=$1
  shift
  rm -rf "$tree"
  mkdir -p "$tree"/{support,rules,run/base,run/backup,run/state,run/steps,cmd,shell}
  printf '#include <string>\n' >"$tree/support/a.h"
  printf '#include "support/a.h"\n' >"$tree/rules/b.h"
  printf '#include "rules/b.h"\n' >"$tree/run/base/c.h"
  printf '#include "run/base/c.h"\n#include "run/backup/d.h"\n' >"$tree/run/backup/d.cc"
  printf '#include "run/backup/d.h"\n' >"$tree/run/backup/d.h"
  printf '#include "run/backup/d.h"\n' >"$tree/run/state/e.h"
  printf '#include "run/state/e.h"\n' >"$tree/run/steps/f.h"
  printf '#include "run/steps/f.h"\n#include "shell/h.h"\n' >"$tree/cmd/g.cc"
  printf '#include "cmd/g.h"\n#include "res/resource.h"\n' >"$tree/shell/h.h"
  local pair
  for pair in "$@"; do
    printf '%s\n' "${pair#*|}" >>"$tree/${pair%%|*}"
  done
}

# The tree as it should be.
write_tree "$work/good"
if ! out=$("$check" "$work/good" 2>&1); then
  fail "a tree without an include upward is refused: $out"
fi

# One include upward from each floor to the next, an indented one, and a
# file of run/ in no room: each named, with its line.
write_tree "$work/bad" \
  'support/a.h|#include "rules/b.h"' \
  'rules/b.h|  #  include "run/base/c.h"' \
  'run/base/c.h|#include "run/backup/d.h"' \
  'run/backup/d.cc|#include "run/state/e.h"' \
  'run/state/e.h|#include "run/steps/f.h"' \
  'run/steps/f.h|#include "cmd/g.h"'
printf '#include "support/a.h"\n' >"$work/bad/run/loose.cc"
out=$("$check" "$work/bad" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "a tree with includes upward: exit $status, not 1"
for expected in \
  'support/a.h:2: includes "rules/b.h"' \
  'rules/b.h:2: includes "run/base/c.h"' \
  'run/base/c.h:2: includes "run/backup/d.h"' \
  'run/backup/d.cc:3: includes "run/state/e.h"' \
  'run/state/e.h:2: includes "run/steps/f.h"' \
  'run/steps/f.h:2: includes "cmd/g.h"' \
  'run/loose.cc: a file of run/ must stand in one of its rooms' \
  'floors: 7 include(s) upward'; do
  grep -qF -- "$expected" <<<"$out" || fail "not reported: $expected (it said: $out)"
done
# Nothing else: the includes down and sideways are not named.
reported=$(grep -c 'includes "' <<<"$out")
[ "$reported" -eq 6 ] || fail "$reported includes named, not 6: $out"

# A folder with no sources is an error of its own, never a pass.
mkdir -p "$work/empty"
"$check" "$work/empty" >/dev/null 2>&1
status=$?
[ "$status" -eq 2 ] || fail "an empty tree: exit $status, not 2"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "check-floors: every case as expected"
