#!/usr/bin/env bash
# Runs a command in a fresh memory control group below the one this shell is in, under a memory
# limit, and removes the group afterwards, for measurements such as how a list of 2 million
# lines fares in groups of 280, 320, 360, 420 and 500 MiB:
#
#   for mib in 280 320 360 420 500; do
#       scripts/cgroup-run.sh ${mib}M build-test/bin/vrxnum --dedup -o /dev/null list.txt
#   done
#
# Usage: scripts/cgroup-run.sh [--cache MIB] LIMIT COMMAND [ARGUMENT...]
#   LIMIT     bytes, or with K, M or G for KiB, MiB or GiB (320M)
#   --cache   first writes a file of MIB MiB to the disk from inside the group and keeps it
#             until the command ends, so that the command starts with the group's limit taken
#             up by page cache, as after a backup or a copy in a long-running container
#
# Needs root and the memory controller: cgroup v1's at /sys/fs/cgroup/memory, or cgroup v2's
# with memory in the cgroup.subtree_control of the group this shell is in (systemd does not
# delegate it to a session; `systemd-run --scope -p MemoryMax=320M COMMAND` does the same there).
# Swap is left as the system has it. The command's exit status is the script's; on standard
# error a last line gives the group's peak use, where the kernel keeps one (page cache charged
# to the group included, the --cache file too), and how many processes the kernel killed in it
# for want of memory. The group goes away however the command ends; processes the command left
# behind in it are killed first.
set -euo pipefail

usage() {
    echo "usage: $0 [--cache MIB] LIMIT COMMAND [ARGUMENT...]" >&2
    exit 2
}

cache_mib=0
if [[ ${1:-} == --cache ]]; then
    [[ ${2:-} =~ ^[0-9]+$ ]] || usage
    cache_mib=$2
    shift 2
fi
[[ $# -ge 2 ]] || usage
if ! [[ $1 =~ ^([0-9]+)([KMG]?)$ ]]; then
    usage
fi
case ${BASH_REMATCH[2]} in
    K) limit=$((BASH_REMATCH[1] << 10)) ;;
    M) limit=$((BASH_REMATCH[1] << 20)) ;;
    G) limit=$((BASH_REMATCH[1] << 30)) ;;
    *) limit=${BASH_REMATCH[1]} ;;
esac
shift

fail() {
    echo "cgroup-run: $*" >&2
    exit 1
}

[[ $(id -u) == 0 ]] || fail "needs root to make a control group"

# The group this shell is in, in the hierarchy that has the memory controller.
own_group() {
    local pattern=$1
    sed -n "s/$pattern//p" /proc/self/cgroup | head -n 1
}

if [[ -d /sys/fs/cgroup/memory ]] && [[ -f /sys/fs/cgroup/memory/memory.limit_in_bytes ]]; then
    version=1
    parent=/sys/fs/cgroup/memory$(own_group '^[0-9]*:\([^:]*,\)\{0,1\}memory\(,[^:]*\)\{0,1\}:')
    limit_file=memory.limit_in_bytes
else
    version=2
    mount=/sys/fs/cgroup
    [[ -f $mount/cgroup.controllers ]] || mount=/sys/fs/cgroup/unified
    [[ -f $mount/cgroup.controllers ]] || fail "no cgroup v1 memory controller nor cgroup v2 mount"
    parent=$mount$(own_group '^0::')
    grep -qw memory "$parent/cgroup.subtree_control" 2>/dev/null \
        || fail "the memory controller is not enabled below $parent (cgroup.subtree_control)"
    limit_file=memory.max
fi
parent=${parent%/}
# A container's mount starts at its own group, whatever the path says.
while [[ ! -d $parent ]]; do
    parent=${parent%/*}
done

group=$parent/vrxnum-run-$$
mkdir "$group" || fail "cannot make $group"
cache_file=

# shellcheck disable=SC2317 # run by the trap
cleanup() {
    local pids pid _
    # The group's files show no size; only reading them tells whether it holds processes.
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        pids=$(cat "$group/cgroup.procs")
        [[ -n $pids ]] || break
        for pid in $pids; do
            kill -KILL "$pid" 2>/dev/null || true
        done
        sleep 0.1
    done
    rmdir "$group" 2>/dev/null || echo "cgroup-run: could not remove $group" >&2
    [[ -z $cache_file ]] || rm -f "$cache_file"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "$limit" >"$group/$limit_file"

if ((cache_mib > 0)); then
    cache_file=$(mktemp "${TMPDIR:-/tmp}/cgroup-run-cache.XXXXXX")
    (echo "$BASHPID" >"$group/cgroup.procs" \
        && exec dd if=/dev/zero of="$cache_file" bs=1M count="$cache_mib" conv=fsync status=none) \
        || fail "could not fill the page cache"
fi

# In the background, so that a signal to this script ends the wait at once and the trap takes
# the group down; standard input stays the script's.
exec 3<&0
(echo "$BASHPID" >"$group/cgroup.procs" && exec "$@" <&3 3<&-) &
status=0
wait "$!" || status=$?

if ((version == 1)); then
    peak=$(cat "$group/memory.max_usage_in_bytes")
    kills=$(sed -n 's/^oom_kill //p' "$group/memory.oom_control")
else
    peak=$(cat "$group/memory.peak" 2>/dev/null || echo "?")
    kills=$(sed -n 's/^oom_kill //p' "$group/memory.events")
fi
if [[ $peak =~ ^[0-9]+$ ]]; then
    peak="$((peak >> 20)) MiB"
fi
echo "cgroup-run: cgroup v$version, limit $((limit >> 20)) MiB, peak $peak, OOM kills ${kills:-?}" >&2
exit "$status"
