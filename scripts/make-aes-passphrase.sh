#!/usr/bin/env bash
# Creates the installation's passphrase for encrypted configuration values (the default
# passphrase of bl::BlAES) where there is none: 18 random printable characters on one line,
# mode 0600, owned by whoever installs (root). A non-empty file is kept as it is: the values
# stored in configuration files were encrypted with it.
# Usage: make-aes-passphrase.sh FILE
set -euo pipefail

if [[ $# -ne 1 || -z "$1" ]]; then
  echo "usage: $0 FILE" >&2
  exit 2
fi
file=$1
[[ -s "$file" ]] && exit 0

umask 077
mkdir -p "$(dirname "$file")"
tmp=$(mktemp "$file.XXXXXX")
trap 'rm -f "$tmp"' EXIT
# 27 random bytes give 36 Base64 characters; the first 18 carry 108 bits.
passphrase=$(openssl rand -base64 27 | tr -d '\n' | cut -c1-18)
if [[ ${#passphrase} -ne 18 ]]; then
  echo "$0: could not draw random bytes" >&2
  exit 1
fi
printf '%s\n' "$passphrase" >"$tmp"
chmod 600 "$tmp"
mv -f "$tmp" "$file"
trap - EXIT
echo "created $file"
