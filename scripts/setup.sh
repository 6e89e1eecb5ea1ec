#!/bin/sh
# Installs what building, playing and testing the game need on Debian 12.
# Does nothing when everything is already present.
set -eu

packages="cmake g++ make pkg-config liballegro4-dev allegro4-doc googletest libgtest-dev
libbenchmark-dev libpng-dev libfreetype-dev fonts-dejavu-core libx11-dev libxtst-dev
xvfb x11-utils xdotool imagemagick alsa-utils libasound2 clang libclang-rt-14-dev valgrind"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "Installing:$missing"
    if [ "$(id -u)" -ne 0 ]; then
        sudo=sudo
    else
        sudo=
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    # shellcheck disable=SC2086
    $sudo apt-get install -y -q --no-install-recommends $missing
fi
