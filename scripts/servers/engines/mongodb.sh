# The MongoDB servers for the database tests: the offline stand-in, a wire-compatible server
# shipped inside a pinned npm package (tests/db/mongo_server), since Debian has no MongoDB server
# and the usual test servers download one at run time; a pass-through in front of it that adds
# the collection listing the stand-in lacks, for the page's end-to-end browsing; and a scripted
# server with exact replies (Debian's python3-mockupdb) for what the stand-in cannot show.

# Waits until `check` (a command) succeeds; gives up when the server's process has ended or
# after two minutes (room for a busy two-core machine), showing its log.
wait_for_mongodb_server() {
  local name=$1 pidfile=$2 log=$3
  shift 3
  local tries=0
  until "$@"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 2400 ] || ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then
      echo "$name did not start:" >&2
      tail -n 20 "$log" >&2
      return 1
    fi
    sleep 0.05
  done
}

start_mongodb() {
  local dir="$VELMORA_SERVERS_DIR/mongodb"
  mkdir -p "$dir"
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
  local server="$root/tests/db/mongo_server/node_modules/@jongodb/memory-server-bin-linux-x64-gnu/bin/jongodb"
  if [ ! -x "$server" ]; then
    echo "the MongoDB stand-in is not installed: run scripts/install-deps.sh" >&2
    return 1
  fi
  local port
  port=$(free_port)
  "$server" --host=127.0.0.1 --port="$port" >"$dir/server.log" 2>&1 &
  echo $! >"$dir/server.pid"
  echo "$dir/server.pid" >>"$VELMORA_SERVERS_DIR/pids"
  wait_for_mongodb_server "the MongoDB stand-in" "$dir/server.pid" "$dir/server.log" \
    grep -q '^JONGODB_URI=' "$dir/server.log"
  export VELMORA_TEST_MONGODB_PORT="$port"

  /usr/bin/python3 "$root/tests/db/mongo_listing_proxy.py" "$port" >"$dir/listing.out" 2>"$dir/listing.log" &
  echo $! >"$dir/listing.pid"
  echo "$dir/listing.pid" >>"$VELMORA_SERVERS_DIR/pids"
  wait_for_mongodb_server "the MongoDB listing pass-through" "$dir/listing.pid" "$dir/listing.log" \
    test -s "$dir/listing.out"
  export VELMORA_TEST_MONGODB_LISTING_PORT="$(head -n 1 "$dir/listing.out")"

  /usr/bin/python3 "$root/tests/db/mongo_scripted_server.py" >"$dir/scripted.out" 2>"$dir/scripted.log" &
  echo $! >"$dir/scripted.pid"
  echo "$dir/scripted.pid" >>"$VELMORA_SERVERS_DIR/pids"
  wait_for_mongodb_server "the scripted MongoDB server" "$dir/scripted.pid" "$dir/scripted.log" \
    test -s "$dir/scripted.out"
  export VELMORA_TEST_MONGODB_SCRIPTED_PORT="$(head -n 1 "$dir/scripted.out")"
}
