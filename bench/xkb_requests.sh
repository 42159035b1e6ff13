#!/usr/bin/env bash
# Whole-process wall time of keyboard-extension clients against a running
# Tarn: `xkbcomp :N -` (a full keymap dump) and `setxkbmap de` (GetKbdByName
# loading a keymap; its compiled form is in the private keymap directory
# after the first run, so the runs measured use the warm cache).
# Usage: xkb_requests.sh TARN [N]
set -euo pipefail
tarn=$1
n=${2:-10}
display=:198
"$tarn" "$display" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  DISPLAY=$display xkbcomp -w 0 "$display" - >/dev/null 2>&1 && break
  sleep 0.05
done
median() {
  sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "median %.1f ms over %d runs\n", m / 1000, NR}'
}
measure() {
  local times=()
  for _ in $(seq "$n"); do
    start=$(date +%s%N)
    DISPLAY=$display "$@" >/dev/null
    end=$(date +%s%N)
    times+=("$(( (end - start) / 1000 ))")
  done
  printf '%s\n' "${times[@]}" | median
}
echo -n "xkbcomp $display -: "
measure xkbcomp -w 0 "$display" -
DISPLAY=$display setxkbmap de
echo -n "setxkbmap de (warm cache): "
measure setxkbmap de
