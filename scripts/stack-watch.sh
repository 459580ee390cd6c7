#!/usr/bin/env bash
# stack-watch.sh DIR SECONDS: until it is ended, prints to standard error the stacks of
# every thread of each process whose program lies under DIR once it has run SECONDS
# seconds, once per process, with gdb. A test that hangs then leaves in the log where
# it waits before the test's own time limit ends it.
set -u
dir=$(cd "$1" && pwd -P)
limit=$2
declare -A shown=()
while sleep 10; do
  for proc in /proc/[0-9]*; do
    pid=${proc#/proc/}
    [ -n "${shown[$pid]:-}" ] && continue
    exe=$(readlink "$proc/exe" 2>/dev/null) || continue
    case $exe in "$dir"/*) ;; *) continue ;; esac
    age=$(ps -o etimes= -p "$pid" 2>/dev/null | tr -d ' ') || continue
    [ -n "$age" ] && [ "$age" -ge "$limit" ] || continue
    shown[$pid]=1
    {
      echo "=== $(date -u +%T) still running after ${age} s: $(tr '\0' ' ' < "$proc/cmdline" 2>/dev/null)"
      if command -v gdb > /dev/null; then
        timeout 120 gdb -p "$pid" -batch -nx -ex "set pagination off" -ex "thread apply all bt" 2>&1 | grep -v "^\[New LWP\|^\[Thread debugging\|^Using host libthread_db"
      else
        echo "(gdb is not installed: no stacks)"
      fi
      echo "=== end of stacks of $pid"
    } >&2
  done
done
