#!/usr/bin/env bash
# Download throughput of webfetch2's file mode against curl -o, both fetching one 200 MB file
# from an nginx on 127.0.0.1, and the per-request cost of 1000 small synchronous GETs through the
# HTTP layer against curl, both against the stand-in recorder.
#   run_bench.sh <build dir> [work dir]
set -euo pipefail
build=$(cd "$1" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work/www" "$work/temp" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/run}
head -c $((200 * 1024 * 1024)) /dev/urandom > "$work/www/big.bin"
echo small > "$work/www/small.txt"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
pid $work/nginx.pid; error_log $work/error.log;
events { worker_connections 64; }
http { access_log off; sendfile on; client_body_temp_path $work/temp/b; proxy_temp_path $work/temp/p;
  fastcgi_temp_path $work/temp/f; uwsgi_temp_path $work/temp/u; scgi_temp_path $work/temp/s;
  server { listen 127.0.0.1:$port; root $work/www; } }
CONF
nginx -c "$work/nginx.conf" -p "$work" -e "$work/error.log" & nginx_pid=$!
"$build/bin/standin-recorder" --files "$work/www" --port-file "$work/recorder.port" > /dev/null & rec_pid=$!
trap 'kill $nginx_pid $rec_pid 2>/dev/null || true' EXIT
for i in $(seq 100); do [ -s "$work/recorder.port" ] && break; sleep 0.1; done
rport=$(cat "$work/recorder.port")
url="http://127.0.0.1:$port/big.bin"

echo "== 200 MB download, 5 runs each, wall seconds"
for run in 1 2 3 4 5; do
  a=$( { /usr/bin/time -f %e "$build/bin/webfetch2-fetch" "$url" "$work/out-webfetch2.bin" > /dev/null; } 2>&1 )
  b=$( { /usr/bin/time -f %e curl -s -o "$work/out-curl.bin" "$url"; } 2>&1 )
  echo "webfetch2 $a s   curl $b s"
done
cmp "$work/out-webfetch2.bin" "$work/www/big.bin" && echo "webfetch2 file identical"

echo "== 1000 small synchronous GETs"
small="http://127.0.0.1:$rport/files/small.txt"
/usr/bin/time -f "layer: %e s" "$build/bin/inet-get-loop" "$small" 1000
urls=$(for i in $(seq 1000); do printf '%s ' "$small"; done)
/usr/bin/time -f "curl, one process, 1000 URLs: %e s" sh -c "curl -s $urls > /dev/null"
/usr/bin/time -f "curl, 1000 processes: %e s" sh -c "for i in \$(seq 1000); do curl -s -o /dev/null '$small'; done"
