#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need; safe to run again.
set -euo pipefail
pkgs=(
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
  libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core
  libenet-dev libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev libpq-dev
  libpcre2-dev libboost1.81-dev libsodium-dev libgtest-dev libgmock-dev libbenchmark-dev
  libgoogle-perftools-dev
  postgresql xvfb xdotool imagemagick python3 locales
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# A German number format for the tests that check texts read alike whatever the device's language.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
