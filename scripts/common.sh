# Shared by ./run and the long runs: messages, root, Debian packages and
# configuring a build tree. Sourced, never run; ROOT is the project's root.

say() { printf '==> %s\n' "$*"; }

# Build jobs: JOBS from the environment, else one per core.
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
case $JOBS in
  '' | *[!0-9]* | 0)
    echo "error: JOBS must be a positive whole number, not '$JOBS'" >&2
    exit 2
    ;;
esac

# Runs "$@" as root: directly when we are root, else through sudo when it
# needs no password; fails otherwise, running nothing.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo "$@"
  else
    return 1
  fi
}
can_be_root() { as_root true; }

# Installs the Debian packages of "$@" that are missing, in one apt-get call,
# without recommends (a headless build and test machine needs none of them).
# Without a way to root it prints the one line to run, and fails.
# A package named PKG:i386 brings in the i386 architecture first. Another
# apt-get at work is waited for, not failed on.
APT_UPDATED=0
ensure_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local need_i386=0
  case " ${missing[*]}" in *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1 ;; esac
  if ! can_be_root; then
    local line="sudo apt-get install -y --no-install-recommends ${missing[*]}"
    [ "$need_i386" -eq 1 ] && line="sudo dpkg --add-architecture i386 && sudo apt-get update && $line"
    echo "missing packages; run: $line" >&2
    return 1
  fi
  if [ "$need_i386" -eq 1 ]; then
    say "adding the i386 architecture"
    as_root dpkg --add-architecture i386
    APT_UPDATED=0
  fi
  say "installing ${missing[*]}"
  if [ "$APT_UPDATED" -eq 0 ]; then
    as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
    APT_UPDATED=1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# configure_tree TREE CMAKE-ARGUMENTS...: configures build/TREE. cmake's
# warnings are shown; when configuring fails, all it said is shown, since
# that names what is missing.
configure_tree() {
  local tree=$1 out err
  shift
  out=$(mktemp) err=$(mktemp)
  if cmake -S "$ROOT" -B "$ROOT/build/$tree" "$@" >"$out" 2>"$err"; then
    cat "$err" >&2
    rm -f "$out" "$err"
    return 0
  fi
  cat "$out" "$err" >&2
  rm -f "$out" "$err"
  echo "error: configuring build/$tree failed; cmake's messages above say why" >&2
  exit 1
}

# build_tree TREE [TARGET...]: builds build/TREE, or only the targets named.
build_tree() {
  local tree=$1 targets=()
  shift
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build "$ROOT/build/$tree" -j "$JOBS" "${targets[@]}"
}

# The trees. build/release serves the tool, the demo, the bench, the install
# and the long runs; build/sanitize, under ASan and UBSan, runs the tests;
# build/fuzz is the interface fuzzer's, built by clang with libFuzzer.
# configure_release BUILD_TESTING LEVELHAWK_LV2 and configure_sanitize
# BUILD_TESTING take ON or OFF.
configure_release() {
  configure_tree release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING="$1" -DLEVELHAWK_LV2="$2"
}
configure_sanitize() {
  configure_tree sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEVELHAWK_SANITIZE=ON \
    -DBUILD_TESTING="$1"
}
configure_fuzz() {
  configure_tree fuzz -DLEVELHAWK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-16
}
