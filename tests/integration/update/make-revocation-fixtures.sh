#!/bin/sh
# Makes what the revocation cases need, into the folder given, from the
# release fixtures' root (make-release-fixtures.sh):
#   make-revocation-fixtures.sh <release fixtures> <folder> <revocation list server port>
#   direct.exe     signed by the trusted subject; its list at http://127.0.0.1:<port>/publisher.crl
#   proxied.exe    the same, its list at http://crl.test/publisher.crl (only the server's proxy knows the name)
#   offline.exe    the same, its list at http://127.0.0.1:9/publisher.crl (where nothing answers)
#   current.crl    the root's list before the three were revoked (DER)
#   revoked.crl    the root's list naming all three (DER)
#   impostor.crl   a list naming all three, under the root's name but signed by another key
set -eu
release=$(realpath "$1")
out=$2
port=$3
mkdir -p "$out"
cd "$out"
exec >fixtures.log 2>&1

: >index.txt
openssl rand -hex 8 >serial
echo 01 >crlnumber
printf '[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\ncrlnumber=crlnumber\ndefault_md=sha256\ndefault_crl_days=2\nunique_subject=no\npolicy=any\n[any]\ncommonName=supplied\norganizationName=optional\n' >ca.cnf
root() { openssl ca -batch -config ca.cnf -cert "$release/root.pem" -keyfile "$release/root.key" "$@"; }

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out publisher.key
openssl req -new -key publisher.key -subj "/O=Quenrich Test/CN=Quenrich Test Publisher" -out publisher.csr
for name in direct proxied offline; do
  case $name in
    direct) list=http://127.0.0.1:$port/publisher.crl ;;
    proxied) list=http://crl.test/publisher.crl ;;
    offline) list=http://127.0.0.1:9/publisher.crl ;;
  esac
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\ncrlDistributionPoints=URI:%s\n' "$list" >"$name.ext"
  root -in publisher.csr -out "$name.pem" -notext -days 2 -extfile "$name.ext"
  osslsigncode sign -certs "$name.pem" -key publisher.key -in "$release/unsigned.exe" -out "$name.exe"
done

root -gencrl -out current.pem
for name in direct proxied offline; do root -revoke "$name.pem"; done
root -gencrl -out revoked.pem
openssl crl -in current.pem -outform der -out current.crl
openssl crl -in revoked.pem -outform der -out revoked.crl

# The same entries under the root's name, signed by a key of no certificate here.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out impostor.key
openssl req -x509 -key impostor.key -subj "/CN=Duvovu Test Root" -days 2 -out impostor-root.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
openssl ca -batch -config ca.cnf -cert impostor-root.pem -keyfile impostor.key -gencrl -out impostor.pem
openssl crl -in impostor.pem -outform der -out impostor.crl
