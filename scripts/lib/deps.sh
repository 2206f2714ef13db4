# Installs the Debian packages the builds and tests need, when missing.
# Sourced by the scripts in scripts/.

tarvik_packages=(
  cmake make g++ googletest
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 fonts-wine
  xvfb xdotool x11-utils imagemagick fonts-ipafont-gothic
  clang libclang-rt-14-dev clang-format
  util-linux procps time locales patch
  ansible ansible-core ansible-lint
  python3 osslsigncode openssl
)

ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages: ${missing[*]} (run as root to install them)" >&2
    return 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

tarvik_jobs() {
  local n
  n=$(nproc 2>/dev/null || echo 2)
  [ "$n" -gt 8 ] && n=8
  echo "$n"
}

# How many tests under Wine run at once: twice the cores, up to 16. Such a
# test spends most of its time waiting, for the Wine server or for the
# disk (a sweep's program and its server keep less than one core busy
# together), so as many tests as cores would leave cores idle.
tarvik_wine_jobs() {
  local n
  n=$(nproc 2>/dev/null || echo 2)
  n=$((2 * n))
  [ "$n" -gt 16 ] && n=16
  echo "$n"
}
