#!/bin/sh
# Makes everything a test release needs, into the folder given:
#   make-release-fixtures.sh <folder> [setup program]
#   release.pub/.key, other.pub/.key   minisign key pairs (no password)
#   root.pem                           a test root for TLS and code signing
#   server.pem/.key                    the HTTPS server's certificate for 127.0.0.1
#   publisher.pem/.key, publisher.sha256   the trusted code-signing certificate
#                    (O "Quenrich Test", CN "Quenrich Test Publisher") and its fingerprint
#   renewed.pem/.key   its renewal: the same subject, a new key
#   impostor.pem/.key  another subject (O "Quenrich Test Lab") under the same root
#   expired.pem/.key   the trusted subject, expired in 2020
#   setup.ps1        a signed installer that Linux runs as a shell script: it
#                    copies itself to ../installed-copy (it runs in its own
#                    folder under the temporary root) and exits 0
#   failing.ps1      a signed installer that Linux runs as a script ending with status 1
#   nonexec.ps1      a signed installer that is no Linux executable
#   setup.exe        a small Windows program signed by the publisher
#   unsigned.exe, impostor.exe   the same program unsigned, and signed by the impostor
#   renewed.exe      signed with the renewed certificate
#   expired.exe      signed in 2020 with the expired certificate, without a timestamp
#   broken.exe       setup.exe with one byte of its code changed after signing
#   setup-program.exe  the Windows program given, signed by the publisher (the
#                    Windows update suite offers its stand-in setup program so)
#   <installer>.minisig          release signatures naming version 0.3.0
#   setup.ps1.legacy.minisig, setup.ps1.other-key.minisig, setup.ps1.other-version.minisig,
#   setup.ps1.key-id.minisig (another key's id), setup.ps1.tampered.minisig (trusted comment edited)
#   <file>.b64       each signature file and public key file in base64, as the
#                    manifest and the release settings carry them
#   <installer>.sha512, <installer>.sha512hex   its SHA-512 in base64 and in hexadecimal
set -eu
out=$1
program=${2:+$(realpath "$2")}
mkdir -p "$out"
cd "$out"
exec >fixtures.log 2>&1

minisign -G -W -p release.pub -s release.key
minisign -G -W -p other.pub -s other.key

ec_key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1"; }
issue() {  # name subject extensions...
  name=$1 subject=$2
  shift 2
  ec_key "$name.key"
  openssl req -new -key "$name.key" -subj "$subject" -out "$name.csr"
  printf '%s\n' "$@" >"$name.ext"
  openssl x509 -req -in "$name.csr" -CA root.pem -CAkey root.key -CAcreateserial -days 2 -extfile "$name.ext" -out "$name.pem"
}
# The root's key is RSA, so every certificate and list it signs carries an RSA
# signature: Wine's crypt32 refuses an ECDSA signature whose r or s is shorter
# than the curve's 32 bytes (about one signature in 128), which made the chain
# checks under Wine fail now and then ("error mask: 0x00000008").
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out root.key
openssl req -x509 -key root.key -subj "/CN=Duvovu Test Root" -days 2 -out root.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
issue server "/CN=127.0.0.1" "basicConstraints=CA:FALSE" "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:release.test" \
  "extendedKeyUsage=serverAuth"
code_signing="basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning"
publisher="/O=Quenrich Test/CN=Quenrich Test Publisher"
# Code-signing keys are RSA: Wine's WinVerifyTrust cannot check an ECDSA signer.
code_signer() {  # name subject
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key"
  [ "$1" = expired ] && return
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
  printf '%s\n' "$code_signing" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA root.pem -CAkey root.key -CAcreateserial -days 2 -extfile "$1.ext" -out "$1.pem"
}
code_signer publisher "$publisher"
code_signer renewed "$publisher"
code_signer impostor "/O=Quenrich Test Lab/CN=Quenrich Test Publisher"
# Valid for January 2020 only: `openssl ca` can date a certificate in the past.
code_signer expired
openssl req -new -key expired.key -subj "$publisher" -out expired.csr
printf '%s\n' "$code_signing" >expired.ext
: >ca-index.txt
printf '[ca]\ndefault_ca=test\n[test]\ndatabase=ca-index.txt\nnew_certs_dir=.\nserial=root.srl\ndefault_md=sha256\npolicy=any\n[any]\ncommonName=supplied\norganizationName=optional\n' >ca.cnf
openssl ca -batch -config ca.cnf -cert root.pem -keyfile root.key -in expired.csr -out expired.pem -notext \
  -startdate 20200101000000Z -enddate 20200201000000Z -extfile expired.ext
openssl x509 -in publisher.pem -outform der | sha256sum | cut -d' ' -f1 | tr -d '\n' >publisher.sha256

authenticode() {  # signer input output
  osslsigncode sign -certs "$1.pem" -key "$1.key" -in "$2" -out "$3"
}
printf '#!/bin/sh\ncp "$0" ../installed-copy\nexit 0\n' >setup.src.ps1
authenticode publisher setup.src.ps1 setup.ps1
printf '#!/bin/sh\nexit 1\n' >failing.src.ps1
authenticode publisher failing.src.ps1 failing.ps1
printf "Write-Output 'Setting up'\n" >nonexec.src.ps1
authenticode publisher nonexec.src.ps1 nonexec.ps1
printf 'int main(void) { return 0; }\n' >setup.c
x86_64-w64-mingw32-gcc -Os -s setup.c -o unsigned.exe
authenticode publisher unsigned.exe setup.exe
authenticode impostor unsigned.exe impostor.exe
authenticode renewed unsigned.exe renewed.exe
installers="setup.ps1 failing.ps1 nonexec.ps1 setup.exe unsigned.exe impostor.exe renewed.exe expired.exe broken.exe"
if [ -n "$program" ]; then
  authenticode publisher "$program" setup-program.exe
  installers="$installers setup-program.exe"
fi
osslsigncode sign -certs expired.pem -key expired.key -time 1578000000 -in unsigned.exe -out expired.exe
# The first bytes of the code section (at 0x400 in this small program) are hashed by the signature.
cp setup.exe broken.exe
printf '\377' | dd of=broken.exe bs=1 seek=1024 conv=notrunc

for installer in $installers; do
  minisign -S -s release.key -m "$installer" -t "file:$installer version:0.3.0"
done
minisign -S -l -s release.key -m setup.ps1 -x setup.ps1.legacy.minisig -t "file:setup.ps1 version:0.3.0"
minisign -S -s other.key -m setup.ps1 -x setup.ps1.other-key.minisig -t "file:setup.ps1 version:0.3.0"
minisign -S -s release.key -m setup.ps1 -x setup.ps1.other-version.minisig -t "file:setup.ps1 version:0.3.01"

# The release key's signature under the other key's id.
sed -n 2p setup.ps1.minisig | base64 -d >signature.bin
sed -n 2p other.pub | base64 -d | dd bs=1 skip=2 count=8 | dd of=signature.bin bs=1 seek=2 conv=notrunc
{ sed -n 1p setup.ps1.minisig; base64 -w0 signature.bin; echo; sed -n 3,4p setup.ps1.minisig; } >setup.ps1.key-id.minisig
sed '3s/file:setup.ps1/file:setup.ps2/' setup.ps1.minisig >setup.ps1.tampered.minisig

for file in *.minisig release.pub other.pub; do base64 -w0 "$file" >"$file.b64"; done
for installer in $installers; do
  openssl dgst -sha512 -binary "$installer" | base64 -w0 >"$installer.sha512"
  sha512sum "$installer" | cut -d' ' -f1 | tr -d '\n' >"$installer.sha512hex"
done
