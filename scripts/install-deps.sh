#!/usr/bin/env bash
# Installs every Debian package that the build, the programs and the tests
# need. Does nothing when they are all present.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld lld-15
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev libgl-dev
  libzip-dev libsodium-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  ngircd inspircd atheme-services znc dante-server tinyproxy openssl iproute2
  xvfb xauth xdotool libxcb1-dev qt6-webengine-dev
  lua5.4
  libhunspell-dev hunspell-en-us dbus dunst openbox
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0 xclip
  irssi weechat-headless weechat-plugins tmux xterm
  dpkg-dev lintian appstream man-db weston qt6-wayland
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Keep the servers' packaged services from starting: tests start their own.
policy=/usr/sbin/policy-rc.d
created_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod +x "$policy"
  created_policy=1
fi
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
if [ "$created_policy" -eq 1 ]; then $SUDO rm -f "$policy"; fi
