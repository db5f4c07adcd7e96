#!/usr/bin/env bash
# A Firebird 3 server of our own, for the server tests and for a team that
# shares one database: the distribution's server binary (firebird3.0-server)
# run with a root, a configuration, a security database, lock and temporary
# folders that all live in one folder of ours, on a port of its own. It never
# touches the system's Firebird service, its configuration or its users.
#
# Usage: scripts/firebird-server.sh start|stop|status [--dir DIR] [--port N]
#                                   [--bind ADDRESS] [--user NAME] [--while PID]
#
#   start   prepares DIR the first time (configuration, security database,
#           an administrator SYSDBA and the user NAME, default KALVIX, each
#           with a password generated now), then starts the server and waits
#           until it answers. Started again on the same DIR it keeps its
#           users, passwords and port. Without --port a free port is chosen.
#           With --while PID the server is stopped once process PID ends
#           (a test program that dies without stopping it).
#   stop    stops the server this DIR started (and nothing else).
#   status  says whether it runs (exit 0) or not (exit 3).
#
# DIR (default: $KALVIX_SERVER_DIR, else ~/.local/state/kalvix/firebird-server)
# holds:
#   server.env    KALVIX_SERVER_HOST, KALVIX_SERVER_PORT, KALVIX_SERVER_DATA,
#                 KALVIX_DB_USER, KALVIX_DB_PASSWORD, KALVIX_SERVER_ADMIN_PASSWORD
#                 (mode 600; `. DIR/server.env` hands them to kalvix). The
#                 passwords are never printed.
#   data/         the only folder where the server creates or opens databases
#   server.log    what the server printed
# The server listens on 127.0.0.1 unless --bind names another address.
set -euo pipefail

FIREBIRD_BIN=/usr/sbin/firebird

usage() {
  sed -n '8,9p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

fail() {
  echo "firebird-server: $*" >&2
  exit 1
}

command=${1:-}
[ -n "$command" ] || usage
shift
dir=${KALVIX_SERVER_DIR:-${XDG_STATE_HOME:-$HOME/.local/state}/kalvix/firebird-server}
port=""
bind=127.0.0.1
user=KALVIX
owner=""
self=$(readlink -f "$0")
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir=${2:?}; shift 2 ;;
    --port) port=${2:?}; shift 2 ;;
    --bind) bind=${2:?}; shift 2 ;;
    --user) user=${2:?}; shift 2 ;;
    --while) owner=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done

case "$dir" in
  *';'* | *'"'* | *"'"* | *' '* | *$'\n'*) fail "a pasta não pode ter espaços, aspas nem ';': $dir" ;;
esac
[[ "$user" =~ ^[A-Za-z][A-Za-z0-9_]{0,30}$ ]] || fail "nome de usuário inválido: $user"
[ -z "$port" ] || [[ "$port" =~ ^[0-9]+$ ]] || fail "porta inválida: $port"
[ -z "$owner" ] || [[ "$owner" =~ ^[0-9]+$ ]] || fail "processo inválido: $owner"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)
env_file=$dir/server.env
pid_file=$dir/server.pid
log_file=$dir/server.log

engine_root() {
  local lib
  for lib in /usr/lib/x86_64-linux-gnu /usr/lib/aarch64-linux-gnu /usr/lib64 /usr/lib; do
    if [ -d "$lib/firebird/3.0/plugins" ]; then
      echo "$lib/firebird/3.0"
      return
    fi
  done
  fail "o Firebird 3 não está instalado (pacote firebird3.0-server-core)"
}

# The pid of the server this folder started, when it still runs.
running_pid() {
  [ -f "$pid_file" ] || return 1
  local pid
  pid=$(cat "$pid_file")
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  [ -d "/proc/$pid" ] || return 1
  # Ours: the server binary, started with this folder's lock directory.
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$FIREBIRD_BIN" ] || return 1
  tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "FIREBIRD_LOCK=$dir/lock" || return 1
  echo "$pid"
}

answers() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

new_password() {
  local p
  p=$(head -c 96 /dev/urandom | base64 -w0 | tr -dc 'A-Za-z0-9')
  echo "${p:0:24}"
}

write_conf() {
  cat >"$dir/root/firebird.conf" <<EOF
# Written by scripts/firebird-server.sh for the server of this folder only.
ServerMode = Super
RemoteServicePort = $1
RemoteBindAddress = $bind
RemoteAuxPort = 0
SecurityDatabase = $dir/security/security3.fdb
DatabaseAccess = Restrict $dir/data
ExternalFileAccess = None
UdfAccess = None
AuthServer = Srp
AuthClient = Srp
UserManager = Srp
WireCrypt = Required
DefaultDbCachePages = 2048
EOF
}

engine_env() {
  export FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp"
}

# The first start: root, folders, security database and users.
initialise() {
  local engine admin_password user_password
  engine=$(engine_root)
  umask 077
  mkdir -p "$dir/root/intl" "$dir/security" "$dir/data" "$dir/lock" "$dir/tmp"
  local name
  for name in plugins plugins.conf firebird.msg lib; do
    [ -e "$engine/$name" ] && ln -sfn "$engine/$name" "$dir/root/$name"
  done
  # A real copy: through a link the engine takes the module for the
  # installed root's and WIN1252 is "not defined".
  cp -L "$engine"/intl/* "$dir/root/intl/"
  : >"$dir/root/databases.conf"
  write_conf 0
  admin_password=$(new_password)
  user_password=$(new_password)
  rm -f "$dir/security/security3.fdb"
  (
    engine_env
    # Through standard input: a password never shows in the process list.
    isql-fb -q -user SYSDBA <<EOF
create database '$dir/security/security3.fdb';
create user SYSDBA password '$admin_password';
create user $user password '$user_password';
grant create database to user $user;
commit;
EOF
  ) >"$dir/init.log" 2>&1 || { cat "$dir/init.log" >&2; fail "não foi possível criar a base de segurança em $dir/security"; }
  cat >"$env_file.new" <<EOF
KALVIX_SERVER_HOST=127.0.0.1
KALVIX_SERVER_PORT=
KALVIX_SERVER_DATA=$dir/data
KALVIX_DB_USER=$user
KALVIX_DB_PASSWORD=$user_password
KALVIX_SERVER_ADMIN_PASSWORD=$admin_password
EOF
  chmod 600 "$env_file.new"
  mv "$env_file.new" "$env_file"
}

set_env_port() {
  local host=127.0.0.1
  [ "$bind" = 127.0.0.1 ] || [ "$bind" = 0.0.0.0 ] || host=$bind
  sed -i -e "s|^KALVIX_SERVER_PORT=.*|KALVIX_SERVER_PORT=$1|" -e "s|^KALVIX_SERVER_HOST=.*|KALVIX_SERVER_HOST=$host|" "$env_file"
}

env_value() { sed -n "s/^$1=//p" "$env_file" 2>/dev/null | head -n1; }

# Starts the server on $1; true once it answers there.
launch() {
  local try_port=$1 pid waited=0
  write_conf "$try_port"
  (
    engine_env
    cd "$dir"
    exec setsid "$FIREBIRD_BIN" </dev/null >>"$log_file" 2>&1
  ) &
  pid=$!
  echo "$pid" >"$pid_file"
  while [ $waited -lt 100 ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" 2>/dev/null || true
      rm -f "$pid_file"
      return 1
    fi
    if answers 127.0.0.1 "$try_port" || { [ "$bind" != 127.0.0.1 ] && answers "$bind" "$try_port"; }; then
      return 0
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$pid_file"
  return 1
}

# Stops the server when the process that asked for it ends first; ends by
# itself when the server stops. In a session of its own, so whatever ends
# the owner's process group leaves it to do its job.
watch_owner() {
  local server=$1
  setsid bash -c '
    while kill -0 "$1" 2>/dev/null && kill -0 "$2" 2>/dev/null; do sleep 1; done
    if kill -0 "$2" 2>/dev/null; then "$3" stop --dir "$4"; fi' watcher "$owner" "$server" "$self" "$dir" \
    </dev/null >/dev/null 2>&1 &
}

start() {
  [ -x "$FIREBIRD_BIN" ] ||
    fail "o servidor Firebird não está instalado ($FIREBIRD_BIN): instale o pacote firebird3.0-server (scripts/setup.sh --tests)"
  if pid=$(running_pid); then
    echo "Servidor Firebird já está no ar: $(env_value KALVIX_SERVER_HOST)/$(env_value KALVIX_SERVER_PORT) (pid $pid), pasta $dir"
    return 0
  fi
  [ -f "$dir/security/security3.fdb" ] && [ -f "$env_file" ] || initialise
  local chosen=${port:-$(env_value KALVIX_SERVER_PORT)} tries=0
  while :; do
    local candidate=$chosen
    [ -n "$candidate" ] || candidate=$((20000 + RANDOM % 20000))
    if ! answers 127.0.0.1 "$candidate" && launch "$candidate"; then
      set_env_port "$candidate"
      [ -z "$owner" ] || watch_owner "$(cat "$pid_file")"
      echo "Servidor Firebird no ar: $(env_value KALVIX_SERVER_HOST)/$candidate (pid $(cat "$pid_file")), pasta $dir"
      echo "Usuário $(env_value KALVIX_DB_USER); senha em $env_file (. $env_file a entrega ao kalvix)."
      return 0
    fi
    tries=$((tries + 1))
    # A port chosen by the user (or kept from the last start) is not
    # swapped for another silently.
    if [ -n "$chosen" ] || [ $tries -ge 8 ]; then
      tail -n 20 "$log_file" >&2 2>/dev/null || true
      fail "o servidor não subiu na porta ${candidate} (pasta $dir)"
    fi
  done
}

stop() {
  local pid waited=0
  if ! pid=$(running_pid); then
    rm -f "$pid_file"
    echo "Servidor Firebird de $dir não está no ar."
    return 0
  fi
  kill -TERM "$pid"
  while [ -d "/proc/$pid" ] && [ $waited -lt 200 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  [ ! -d "/proc/$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  rm -f "$pid_file"
  echo "Servidor Firebird de $dir parado."
}

status() {
  if pid=$(running_pid); then
    echo "no ar: $(env_value KALVIX_SERVER_HOST)/$(env_value KALVIX_SERVER_PORT) (pid $pid), usuário $(env_value KALVIX_DB_USER), pasta $dir"
    return 0
  fi
  echo "parado (pasta $dir)"
  return 3
}

case "$command" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  *) usage ;;
esac
