#!/usr/bin/env bash
# The layer rule of the sources, checked without building:
#   tests/check_layers.sh [TREE]   (TREE defaults to this repository)
# - run/ -> renaming/ -> services/ -> platform/, tools/ and tests/ above them:
#   no source includes a header of a higher layer;
# - above platform/, only its public headers platform/platform.h and
#   platform/names.h are included (tests/ may include any), and the door for
#   tests, platform/testing.h, only by tests/;
# - outside platform/ and tests/, no #if, #ifdef or #elif asks which system,
#   compiler or system feature is there.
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
    fi
    if [ -n "$why" ]; then
      echo "$file:$number: $why: $text"
      failed=1
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  if [ "$dir" != platform ] && [ "$dir" != tests ]; then
    while IFS= read -r line; do
      echo "$file:$line: asks about the system outside platform/"
      failed=1
    done < <(grep -n -E '^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)\b' "$file" | grep -E "$system_macros" || true)
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "The layers point down: run/ -> renaming/ -> services/ -> platform/; what differs between systems stays in platform/."
  exit 1
fi
echo "Layers held: no include of a higher layer, no system conditional outside platform/."
