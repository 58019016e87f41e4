#!/bin/bash
# Signs IN into OUT with osslsigncode, counter-signed by the local
# time-stamp authority of authenticode_time_stamps.py.
#   sign_with_time_stamp.sh CERT KEY TSA_CERT TSA_KEY IN OUT
set -euo pipefail
cert=$1 key=$2 tsa_cert=$3 tsa_key=$4 in=$5 out=$6
port_file=$(mktemp -u)
python3 "$(dirname "$0")/authenticode_time_stamps.py" "$tsa_cert" "$tsa_key" "$port_file" &
server=$!
for _ in $(seq 100); do [[ -e $port_file ]] && break; sleep 0.1; done
osslsigncode sign -certs "$cert" -key "$key" -h sha256 -t "http://127.0.0.1:$(cat "$port_file")" -in "$in" -out "$out" >/dev/null
wait "$server"
rm -f "$port_file"
