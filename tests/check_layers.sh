#!/usr/bin/env bash
# The layer rule of the sources, checked without building:
#   tests/check_layers.sh [TREE]   (TREE defaults to this repository)
# - run/ -> renaming/ -> services/ -> platform/, tools/ and tests/ above them:
#   no source includes a header of a higher layer;
# - above platform/, only its public headers platform/platform.h and
#   platform/names.h are included (tests/ may include any), and the door for
#   tests, platform/testing.h, only by tests/;
# - outside platform/ and tests/, no #if, #ifdef or #elif asks which system,
#   compiler or system feature is there;
# - platform/ is two groups: the portable engine, and the adapters to each
#   operating system in platform/system/ (posix_*, windows_*). Only the
#   adapters include the system's own headers (any header but the C++
#   standard library's: tests/ aside) and ask which system is there (but for
#   names.h, whose separators and line end are constants of the build); only
#   they include a header of platform/system/, each its own system's; and
#   they reach the engine through its declared interfaces only:
#   platform/file_system.h, platform/names.h and platform/platform.h.
# Prints each offending line and fails when there is one.
set -euo pipefail
tree=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$tree"

level() {
  case $1 in
    platform) echo 0 ;;
    services) echo 1 ;;
    renaming) echo 2 ;;
    run) echo 3 ;;
    tools) echo 4 ;;
    tests) echo 5 ;;
    *) echo -1 ;;
  esac
}

# Macros that tell the system, the compiler or a feature of the system.
system_macros='\b(_WIN32|_WIN64|__linux__|__linux|linux|__unix__|__unix|unix|__APPLE__|__MACH__|__[A-Za-z]*BSD__|__sun|__CYGWIN__|__MINGW32__|__MINGW64__|_MSC_VER|__GNUC__|__clang__|__ANDROID__|__GLIBC__|_POSIX_[A-Z_]*|O_[A-Z]+|AT_[A-Z_]+|RENAME_[A-Z_]+)\b'

# The system whose adapter the file is (posix, windows), or nothing for a
# file that is no adapter.
adapter_system() {
  case $1 in
    platform/system/posix_*) echo posix ;;
    platform/system/windows_*) echo windows ;;
    platform/system/*) echo unknown ;;
  esac
}

# Why a quoted include breaks the split of platform/, or nothing.
platform_group_rule() {
  local file=$1 included=$2 system
  system=$(adapter_system "$file")
  if [ -z "$system" ]; then
    case $included in
      platform/system/*) echo "includes an adapter of the system, not a declared interface" ;;
    esac
    return
  fi
  case $included in
    platform/file_system.h | platform/names.h | platform/platform.h) ;;
    "platform/system/${system}_"*.h) ;;
    platform/system/*) echo "includes an adapter of another system" ;;
    platform/*) echo "an adapter includes the engine beyond its declared interfaces" ;;
  esac
}

if [ -d .git ] || [ -f .git ]; then
  sources=$(git ls-files -- '*.cpp' '*.h')
else
  sources=$(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | grep -v '^build')
fi

failed=0
for file in $sources; do
  dir=${file%%/*}
  own=$(level "$dir")
  [ "$own" -ge 0 ] || continue
  while IFS=: read -r number text; do
    included=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
    layer=${included%%/*}
    theirs=$(level "$layer")
    [ "$theirs" -ge 0 ] || continue
    why=""
    if [ "$theirs" -gt "$own" ]; then
      why="includes a higher layer"
    elif [ "$layer" = platform ] && [ "$dir" != platform ] && [ "$dir" != tests ] &&
      [ "$included" != platform/platform.h ] && [ "$included" != platform/names.h ]; then
      why="includes a header inside the platform layer"
    elif [ "$included" = platform/testing.h ] && [ "$dir" != tests ] && [ "$dir" != platform ]; then
      why="includes the door for tests"
    else
      why=$(platform_group_rule "$file" "$included")
    fi
    if [ -n "$why" ]; then
      echo "$file:$number: $why: $text"
      failed=1
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  adapter=$(adapter_system "$file")
  if [ "$adapter" = unknown ]; then
    echo "$file: an adapter's name begins with the system it is for (posix_, windows_)"
    failed=1
  fi
  if [ "$dir" != tests ] && [ -z "$adapter" ] && [ "$file" != platform/names.h ]; then
    where="outside platform/"
    [ "$dir" = platform ] && where="in the portable engine"
    while IFS= read -r line; do
      echo "$file:$line: asks about the system $where"
      failed=1
    done < <(grep -n -E '^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)\b' "$file" | grep -E "$system_macros" || true)
  fi
  # The C++ standard library's headers have neither a suffix nor a folder.
  if [ "$dir" != tests ] && [ -z "$adapter" ]; then
    while IFS= read -r line; do
      echo "$file:$line: includes a header of the system outside platform/system/"
      failed=1
    done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[^>]*[./][^>]*>' "$file" || true)
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "The layers point down: run/ -> renaming/ -> services/ -> platform/; what differs between systems stays in"
  echo "platform/system/, which meets the portable engine in file_system.h, names.h and platform.h only."
  exit 1
fi
echo "Layers held: no include of a higher layer, the system's headers and conditionals in platform/system/ only (and"
echo "the separators of names.h), which meets the portable engine in its declared interfaces."
