# The MongoDB stand-in for the database tests: a wire-compatible server shipped inside a pinned
# npm package (tests/db/mongo_server), since Debian has no MongoDB server and the usual test
# servers download one at run time.
start_mongodb() {
  local dir="$VELMORA_SERVERS_DIR/mongodb"
  mkdir -p "$dir"
  local server
  server="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/tests/db/mongo_server/node_modules/@jongodb/memory-server-bin-linux-x64-gnu/bin/jongodb"
  if [ ! -x "$server" ]; then
    echo "the MongoDB stand-in is not installed: run scripts/install-deps.sh" >&2
    return 1
  fi
  local port
  port=$(free_port)
  "$server" --host=127.0.0.1 --port="$port" >"$dir/server.log" 2>&1 &
  echo $! >"$dir/server.pid"
  echo "$dir/server.pid" >>"$VELMORA_SERVERS_DIR/pids"
  local tries=0
  until grep -q '^JONGODB_URI=' "$dir/server.log" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$(cat "$dir/server.pid")" 2>/dev/null; then
      echo "the MongoDB stand-in did not start:" >&2
      tail -n 20 "$dir/server.log" >&2
      return 1
    fi
    sleep 0.05
  done
  export VELMORA_TEST_MONGODB_PORT="$port"
  start_mongodb_scripted
}

# A scripted server with exact replies (Debian's python3-mockupdb), on a port of its own.
start_mongodb_scripted() {
  local dir="$VELMORA_SERVERS_DIR/mongodb"
  local script
  script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/tests/db/mongo_scripted_server.py"
  /usr/bin/python3 "$script" >"$dir/scripted.out" 2>"$dir/scripted.log" &
  echo $! >"$dir/scripted.pid"
  echo "$dir/scripted.pid" >>"$VELMORA_SERVERS_DIR/pids"
  local tries=0
  until [ -s "$dir/scripted.out" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$(cat "$dir/scripted.pid")" 2>/dev/null; then
      echo "the scripted MongoDB server did not start:" >&2
      tail -n 20 "$dir/scripted.log" >&2
      return 1
    fi
    sleep 0.05
  done
  export VELMORA_TEST_MONGODB_SCRIPTED_PORT="$(head -n 1 "$dir/scripted.out")"
}
