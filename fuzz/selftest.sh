#!/bin/sh
# The fuzzer's own check: saved sequences (fuzz/testdata) replayed against
# the built server. A sequence of every kind of step finds nothing (and one
# whose server cannot start says so, instead of finding nothing); a fill
# of a large pixmap is a cost finding at low bounds (processor time and
# resident memory), named by the request; the reducer keeps a cost finding
# reproducing while the requests that cost nothing go.
#   selftest.sh TARN-FUZZ TESTDATA OUTDIR
set -eu
fuzz=$1 data=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
cp "$data/cost.txt" "$data/steps.txt" "$out/"
fail() { echo "selftest: $*"; exit 1; }

r=$("$fuzz" --replay "$out/steps.txt") || fail "steps: $r"
[ "$r" = "nothing found" ] || fail "steps: $r"

# A server that cannot start is not "nothing found".
sed 's/^args.*/args -no-such-option/' "$out/steps.txt" >"$out/nostart.txt"
rc=0
r=$("$fuzz" --replay "$out/nostart.txt" 2>"$out/nostart.err") || rc=$?
[ "$rc" = 2 ] && [ -z "$r" ] && grep -q "the server did not start" "$out/nostart.err" ||
  fail "a server that did not start: status $rc, $r"

r=$("$fuzz" --replay "$out/cost.txt" || true)
[ "$r" = "nothing found" ] || fail "cost at the default bounds: $r"

r=$("$fuzz" --replay "$out/cost.txt" --cost-seconds 0.05 || true)
echo "$r" | grep -q "^cost: one request kept the server busy for more than 0.05 s" || fail "busy: $r"
# The fill; on a loaded machine clearing the pixmap may pass the bound first.
echo "$r" | grep -q "the request: X11:\(PolyFillRectangle\|CreatePixmap\)" || fail "busy, the request: $r"

r=$("$fuzz" --replay "$out/cost.txt" --cost-mb 40 || true)
echo "$r" | grep -q "^cost: one request grew the server's resident memory by more than 40 MB" || fail "memory: $r"

"$fuzz" --reduce "$out/cost.txt" --cost-mb 40 >"$out/reduce.log" 2>&1 || fail "reduce: $(cat "$out/reduce.log")"
min="$out/cost.txt.min"
[ -f "$min" ] || fail "no reduced sequence"
if grep -q "NoOperation\|GetInputFocus" "$min"; then fail "the reduced sequence kept requests that cost nothing"; fi
[ "$(grep -c '^req ' "$min")" -le 3 ] || fail "the reduced sequence is too long: $(cat "$min")"
r=$("$fuzz" --replay "$min" --cost-mb 40 || true)
echo "$r" | grep -q "^cost: one request grew the server's resident memory by more than 40 MB" ||
  fail "the reduced sequence does not reproduce: $r"
echo "selftest: passed"
