#!/usr/bin/env bash
# Tries the README as a new user would: on a minimal Debian of this machine's
# release, made afresh, with only the packages that README.md names, it runs
# the README's commands as they are written there:
#   tests/fresh_machine.sh
# Its roots, logs and outputs are kept in build-fresh/.
# Each case starts from its own copy of the fresh root:
#   a  the sample run without GoogleTest, then the test command, which must
#      stop and name the package, then the sample run again;
#   b  the sample run, then GoogleTest added and the test command in the
#      same build folder, then the exFAT tools added and the tests once more;
#   c  both installs of the README, each followed by its lines that reach the
#      program and its manual page.
# The commands and package lists are read out of README.md, so the check
# follows the text. The project is copied in from the working tree (what git
# tracks or would add); only Debian's packages are fetched. Needs root,
# debootstrap and unshare: elsewhere it says so and exits 0.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null || ! command -v unshare >/dev/null; then
  echo "fresh machine check skipped: it needs root, debootstrap and unshare"
  exit 0
fi
release=$(. /etc/os-release && echo "${ID:-}:${VERSION_CODENAME:-}")
if [ "${release%%:*}" != debian ] || [ -z "${release#*:}" ]; then
  echo "fresh machine check skipped: it makes a Debian of this machine's release, and this is no Debian"
  exit 0
fi
release=${release#*:}
mkdir -p build-fresh
work=$PWD/build-fresh
home=root/yrma_2  # where the project lies in a root, relative to it

# ---- What the README says -------------------------------------------------------

# The Nth indented block of the section headed "## TITLE", one command a line.
readme_block() {
  local text
  text=$(awk -v title="## $1" -v want="$2" '
    /^## / { in_section = ($0 == title); next }
    !in_section { next }
    /^    / { if (!in_block) { in_block = 1; n++ } if (n == want) print substr($0, 5); next }
    { in_block = 0 }' README.md)
  [ -n "$text" ] || { echo "README.md has no block $2 under \"## $1\"" >&2; return 1; }
  printf '%s\n' "$text"
}

# The packages of the install line that ends with "# PURPOSE".
readme_packages() {
  local line
  line=$(readme_block "What it needs" 1 | awk -v purpose="# $1" 'substr($0, index($0, "#")) == purpose')
  line=${line%%#*}
  case "$line" in
    *"apt-get install --no-install-recommends "*) echo "${line#*--no-install-recommends }" ;;
    *) echo "README.md names no packages \"# $1\"" >&2; return 1 ;;
  esac
}

build_packages=$(readme_packages "to build and run it")
test_packages=$(readme_packages "to run the tests too")
exfat_packages=$(readme_packages "for the optional exFAT tests")
man_packages=$(readme_packages "for man, which minimal systems lack")
sample_command=$(readme_block "Try it on a sample collection" 1)
test_command=$(readme_block "Run every test" 1)
user_install=$(readme_block "Install" 1)
system_install=$(readme_block "Install" 2)

# ---- Roots ----------------------------------------------------------------------

# The fresh root is made once per work folder, with the package lists read
# and the packages that the README names downloaded (not installed), so that
# every case installs the same versions without fetching them again.
make_base() {
  local base=$work/base
  [ -d "$base" ] && return 0
  rm -rf "$base.new"
  echo "making a minimal Debian $release in $base"
  debootstrap --variant=minbase "$release" "$base.new" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; return 1; }
  in_root "$base.new" "apt-get update -q && apt-get install -q -y --download-only --no-install-recommends \
    $build_packages $test_packages $exfat_packages $man_packages" </dev/null >>"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; return 1; }
  mv "$base.new" "$base"
}

# A copy of the fresh root holding the project's files as a user's clone would.
new_root() {
  local root=$work/$1
  remove_root "$root"
  cp -a "$work/base" "$root"
  mkdir -p "$root/$home"
  # As the working tree holds them, new files included; a deleted one is left out.
  git ls-files -z --cached --others --exclude-standard | tar --null -T - --ignore-failed-read -cf - 2>/dev/null |
    tar -C "$root/$home" -xf -
}

remove_root() {
  [ -e "$1" ] || return 0
  # Every mount of a case lies in a namespace of its own, gone with it.
  if awk -v root="$1/" 'index($2 "/", root) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
    echo "$1 still has something mounted: not removed" >&2
    return 1
  fi
  rm -rf "$1"
}

# Runs SCRIPT in ROOT as root's login shell would, in the project's folder,
# with the machine's devices, a /proc of its own and nothing of this shell's
# environment. Whatever it starts ends with it.
in_root() {  # ROOT SCRIPT
  timeout --kill-after=10 1200 unshare --mount --pid --fork --kill-child sh -c '
    mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
      exec chroot "$1" /usr/bin/env -i HOME=/root TERM=dumb /bin/bash -l -e -c "cd ~/yrma_2 2>/dev/null || true; $2"
  ' sh "$1" "$2"
}

# ---- Steps and checks of a case, in $root, its outputs in $out ------------------

step() {  # NAME INPUT SCRIPT: the output is shown and kept in NAME.out
  echo "---- $1: $3"
  printf '%s' "$2" | in_root "$root" "$3" 2>&1 | tee "$out/$1.out"
}

add_packages() {  # PACKAGES...
  step "install-$1" "" "DEBIAN_FRONTEND=noninteractive apt-get install -q -y --no-install-recommends $*"
}

fail() {
  echo "FAILED: $*"
  return 1
}

expect_in() {  # NAME TEXT
  grep -q -F -e "$2" "$out/$1.out" || fail "\"$2\" not in the output of $1"
}

expect_not_in() {  # NAME TEXT
  ! grep -q -F -e "$2" "$out/$1.out" || fail "\"$2\" in the output of $1"
}

# The sample converted: the release document says 2.0, and every tune that
# the run printed as written lies in the tree, with no other *.sid there.
expect_converted() {  # NAME
  local chiptree=$root/$home/build/sample/chiptree printed found
  sed -n 5p "$chiptree/DOCUMENTS/qx_sids.txt" | grep -q 'release 2\.0' || fail "the release document does not say 2.0"
  printed=$(grep -c '^\./.*\.sid$' "$out/$1.out" || true)
  found=$(find "$chiptree" -name '*.sid' | wc -l)
  [ "$printed" -gt 1000 ] && [ "$printed" -eq "$found" ] || fail "$printed tunes printed as written, $found in the tree"
}

# ---- Cases ----------------------------------------------------------------------

case_a() {
  add_packages $build_packages
  step sample $'y\n' "$sample_command"
  expect_in sample "The tests are not built: GoogleTest was not found (Debian and Ubuntu: sudo apt-get install libgtest-dev)"
  expect_converted sample
  [ ! -e "$root/$home/build/yrma_tests" ] || fail "the sample run built the tests"
  ! step tests "" "$test_command" || fail "the test command passed without GoogleTest"
  expect_in tests "Configuring incomplete, errors occurred"
  expect_in tests "GoogleTest was not found"
  expect_in tests "libgtest-dev"
  step sample-again $'y\n' "$sample_command"
  expect_converted sample-again
}

case_b() {
  add_packages $build_packages
  step sample $'y\n' "$sample_command"
  add_packages $test_packages
  step tests "" "$test_command"
  expect_in tests "100% tests passed"
  expect_in tests "Skipped tests and why:"
  expect_in tests "no exFAT image could be mounted"
  add_packages $exfat_packages
  step tests-exfat "" "$test_command"
  expect_in tests-exfat "100% tests passed"
  expect_not_in tests-exfat "no exFAT image could be mounted"
}

case_c() {
  add_packages $build_packages $man_packages
  step user-install "" "$user_install"
  [ -x "$root/root/.local/bin/yrma_2" ] || fail "nothing in ~/.local/bin"
  expect_in user-install "yrma_2 2."
  expect_in user-install "YRMA_2(1)"
  # Root needs no sudo, and a minimal system has none.
  step system-install "" "${system_install//sudo /}"
  [ -x "$root/usr/local/bin/yrma_2" ] || fail "nothing in /usr/local/bin"
  expect_in system-install "yrma_2 2."
  expect_in system-install "YRMA_2(1)"
}

# Runs case NAME in a fresh root; a case that fails sets $failed. Never
# called in a condition: there the shell would let a failed step go on.
run_case() {  # NAME WHAT
  local log=$work/case-$1.log begin=$SECONDS status
  root=$work/case-$1
  out=$work/case-$1.out
  new_root "case-$1"
  rm -rf "$out"
  mkdir -p "$out"
  set +e
  (
    set -e
    "case_$1"
  ) >"$log" 2>&1
  status=$?
  set -e
  if [ $status -eq 0 ]; then
    echo "($1) $2: passed in $((SECONDS - begin)) s"
    remove_root "$root"
  else
    echo "($1) $2: FAILED after $((SECONDS - begin)) s; its root is kept in $root; the end of $log:"
    tail -n 40 "$log"
    failed=1
  fi
}

begin=$SECONDS
failed=0
make_base
echo "fresh Debian $release ready after $((SECONDS - begin)) s"
run_case a "the sample run without GoogleTest"
run_case b "the tests with GoogleTest, then with the exFAT tools"
run_case c "the installs and the manual page"
echo "fresh machine check: $((SECONDS - begin)) s in all"
exit $failed
