# What the benchmark scripts share; sourced by them.

# The script's usage, its header comment, on the standard error; exits with 2.
usage() {
  sed -n '2,/^[^#]/ { /^#/p }' "$0" >&2
  exit 2
}

# Exits with 1 unless every program named is there to run.
need_programs() {
  local program
  for program in "$@"; do
    [ -x "$program" ] || { echo "$(basename "$0"): $program is missing: build it first" >&2; exit 1; }
  done
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The median of column $1 of the lines in $2.
column_median() { printf '%s' "$2" | awk -v c="$1" 'NF { print $c }' | median; }
