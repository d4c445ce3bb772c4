# The medians of what the benchmark scripts measured; sourced by them.

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The median of column $1 of the lines in $2.
column_median() { printf '%s' "$2" | awk -v c="$1" 'NF { print $c }' | median; }
