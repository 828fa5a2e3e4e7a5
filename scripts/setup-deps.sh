#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (no-op when
# present; with sudo when not run as root).
#   scripts/setup-deps.sh
#   -h, --help   print this text
set -euo pipefail
source "$(dirname "$0")/common.sh"
vln_positional 0 0 "$@"
pkgs=(cmake ninja-build g++ clang pkg-config libpci-dev pciutils zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev libasound2-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
