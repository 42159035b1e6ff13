#!/usr/bin/env bash
# Whole-process start-up of `Tarn -pogo`: median wall time of N runs, with the
# keymap compiled each time (the private keymap directory emptied first) and
# with it reused from there. Usage: xkb_startup.sh TARN [N] [compiled|reused|plain]
set -euo pipefail
tarn=$1
n=${2:-10}
mode=${3:-reused}
dir=/var/lib/xkb
times=()
for _ in $(seq "$n"); do
  if [ "$mode" = compiled ]; then rm -f "$dir"/server-*.xkm; fi
  start=$(date +%s%N)
  "$tarn" :197 -pogo >/dev/null 2>&1
  end=$(date +%s%N)
  times+=("$(( (end - start) / 1000 ))")
done
printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "median %.1f ms over %d runs\n", m / 1000, NR}'
