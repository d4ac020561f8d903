#!/usr/bin/env bash
# Measures live play in a terminal (a private tmux server): wake-ups a second and CPU share
# of the whole process over SECONDS of play, summed over its threads from /proc.
#   tools/measure_live.sh [SECONDS] [OPTION...] SONG
# e.g. tools/measure_live.sh 15 --audio=none songs/march.hsc        (silent play)
#      SDL_AUDIODRIVER=disk tools/measure_live.sh 15 songs/march.hsc (a device)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
shift || true
socket="quavertone-measure-$$"
tmux -L "$socket" new-session -d -x 80 -y 25 \
  "SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-} build/quavertone --terminal $* 2>/dev/null"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true' EXIT
sleep 2  # past the start: detection and the first screens
pid=$(pgrep -n -f "build/quavertone --terminal" -P "$(tmux -L "$socket" display -p '#{pane_pid}')" ||
  tmux -L "$socket" display -p '#{pane_pid}')
switches() { cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ {s += $2} END {print s}'; }
ticks() { awk '{print $14 + $15}' /proc/"$pid"/stat; }
s0=$(switches) t0=$(ticks) w0=$(date +%s.%N)
sleep "$seconds"
s1=$(switches) t1=$(ticks) w1=$(date +%s.%N)
threads=$(ls /proc/"$pid"/task | wc -l)
hz=$(getconf CLK_TCK)
awk -v s="$((s1 - s0))" -v t="$((t1 - t0))" -v a="$w0" -v b="$w1" -v hz="$hz" -v n="$threads" \
  'BEGIN { w = b - a; printf "%d threads; %.1f wake-ups a second; %.2f %% of a core over %.1f s\n",
           n, s / w, 100 * t / hz / w, w }'
