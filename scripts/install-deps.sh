#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and the demo need
# (`file` too: cpack's DEB generator refuses to pack without it).
set -euo pipefail
pkgs=(g++ cmake ninja-build pkg-config make
      qt6-base-dev libgl-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      libsqlite3-dev sqlite3 libcurl4-openssl-dev libssl-dev libxml2-dev libpcre2-dev libasio-dev
      python3 python3-pyftpdlib curl
      xvfb xauth xdotool imagemagick fonts-ipafont-gothic
      librsvg2-bin dpkg-dev file desktop-file-utils
      qt6-translations-l10n libqt6svg6
      poppler-utils
      qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus-daemon)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
