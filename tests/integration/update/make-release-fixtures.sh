#!/bin/sh
# Makes everything a test release needs, into the folder given:
#   release.pub/.key, other.pub/.key   minisign key pairs (no password)
#   root.pem                           a test root for TLS and code signing
#   server.pem/.key                    the HTTPS server's certificate for 127.0.0.1
#   publisher.pem/.key, publisher.sha256   the trusted code-signing certificate and its fingerprint
#   impostor.pem/.key                  another code-signing certificate under the same root
#   setup.ps1        a signed installer that Linux runs as a shell script: it
#                    copies itself to ../installed-copy (it runs in its own
#                    folder under the temporary root) and exits 0
#   nonexec.ps1      a signed installer that is no Linux executable
#   setup.exe        a small Windows program signed by the publisher
#   unsigned.exe, impostor.exe   the same program unsigned, and signed by the impostor
#   <installer>.minisig          release signatures naming version 0.3.0
#   setup.ps1.legacy.minisig, setup.ps1.other-key.minisig, setup.ps1.other-version.minisig,
#   setup.ps1.key-id.minisig (another key's id), setup.ps1.tampered.minisig (trusted comment edited)
#   <file>.b64       each signature file and public key file in base64, as the
#                    manifest and the release settings carry them
#   <installer>.sha512, <installer>.sha512hex   its SHA-512 in base64 and in hexadecimal
set -eu
out=$1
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
ec_key root.key
openssl req -x509 -key root.key -subj "/CN=Duvovu Test Root" -days 2 -out root.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
issue server "/CN=127.0.0.1" "basicConstraints=CA:FALSE" "subjectAltName=IP:127.0.0.1,DNS:localhost" \
  "extendedKeyUsage=serverAuth"
issue publisher "/CN=Quenrich Test Publisher" "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=codeSigning"
issue impostor "/CN=Quenrich Test Publisher" "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=codeSigning"
openssl x509 -in publisher.pem -outform der | sha256sum | cut -d' ' -f1 | tr -d '\n' >publisher.sha256

authenticode() {  # signer input output
  osslsigncode sign -certs "$1.pem" -key "$1.key" -in "$2" -out "$3"
}
printf '#!/bin/sh\ncp "$0" ../installed-copy\nexit 0\n' >setup.src.ps1
authenticode publisher setup.src.ps1 setup.ps1
printf "Write-Output 'Setting up'\n" >nonexec.src.ps1
authenticode publisher nonexec.src.ps1 nonexec.ps1
printf 'int main(void) { return 0; }\n' >setup.c
x86_64-w64-mingw32-gcc -Os -s setup.c -o unsigned.exe
authenticode publisher unsigned.exe setup.exe
authenticode impostor unsigned.exe impostor.exe

for installer in setup.ps1 nonexec.ps1 setup.exe unsigned.exe impostor.exe; do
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
for installer in setup.ps1 nonexec.ps1 setup.exe unsigned.exe impostor.exe; do
  openssl dgst -sha512 -binary "$installer" | base64 -w0 >"$installer.sha512"
  sha512sum "$installer" | cut -d' ' -f1 | tr -d '\n' >"$installer.sha512hex"
done
