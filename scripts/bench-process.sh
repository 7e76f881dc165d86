#!/usr/bin/env bash
# The whole-process benchmark: what one frame cycle costs the machine, not
# only Velodial's functions. On a private X server with openbox and xcompmgr
# it runs the demo game at each size, first alone, then with the floor (one
# bare XShmGetImage of the demo's composite pixmap per tick) and with
# Velodial over it, at loop_ms 16 and 50, with the demo driving itself,
# frozen (redrawn on every frame as it was, like an emulator that redraws
# its whole window), and still (frozen and not drawn at all, like an
# emulator that redraws only changed lines, over a picture that stays).
# Beside the floor, the wake-up floor: a program that only wakes once per
# tick (what waking that often costs on this machine, before any work). For each case it prints the CPU (% of one core) of the measured
# program and the servers' extra over the demo alone (X server, compositor,
# window manager), the frame cycles run (Velodial's by its timer: a tick on
# which nothing was drawn fetches nothing), the cost per cycle, Velodial's VmRSS,
# and the ratio of Velodial's cost per cycle to the floor's per tick. The
# servers' rate with the demo alone is measured again before each case, since
# it drifts. Last, for each size, the memory floor: the VmRSS of a program
# that opens only the toolkit, the sound mixer and a translucent window of the
# demo's size. At the end, for each measured program, mode and loop_ms, how
# its total grows from the smallest size to the largest, beside the floor's.
#
#   scripts/bench-process.sh [--seconds N] [--sizes "640x400 1280x800"] [--soak CYCLES]
#                            [--modes "driving frozen still"] [--loops "16 50"]
#                            [--baseline VELODIAL] [--no-build]
#
# --baseline measures another build of Velodial beside this one, in the same
# run and against the same demo (rows "baseline"), so that an old and a new
# build meet the same load on the machine.
#
# The machine's other load counts in every figure: run it on a quiet machine,
# or repeat it and compare runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

seconds=8
sizes="640x400 1280x800 1920x1200 2560x1600 3840x2160"
modes="driving frozen still"
loops="16 50"
baseline=""
soak=0
inner=0
results=""
no_build=0
usage="usage: $0 [--seconds N] [--sizes \"WxH ...\"] [--soak CYCLES] [--modes \"driving frozen still\"]"
usage+=" [--loops \"16 50\"] [--baseline VELODIAL] [--no-build]"
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift ;;
    --sizes) sizes="$2"; shift ;;
    --modes) modes="$2"; shift ;;
    --loops) loops="$2"; shift ;;
    --baseline) baseline="$2"; shift ;;
    --soak) soak="$2"; shift ;;
    --inner) inner=1 ;;
    --results) results="$2"; shift ;;
    --no-build) no_build=1 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
for mode in $modes; do
  case "$mode" in driving | frozen | still) ;; *) echo "$usage" >&2; exit 2 ;; esac
done
for size in $sizes; do
  [[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }
done
if [ -n "$baseline" ]; then
  if [ ! -x "$baseline" ] || [ -d "$baseline" ]; then
    echo "$0: the baseline $baseline is not a program" >&2
    exit 2
  fi
  # Each case runs in a settings directory of its own.
  baseline=$(realpath "$baseline")
fi

build="$root/build"
# VELODIAL_BINARY measures another build of Velodial (an older one, say).
velodial="${VELODIAL_BINARY:-$build/src/app/velodial}"
demo="$build/tools/demo/velodial_demo"
floor="$build/bench/process/velodial_floor_transfer"
floor_window="$build/bench/process/velodial_floor_window"
floor_wakeups="$build/bench/process/velodial_floor_wakeups"
count_lib="$build/bench/process/libvelodial_count_captures.so"

if [ $inner -eq 0 ]; then
  [ $no_build -eq 1 ] || bash scripts/build.sh
  echo "Whole-process benchmark, ${seconds} s per case, $(nproc) cores, load average" \
    "$(cut -d' ' -f1-3 /proc/loadavg) at the start."
  printf '%-9s %-7s %-8s %4s %8s %7s %7s %7s %7s %7s %7s %7s %9s %9s %6s %7s\n' \
    size demo program loop cpu% X+% comp+% wm+% total% floor% cycles fetches us/cycle floor_us \
    ratio rss_MB
  results=$(mktemp)
  trap 'rm -f "$results"' EXIT
  for size in $sizes; do
    # A screen of its own for each size, with room for the window's frame:
    # the servers' work for the screen itself then grows with the case too.
    screen="$(( ${size%x*} + 240 ))x$(( ${size#*x} + 240 ))"
    scripts/with-x.sh --wm --compositor --size "$screen" -- \
      bash "$0" --inner --seconds "$seconds" --sizes "$size" --soak "$soak" --modes "$modes" \
      --loops "$loops" --baseline "$baseline" --results "$results"
  done
  # How each total grows with the window, from the first size to the last,
  # beside the floor's growth over the same sizes.
  first=${sizes%% *}
  last=${sizes##* }
  if [ "$first" != "$last" ]; then
    awk -v first="$first" -v last="$last" '
      { key = $2 " " $3 " " $4; total[$1, key] = $5; floor[$1, key] = $6; keys[key] = 1 }
      END {
        for (key in keys) {
          a = total[first, key]; b = total[last, key]
          if (a == "" || b == "" || a <= 0) continue
          split(key, k, " ")
          line = sprintf("growth %s -> %s: %.2fx  %s %s loop %s: total %.2f%% -> %.2f%%",
                         first, last, b / a, k[1], k[2], k[3], a, b)
          fa = floor[first, key]; fb = floor[last, key]
          if (fa != "-" && fb != "-" && fa > 0)
            line = line sprintf(", floor %.2f%% -> %.2f%% (%.2fx)", fa, fb, fb / fa)
          print line
        }
      }' "$results" | sort -k6,6 -k7,7 -k9,9n
  fi
  exit 0
fi

# --- on the private X server --------------------------------------------------
: "${WITH_X_SERVER_PID:?run through scripts/with-x.sh}"
size="$sizes"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export SDL_AUDIODRIVER=dummy

# CPU time of a process so far in nanoseconds, all its threads (a thread
# that ended takes its time with it; the measured ones run throughout).
cpu_ns() {
  local pid=$1
  if [ -z "$pid" ] || [ ! -d "/proc/$pid" ]; then
    echo 0
    return
  fi
  cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'
}
now_ns() { date +%s%N; }
counter_value() {
  local v
  v=$(od -An -t u8 "$1" 2>/dev/null | tr -d ' \n')
  echo "${v:-0}"
}
rss_mb() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$1/status" 2>/dev/null || echo "-"; }

servers=("$WITH_X_SERVER_PID" "${WITH_X_COMPOSITOR_PID:-}" "${WITH_X_WM_PID:-}")

# Measures `seconds` of the running case. Sets: wall_ns, prog_ns, server_ns[],
# ticks.
measure() {
  local prog=$1 counter=$2
  local t0 p0 c0 s0=() i
  t0=$(now_ns); p0=$(cpu_ns "$prog"); c0=$(counter_value "$counter")
  for i in 0 1 2; do s0[i]=$(cpu_ns "${servers[i]}"); done
  sleep "$seconds"
  wall_ns=$(( $(now_ns) - t0 ))
  prog_ns=$(( $(cpu_ns "$prog") - p0 ))
  ticks=$(( $(counter_value "$counter") - c0 ))
  for i in 0 1 2; do server_ns[i]=$(( $(cpu_ns "${servers[i]}") - s0[i] )); done
}

wait_for_demo_window() {
  local id=""
  for _ in $(seq 1 200); do
    id=$(xwininfo -root -tree 2>/dev/null | awk '/INDYCAR/ {print $1; exit}')
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  echo "the demo window did not appear" >&2
  return 1
}

pct() { awk -v ns="$1" -v wall="$wall_ns" 'BEGIN {printf "%.2f", 100 * ns / wall}'; }

# Percentages of the servers over the demo alone, the total and its cost per
# tick in microseconds.
report() {
  local mode=$1 program=$2 loop=$3 rss=$4
  local extra=() i total_ns
  for i in 0 1 2; do
    extra[i]=$(awk -v ns="${server_ns[i]}" -v wall="$wall_ns" -v base="${alone_rate[i]}" \
      'BEGIN {printf "%.0f", ns - base * wall}')
  done
  total_ns=$(( prog_ns + extra[0] + extra[1] + extra[2] ))
  local per_tick="-"
  [ "$ticks" -gt 0 ] && per_tick=$(awk -v t="$total_ns" -v n="$ticks" 'BEGIN {printf "%.0f", t / n / 1000}')
  local ratio="-"
  if [ "$program" != floor ] && [ "$per_tick" != "-" ] && [ -n "${floor_us[$loop]:-}" ]; then
    ratio=$(awk -v a="$per_tick" -v b="${floor_us[$loop]}" 'BEGIN {printf "%.2f", a / b}')
  fi
  local total
  total=$(pct "$total_ns")
  if [ "$program" = floor ]; then
    floor_us[$loop]=$per_tick
    floor_total[$loop]=$total
  fi
  printf '%-9s %-7s %-8s %4s %8s %7s %7s %7s %7s %7s %7s %7s %9s %9s %6s %7s\n' \
    "$size" "$mode" "$program" "$loop" "$(pct "$prog_ns")" "$(pct "${extra[0]}")" \
    "$(pct "${extra[1]}")" "$(pct "${extra[2]}")" "$total" "${floor_total[$loop]:--}" "$ticks" \
    "$fetches" "$per_tick" "${floor_us[$loop]:--}" "$ratio" "$rss"
  [ -z "$results" ] || echo "$size $mode $program $loop $total ${floor_total[$loop]:--}" >>"$results"
}

config_for() {
  local loop=$1 dir="$work/config-$1"
  mkdir -p "$dir"
  sed "s/^loop_ms *=.*/loop_ms = $loop/" "$root/config/velodial.ini" >"$dir/velodial.ini"
  cp "$root/config/dash_reader.ini" "$root/config/overlay.ini" "$dir/"
  ln -sfn "$root/config/assets" "$dir/assets"
  echo "$dir"
}

stop() {
  local pid=$1 keep=() p
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for p in "${pids[@]}"; do [ "$p" != "$pid" ] && keep+=("$p"); done
  pids=("${keep[@]}")
}

# The demo alone: the servers' own rate, which the next case is measured over.
measure_alone() {
  measure "" /dev/null
  alone_rate=()
  for i in 0 1 2; do
    alone_rate[i]=$(awk -v ns="${server_ns[i]}" -v wall="$wall_ns" 'BEGIN {printf "%.6f", ns / wall}')
  done
  printf '%-9s %-7s %-8s %4s %8s %7s %7s %7s\n' "$size" "$mode" "alone" "-" "-" \
    "$(pct "${server_ns[0]}")" "$(pct "${server_ns[1]}")" "$(pct "${server_ns[2]}")"
}

for mode in $modes; do
  demo_args=(--size "$size")
  [ "$mode" = frozen ] && demo_args+=(--frozen)
  [ "$mode" = still ] && demo_args+=(--frozen --draw-changes-only)
  "$demo" "${demo_args[@]}" >"$work/demo.log" 2>&1 &
  demo_pid=$!
  pids+=("$demo_pid")
  window=$(wait_for_demo_window)
  sleep 2

  declare -A floor_us=() floor_total=()
  for loop in $loops; do
    measure_alone
    : >"$work/floor.count"
    "$floor" "$window" "$loop" "$work/floor.count" &
    floor_pid=$!
    pids+=("$floor_pid")
    sleep 1
    measure "$floor_pid" "$work/floor.count"
    fetches=$ticks
    report "$mode" floor "$loop" "-"
    stop "$floor_pid"

    measure_alone
    : >"$work/wakeups.count"
    "$floor_wakeups" "$loop" "$work/wakeups.count" &
    wakeups_pid=$!
    pids+=("$wakeups_pid")
    sleep 1
    measure "$wakeups_pid" "$work/wakeups.count"
    fetches=0
    report "$mode" wakeups "$loop" "-"
    stop "$wakeups_pid"
  done

  programs=(velodial)
  [ -z "$baseline" ] || programs+=(baseline)
  for loop in $loops; do
    for program in "${programs[@]}"; do
      binary=$velodial
      [ "$program" = baseline ] && binary=$baseline
      measure_alone
      dir=$(config_for "$loop")
      : >"$work/velodial.count"
      (cd "$dir" && VELODIAL_BENCH_COUNTER="$work/velodial.count" LD_PRELOAD="$count_lib" \
        exec "$binary" >"$work/velodial.log" 2>&1) &
      velodial_pid=$!
      pids+=("$velodial_pid")
      # Start-up takes seconds on a loaded machine: measure once the frame
      # cycles run, after a second more. A still picture is fetched only
      # once a second.
      for _ in $(seq 1 600); do
        [ "$(counter_value "$work/velodial.count")" -ge 3 ] && break
        kill -0 "$velodial_pid" 2>/dev/null || break
        sleep 0.1
      done
      sleep 1
      measure "$velodial_pid" "$work/velodial.count"
      # The counter sees fetches; the frame cycles are the timer's.
      fetches=$ticks
      ticks=$(( wall_ns / (loop * 1000000) ))
      report "$mode" "$program" "$loop" "$(rss_mb "$velodial_pid")"
      if [ "$soak" -gt 0 ] && [ "$mode" = driving ] && [ "$loop" = 16 ] &&
        [ "$program" = velodial ]; then
        # Memory over a long run: VmRSS after warm-up and after CYCLES more.
        start_rss=$(rss_mb "$velodial_pid")
        start=$(counter_value "$work/velodial.count")
        while [ $(( $(counter_value "$work/velodial.count") - start )) -lt "$soak" ] &&
          kill -0 "$velodial_pid" 2>/dev/null; do
          sleep 1
        done
        echo "soak $size: VmRSS ${start_rss} MB, after $soak more fetches $(rss_mb "$velodial_pid") MB"
      fi
      if ! kill -0 "$velodial_pid" 2>/dev/null; then
        echo "$program ended early:" >&2
        cat "$work/velodial.log" >&2
      fi
      stop "$velodial_pid"
    done
  done
  stop "$demo_pid"
done

# The memory floor at this size: what the toolkit, the sound mixer and a
# window of the demo's size take without any of Velodial's work.
"$floor_window" "${size%x*}" "${size#*x}" >"$work/floor_window.log" 2>&1 &
floor_window_pid=$!
pids+=("$floor_window_pid")
sleep 4
if kill -0 "$floor_window_pid" 2>/dev/null; then
  echo "memory floor $size: VmRSS $(rss_mb "$floor_window_pid") MB (toolkit, sound mixer and a translucent window of this size, nothing else)"
else
  echo "the memory floor program ended early:" >&2
  cat "$work/floor_window.log" >&2
fi
stop "$floor_window_pid"
