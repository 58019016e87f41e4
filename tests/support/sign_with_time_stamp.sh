#!/bin/bash
# Signs IN into OUT with osslsigncode, counter-signed by the local
# time-stamp authority of authenticode_time_stamps.py.
#   sign_with_time_stamp.sh CERT KEY TSA_CERT TSA_KEY IN OUT
set -euo pipefail
cert=$1 key=$2 tsa_cert=$3 tsa_key=$4 in=$5 out=$6
port_file=$(mktemp -u)
python3 "$(dirname "$0")/authenticode_time_stamps.py" "$tsa_cert" "$tsa_key" "$port_file" &
server=$!
# However long the server takes to start: until it has written its port (the
# file appears whole) or has ended without doing so.
until [[ -e $port_file ]]; do
    if ! kill -0 "$server" 2>/dev/null && [[ ! -e $port_file ]]; then
        wait "$server" || true
        exit 1
    fi
    sleep 0.1
done
port=$(cat "$port_file")
rm -f "$port_file"
if ! osslsigncode sign -certs "$cert" -key "$key" -h sha256 -t "http://127.0.0.1:$port" -in "$in" -out "$out" >/dev/null; then
    kill "$server" 2>/dev/null || true  # it waits for a request that will not come
    wait "$server" || true
    exit 1
fi
wait "$server"
