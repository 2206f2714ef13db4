# A Wine prefix of the script's own, for scripts that run Windows programs
# and may be called by scripts/test (which gives them its prefix in
# TARVIK_WINEPREFIX) or by hand (then they make one below their work
# folder and end its server when they are done). Sourced.

tarvik_own_prefix=

# Makes `work`/wineprefix the prefix unless the caller gave one.
tarvik_take_prefix() {  # work folder
  if [ -z "${TARVIK_WINEPREFIX:-}" ]; then
    export TARVIK_WINEPREFIX="$1/wineprefix"
    tarvik_own_prefix=yes
  fi
}

# Ends the Wine server of the prefix tarvik_take_prefix made, if it made
# one: the caller's own prefix is the caller's to end.
tarvik_end_prefix() {
  if [ -n "$tarvik_own_prefix" ]; then
    WINEPREFIX="$TARVIK_WINEPREFIX" wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
}
