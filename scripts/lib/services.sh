# shellcheck shell=bash
#
# The test services that need root: an mDNS responder in a network namespace of its own (with
# only loopback, so nothing is ever announced on a real network) on a system bus of its own, and
# a private home for the whole run. What the tests need besides (an X server, a sound server, a
# session bus with a keyring) they start themselves, through tests/environment.
#
# Source this file, then:
#
#   stop_test_services_on_exit   # or: trap stop_test_services EXIT (plus INT/TERM, see below)
#   start_test_services
#
# Everything lives in one temporary directory (ORVA_SERVICES_DIR) with its own HOME and XDG
# directories, so a run never reads or writes the real user's home, keyrings, sound settings or
# buses, and several runs can share a machine.
#
# start_test_services exports:
#   ORVA_SERVICES_DIR         the work dir; logs are in $ORVA_SERVICES_DIR/logs
#   HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_DATA_HOME, XDG_CACHE_HOME
#   XAUTHORITY                a file in the temporary HOME (the tests' X servers need no cookie)
#   DBUS_SESSION_BUS_ADDRESS  a socket nobody listens on: a client that wants the session bus
#                             fails at once instead of launching one
#   DBUS_SYSTEM_BUS_ADDRESS   a private system bus on which org.freedesktop.Avahi answers
#   ORVA_MDNS_NETNS           the network namespace avahi-daemon runs in
# and unsets variables that would lead clients back to a real session (DISPLAY, WAYLAND_DISPLAY,
# PULSE_SERVER, ...). stop_test_services gives every one of them back its old value.
#
# Both functions return non-zero on failure and print what went wrong, with the end of the
# failing service's log, on stderr. On success each service prints one line on stderr.
#
# ORVA_SERVICES_TIMEOUT (seconds, default 20) bounds the wait for each service to become ready.

: "${ORVA_SERVICES_TIMEOUT:=20}"

# Every process is started through this prefix, which has the kernel send it SIGTERM when the
# shell that started it dies. stop_test_services is the normal way out; this covers a shell that
# was killed with SIGKILL and so never ran its EXIT trap. `setpriv` execs, so the pid stays the
# daemon's.
_orva_svc_tied=(setpriv --pdeathsig TERM)

# Variables start_test_services sets or clears; their previous values are restored on stop.
_orva_svc_env_names=(
  ORVA_SERVICES_DIR ORVA_MDNS_NETNS
  HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME XDG_CACHE_HOME
  DISPLAY XAUTHORITY WAYLAND_DISPLAY
  PULSE_SERVER PULSE_RUNTIME_PATH PULSE_STATE_PATH PULSE_CONFIG_PATH PULSE_CLIENTCONFIG
  PULSE_COOKIE PULSE_SINK PULSE_SOURCE
  DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS DBUS_STARTER_ADDRESS DBUS_STARTER_BUS_TYPE
  GNOME_KEYRING_CONTROL
)

# State of the running set. Declared global so that sourcing from inside a function works, and
# only when absent so that sourcing the file again does not forget processes already started.
if ! declare -p _orva_svc_procs >/dev/null 2>&1; then
  declare -ga _orva_svc_procs=()    # "pid starttime name", in start order
  declare -gA _orva_svc_saved_env=()
  declare -g _orva_svc_env_saved=0
  declare -g _orva_svc_dir=""       # the work dir we created; the only one we ever delete
  declare -g _orva_svc_netns=""     # the namespace we created; the only one we ever delete
  declare -g _orva_svc_owner=""     # pid of the shell that started the services
fi

# ---------------------------------------------------------------------------------------------
# Output

_svc_say() { printf 'services: %s\n' "$*" >&2; }

# Prints an error and the end of each log given, so that a failure in CI explains itself.
_svc_fail() {
  local message=$1 log
  shift
  printf 'services: ERROR: %s\n' "$message" >&2
  for log in "$@"; do
    if [[ -s $log ]]; then
      printf 'services: ---- last lines of %s ----\n' "$log" >&2
      tail -n 40 -- "$log" | sed 's/^/    /' >&2
    else
      printf 'services: (%s is empty)\n' "$log" >&2
    fi
  done
  return 1
}

# ---------------------------------------------------------------------------------------------
# Process bookkeeping. A pid alone can be reused by an unrelated process once ours has gone, so
# each one is recorded with its start time and never signalled unless both still match.

_svc_now_us() { printf '%s\n' "${EPOCHREALTIME//[!0-9]/}"; }

# Prints "<state> <starttime>" of a pid, from /proc/<pid>/stat. The command name may contain
# spaces and parentheses, so fields are counted from the last ')'.
_svc_proc_identity() {
  local line fields
  { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
  read -r -a fields <<<"${line##*) }"
  printf '%s %s\n' "${fields[0]}" "${fields[19]}"
}

# True while the process with this pid and start time runs. An exited child that the shell has
# not reaped yet is a zombie and counts as gone.
_svc_running() {
  local pid=$1 start=$2 identity
  identity=$(_svc_proc_identity "$pid") || return 1
  [[ ${identity% *} != Z && ${identity#* } == "$start" ]]
}

_svc_alive() {
  local identity
  identity=$(_svc_proc_identity "$1") || return 1
  [[ ${identity% *} != Z ]]
}

# Records a process we started, in memory and in $ORVA_SERVICES_DIR/pids for people debugging.
_svc_track() {
  local pid=$1 name=$2 identity
  identity=$(_svc_proc_identity "$pid") || {
    _svc_fail "$name (pid $pid) vanished before it could be recorded"
    return 1
  }
  _orva_svc_procs+=("$pid ${identity#* } $name")
  printf '%s %s\n' "$pid" "$name" >>"$_orva_svc_dir/pids"
}

# The pid recorded must be the daemon itself, not a wrapper that started it: only then do the
# signals sent on stop reach it.
_svc_expect_command() {
  local pid=$1 expected=$2 log=$3 comm=""
  { read -r comm <"/proc/$pid/comm"; } 2>/dev/null
  [[ $comm == "$expected" ]] || {
    _svc_fail "pid $pid is '$comm', expected '$expected'" "$log"
    return 1
  }
}

# Polls a check every 50 ms until it succeeds. Gives up at once if the service process has
# exited, so a crash is reported with its log instead of after the whole timeout.
#   _svc_wait_until NAME PID LOG CHECK [ARGS...]
_svc_wait_until() {
  local name=$1 pid=$2 log=$3
  shift 3
  local deadline=$(($(_svc_now_us) + ORVA_SERVICES_TIMEOUT * 1000000))
  until "$@" >/dev/null 2>&1; do
    if [[ -n $pid ]] && ! _svc_alive "$pid"; then
      _svc_fail "$name exited before it was ready (was waiting for: $*)" "$log"
      return 1
    fi
    if (($(_svc_now_us) > deadline)); then
      _svc_fail "$name not ready after ${ORVA_SERVICES_TIMEOUT} s (was waiting for: $*)" "$log"
      return 1
    fi
    sleep 0.05
  done
}

# Seconds since a _svc_now_us value, with one decimal, for the one-line status messages.
_svc_since() {
  local us=$(($(_svc_now_us) - $1))
  printf '%d.%d s' $((us / 1000000)) $((us % 1000000 / 100000))
}

# ---------------------------------------------------------------------------------------------
# Environment

_svc_save_env() {
  local name
  _orva_svc_saved_env=()
  for name in "${_orva_svc_env_names[@]}"; do
    if [[ -v $name ]]; then _orva_svc_saved_env[$name]=${!name}; fi
  done
  _orva_svc_env_saved=1
}

_svc_restore_env() {
  local name
  ((_orva_svc_env_saved)) || return 0
  for name in "${_orva_svc_env_names[@]}"; do
    if [[ -v _orva_svc_saved_env[$name] ]]; then
      export "$name=${_orva_svc_saved_env[$name]}"
    else
      unset "$name"
    fi
  done
  _orva_svc_saved_env=()
  _orva_svc_env_saved=0
}

# The work dir, and a home of its own: clients then find their config, cookies and keyrings
# there and never in the real user's home.
_svc_make_dirs() {
  local dir
  _svc_save_env
  _svc_remove_stale_leftovers
  dir=$(mktemp -d -t "orva-services.$_orva_svc_owner.XXXXXX") || {
    _svc_fail "cannot create a temporary directory"
    return 1
  }
  _orva_svc_dir=$dir
  if ! mkdir -m 700 "$dir/runtime" ||
    ! mkdir -p "$dir/logs" "$dir/home/.config" "$dir/home/.local/share" \
      "$dir/home/.local/state" "$dir/home/.cache"; then
    _svc_fail "cannot create directories in $dir"
    return 1
  fi
  export ORVA_SERVICES_DIR=$dir
  export HOME=$dir/home
  export XDG_RUNTIME_DIR=$dir/runtime
  export XDG_CONFIG_HOME=$HOME/.config
  export XDG_DATA_HOME=$HOME/.local/share
  export XDG_STATE_HOME=$HOME/.local/state
  export XDG_CACHE_HOME=$HOME/.cache
  # Xlib would otherwise read the real ~/.Xauthority.
  export XAUTHORITY=$HOME/.Xauthority
  # Each of these would send a client to a server of the real session instead of ours.
  unset DISPLAY WAYLAND_DISPLAY PULSE_SERVER PULSE_RUNTIME_PATH PULSE_STATE_PATH \
    PULSE_CONFIG_PATH PULSE_CLIENTCONFIG PULSE_COOKIE PULSE_SINK PULSE_SOURCE \
    DBUS_STARTER_ADDRESS DBUS_STARTER_BUS_TYPE GNOME_KEYRING_CONTROL
  # With no session bus named, libdbus and GLib would launch one (through dbus-launch, when a
  # test has set DISPLAY) that nobody stops.
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/no-session-bus
  # Likewise a sound client that finds no server must fail, not start one of its own.
  if ! mkdir -p "$XDG_CONFIG_HOME/pulse" ||
    ! printf 'autospawn = no\n' >"$XDG_CONFIG_HOME/pulse/client.conf"; then
    _svc_fail "cannot write $XDG_CONFIG_HOME/pulse/client.conf"
    return 1
  fi
}

# ---------------------------------------------------------------------------------------------
# D-Bus. Both buses use a config of our own rather than the packaged ones: those list service
# directories, and bus activation would then start daemons we do not track (a second
# gnome-keyring-daemon for org.freedesktop.secrets, or the machine's avahi-daemon for
# org.freedesktop.Avahi). Here a call to a missing name fails at once instead.

# Writes a bus config listening on a socket path. Path sockets (unlike abstract ones) are reached
# through the file system, so a process in another network namespace can connect too.
_svc_write_bus_config() {
  local type=$1 socket=$2 file=$3
  cat >"$file" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$type</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <!-- Only this test run connects, so anyone may own any name and call anything. -->
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
EOF
}

_svc_bus_answers() {
  timeout 5 dbus-send --bus="$1" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetId
}

_svc_bus_name_has_owner() {
  local reply
  reply=$(timeout 5 dbus-send --bus="$1" --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$2") || return 1
  [[ $reply == *"boolean true"* ]]
}

# _svc_start_bus session|system VARIABLE
_svc_start_bus() {
  local type=$1 variable=$2 t0 pid
  local conf=$_orva_svc_dir/$type-bus.conf socket=$_orva_svc_dir/$type-bus.socket
  local log=$_orva_svc_dir/logs/$type-bus.log
  t0=$(_svc_now_us)
  _svc_write_bus_config "$type" "$socket" "$conf" || {
    _svc_fail "cannot write $conf"
    return 1
  }
  # --nofork keeps the daemon our child, so $! is its pid and its messages reach the log.
  "${_orva_svc_tied[@]}" dbus-daemon --config-file="$conf" --nofork --nopidfile \
    </dev/null >"$log" 2>&1 &
  pid=$!
  _svc_track "$pid" "dbus-daemon ($type)" || return 1
  export "$variable=unix:path=$socket"
  _svc_wait_until "$type bus" "$pid" "$log" _svc_bus_answers "unix:path=$socket" || return 1
  _svc_expect_command "$pid" dbus-daemon "$log" || return 1
  _svc_say "$type bus at ${!variable} ($(_svc_since "$t0"))"
}

# ---------------------------------------------------------------------------------------------
# Avahi, in a network namespace of its own with only loopback up: it then never multicasts on a
# real interface, yet clients in the root namespace reach it through the system bus socket.

# A run killed with SIGKILL cannot delete its namespace and work dir (its processes do go, see
# _orva_svc_tied). Both carry the pid of the shell that made them; those whose shell no longer
# exists, with no process left in the namespace, are leftovers of this library and safe to delete.
_svc_remove_stale_leftovers() {
  local ns dir owner
  while read -r ns _; do
    [[ $ns =~ ^orva-mdns-([0-9]+)$ ]] || continue
    owner=${BASH_REMATCH[1]}
    [[ -d /proc/$owner ]] && continue
    [[ -z $(ip netns pids "$ns" 2>/dev/null) ]] || continue
    ip netns delete "$ns" 2>/dev/null && _svc_say "removed stale namespace $ns"
  done < <(ip netns list 2>/dev/null)
  for dir in "${TMPDIR:-/tmp}"/orva-services.*; do
    [[ $dir =~ /orva-services\.([0-9]+)\.[^/]+$ && -d $dir && ! -L $dir ]] || continue
    owner=${BASH_REMATCH[1]}
    [[ -d /proc/$owner ]] && continue
    rm -rf -- "$dir" && _svc_say "removed stale work dir $dir"
  done
}

_svc_make_netns() {
  local ns=orva-mdns-$_orva_svc_owner
  ip netns add "$ns" || {
    _svc_fail "cannot create network namespace $ns (needs root)"
    return 1
  }
  _orva_svc_netns=$ns
  export ORVA_MDNS_NETNS=$ns
  ip -n "$ns" link set lo up || {
    _svc_fail "cannot bring up lo in $ns"
    return 1
  }
}

_svc_write_avahi_config() {
  cat >"$1" <<'EOF'
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes

[wide-area]
enable-wide-area=no

[publish]
publish-hinfo=no
publish-workstation=no
EOF
}

_svc_start_avahi() {
  local log=$_orva_svc_dir/logs/avahi-daemon.log conf=$_orva_svc_dir/avahi-daemon.conf
  local rundir=$_orva_svc_dir/avahi-run nostatic=$_orva_svc_dir/avahi-services
  local t0 pid pidfile_pid=""
  t0=$(_svc_now_us)
  _svc_make_netns || return 1
  if ! _svc_write_avahi_config "$conf" || ! mkdir -p "$rundir/avahi-daemon" "$nostatic"; then
    _svc_fail "cannot write the avahi-daemon config in $_orva_svc_dir"
    return 1
  fi
  # avahi-daemon keeps its pid file and socket in /run/avahi-daemon and refuses to start while
  # that pid file names a live daemon. `ip netns exec` runs the command in a mount namespace of
  # its own, so our directory is mounted over /run there: the machine's /run/avahi-daemon is
  # never written, and neither a daemon of the machine nor a parallel run gets in the way.
  # Static services from /etc/avahi/services are hidden too, so only what tests publish shows.
  # Each step execs the next, so $! ends up as avahi-daemon's own pid.
  # shellcheck disable=SC2016  # $1..$3 are expanded by the inner shell
  "${_orva_svc_tied[@]}" ip netns exec "$_orva_svc_netns" sh -c '
      mount --bind "$1" /run || exit 1
      if [ -d /etc/avahi/services ]; then mount --bind "$2" /etc/avahi/services || exit 1; fi
      exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$3"
    ' avahi-wrapper "$rundir" "$nostatic" "$conf" </dev/null >"$log" 2>&1 &
  pid=$!
  _svc_track "$pid" avahi-daemon || return 1
  _svc_wait_until avahi-daemon "$pid" "$log" grep -q 'Server startup complete' "$log" ||
    return 1
  _svc_wait_until avahi-daemon "$pid" "$log" \
    _svc_bus_name_has_owner "$DBUS_SYSTEM_BUS_ADDRESS" org.freedesktop.Avahi || return 1
  _svc_expect_command "$pid" avahi-daemon "$log" || return 1
  { read -r pidfile_pid <"$rundir/avahi-daemon/pid"; } 2>/dev/null
  [[ $pidfile_pid == "$pid" ]] || {
    _svc_fail "avahi-daemon pid file says '$pidfile_pid', we started $pid" "$log"
    return 1
  }
  _svc_mdns_selftest "$log" || return 1
  _svc_say "avahi-daemon in namespace $_orva_svc_netns ($(_svc_since "$t0"))"
}

# True once the browse output holds a resolved entry for the service. avahi-browse --parsable
# escapes names (a space becomes \032), so the names used here have none.
_svc_browse_found() {
  local file=$1 name=$2 type=$3 out
  out=$(<"$file")
  [[ $'\n'$out == *$'\n'"=;lo;IPv4;$name;$type;local;"* ]]
}

# Publishes a service from the root namespace and browses for it, through the private system
# bus: proof that clients outside the namespace reach the daemon inside it. The browser runs
# while the name is probed, rather than `avahi-browse --terminate` afterwards, which always
# waits a further second for the daemon to say "all for now".
_svc_mdns_selftest() {
  local daemon_log=$1 log=$_orva_svc_dir/logs/avahi-selftest.log
  local browsed=$_orva_svc_dir/logs/avahi-selftest-browse.log
  local name=orva-selftest-$_orva_svc_owner type=_orva-selftest._tcp publisher browser
  "${_orva_svc_tied[@]}" avahi-browse --resolve --parsable "$type" </dev/null >"$browsed" 2>&1 &
  browser=$!
  _svc_track "$browser" avahi-browse || return 1
  "${_orva_svc_tied[@]}" avahi-publish --service "$name" "$type" 9 </dev/null >"$log" 2>&1 &
  publisher=$!
  _svc_track "$publisher" avahi-publish || return 1
  _svc_wait_until avahi-publish "$publisher" "$log" \
    grep -q "Established under name '$name'" "$log" || {
    _svc_fail "avahi-publish could not register '$name'; avahi-daemon's log:" "$daemon_log"
    return 1
  }
  _svc_wait_until avahi-browse "$browser" "$browsed" \
    _svc_browse_found "$browsed" "$name" "$type" || return 1
  _svc_terminate "$browser" "$publisher"
}

# ---------------------------------------------------------------------------------------------
# Stopping

# Sends SIGTERM to the given pids (those still ours), waits up to 3 s, then SIGKILLs what is left,
# and reaps our children so no zombie stays behind.
_svc_terminate() {
  local want=" $* " entry pid start name deadline i
  local -a targets=()
  for entry in "${_orva_svc_procs[@]}"; do
    read -r pid start name <<<"$entry"
    [[ $want == "  " || $want == *" $pid "* ]] || continue
    _svc_running "$pid" "$start" && targets+=("$entry")
  done
  ((${#targets[@]})) || return 0

  # Newest first, so that clients go before the buses they are connected to.
  for ((i = ${#targets[@]} - 1; i >= 0; i--)); do
    read -r pid start name <<<"${targets[i]}"
    kill -TERM "$pid" 2>/dev/null
  done
  deadline=$(($(_svc_now_us) + 3000000))
  for entry in "${targets[@]}"; do
    read -r pid start name <<<"$entry"
    while _svc_running "$pid" "$start" && (($(_svc_now_us) < deadline)); do sleep 0.05; done
    if _svc_running "$pid" "$start"; then
      _svc_say "$name (pid $pid) ignored SIGTERM; sending SIGKILL"
      # Out of the job table first, or bash prints a "Killed <command line>" notice of its own.
      disown "$pid" 2>/dev/null
      kill -KILL "$pid" 2>/dev/null
      sleep 0.1
    fi
    # Reaps our own child; for anything else bash just says it is not a child.
    _svc_running "$pid" "$start" || wait "$pid" 2>/dev/null
  done
  return 0
}

_svc_delete_netns() {
  local ns=$_orva_svc_netns left
  [[ -n $ns ]] || return 0
  left=$(ip netns pids "$ns" 2>/dev/null)
  [[ -z $left ]] || _svc_say "WARNING: processes still in namespace $ns: $left"
  ip netns delete "$ns" 2>/dev/null || _svc_say "WARNING: could not delete namespace $ns"
  _orva_svc_netns=""
}

_svc_remove_dir() {
  local dir=$_orva_svc_dir
  [[ -n $dir && -d $dir && $dir == */orva-services.* ]] && rm -rf -- "$dir"
  _orva_svc_dir=""
}

# ---------------------------------------------------------------------------------------------
# Public API

# Starts every service and waits until each one answers. Returns non-zero, with the reason and
# the failing service's log on stderr, if one does not; what had started is left to
# stop_test_services, which the caller arranges to run on exit.
start_test_services() {
  if [[ -n $_orva_svc_dir ]]; then
    _svc_fail "test services already started in $_orva_svc_dir; call stop_test_services first"
    return 1
  fi
  # The shell whose death ends the services (see _orva_svc_tied); names of the namespace and
  # work dir carry it so leftovers of a killed run can be recognised.
  _orva_svc_owner=$BASHPID
  _svc_make_dirs || return 1
  _svc_start_bus system DBUS_SYSTEM_BUS_ADDRESS || return 1
  _svc_start_avahi || return 1
}

# Stops what start_test_services started, by recorded pid and start time only; deletes the
# namespace and the work dir and restores the environment. Safe to call twice, and after a start
# that failed halfway.
stop_test_services() {
  local -
  set +e
  _svc_terminate
  _svc_delete_netns
  _svc_remove_dir
  _svc_restore_env
  _orva_svc_procs=()
  return 0
}

# Arranges for stop_test_services to run however the shell ends. A non-interactive bash that
# gets SIGTERM or SIGHUP dies without running its EXIT trap, so those signals are turned into
# an exit first; SIGINT likewise, so that the exit status says what happened.
stop_test_services_on_exit() {
  trap stop_test_services EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
