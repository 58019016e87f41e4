#!/bin/bash
# Makes, in DIR, the certificates the --trust tests sign with: a root and an
# intermediate valid from 2020 to 2040, a second root that signs nothing, and
# leaves under the intermediate (each with its key):
#   leaf-valid     2020-2040, for code signing
#   leaf-2023      2023-01-01 to 2024-01-01, for code signing
#   leaf-old       2020-01-01 to 2021-01-01, for code signing
#   leaf-server    2020-2040, for server authentication only
#   tsa            a self-signed time-stamp authority (2020-2040) for
#                  osslsigncode's -TSA-*
# Each leaf's chain (leaf then intermediate) is in LEAF-chain.pem. Dates in
# the past need `openssl ca`, whose -startdate and -enddate set them.
#   make_code_signing_chain.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
rm -rf ca && mkdir ca
: >ca/index.txt
cat >ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
dir = ./ca
database = $dir/index.txt
new_certs_dir = $dir
serial = $dir/serial
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[root]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[intermediate]
basicConstraints = critical,CA:true,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[code_signing]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tsa]
basicConstraints = CA:false
extendedKeyUsage = critical,timeStamping
subjectKeyIdentifier = hash
[server]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF

# certificate NAME SUBJECT EXTENSIONS START END [ISSUER]: NAME.pem and
# NAME.key; self-signed without ISSUER.
certificate() {
    local name=$1 subject=$2 extensions=$3 start=$4 end=$5 issuer=${6:-}
    openssl req -new -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "$subject" \
        -config ca.cnf 2>/dev/null
    openssl rand -hex 8 >ca/serial
    if [[ -z $issuer ]]; then
        openssl ca -batch -config ca.cnf -selfsign -keyfile "$name.key" -in "$name.csr" -out "$name.pem" \
            -extensions "$extensions" -startdate "$start" -enddate "$end" -notext 2>/dev/null
    else
        openssl ca -batch -config ca.cnf -cert "$issuer.pem" -keyfile "$issuer.key" -in "$name.csr" \
            -out "$name.pem" -extensions "$extensions" -startdate "$start" -enddate "$end" -notext 2>/dev/null
    fi
    rm -f "$name.csr"
}

certificate root "/CN=Quillon Test Root" root 20200101000000Z 20400101000000Z
certificate other-root "/CN=Quillon Other Root" root 20200101000000Z 20400101000000Z
certificate intermediate "/CN=Quillon Test Intermediate" intermediate 20200101000000Z 20400101000000Z root
certificate leaf-valid "/CN=Quillon Valid Leaf" code_signing 20200101000000Z 20400101000000Z intermediate
certificate leaf-2023 "/CN=Quillon 2023 Leaf" code_signing 20230101000000Z 20240101000000Z intermediate
certificate leaf-old "/CN=Quillon Old Leaf" code_signing 20200101000000Z 20210101000000Z intermediate
certificate leaf-server "/CN=Quillon Server Leaf" server 20200101000000Z 20400101000000Z intermediate
for leaf in leaf-valid leaf-2023 leaf-old leaf-server; do
    cat "$leaf.pem" intermediate.pem >"$leaf-chain.pem"
done
certificate tsa "/CN=Quillon Trust Time Stamps" tsa 20200101000000Z 20400101000000Z
