#!/usr/bin/env bash
# Installs the Debian packages that are missing.
#   install-deps.sh run   what building and running the program needs (./run.sh)
#   install-deps.sh       that, and what the tests, the benchmarks and the screenshot script need (./test.sh)
set -euo pipefail
# Build and run: compiler and Qt with both database drivers, the cipher and FTP libraries, the Chinese
# fonts and Qt's translations, the icon theme the pictures are drawn from, and PostgreSQL's tools
# (pg_dump/pg_restore for the backup of a server database), and its client library, through which the
# program reads the rows of long lists.
pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql
      libgl-dev libxcb1-dev libsodium-dev libcurl4-openssl-dev libsqlite3-dev libpq-dev postgresql fonts-noto-cjk
      qt6-translations-l10n qt6-svg-dev tango-icon-theme)
if [ "${1:-all}" != run ]; then
  # Tests: GoogleTest, the independent readers of the written workbooks, an FTP server, PDF text, and a
  # virtual display with a window manager, its stacking order and real input for the screenshots and the
  # window tests; python3-xlwt, the writer's benchmark's outside comparison; the locales, from which the
  # Chinese locale is made that the test server answers in where a test asks for its messages in Chinese.
  pkgs+=(libgtest-dev python3 python3-xlrd python3-olefile python3-pyftpdlib python3-xlwt poppler-utils xvfb xauth
        openbox x11-utils xdotool locales)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "${1:-all}" != run ] && ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO localedef -i zh_CN -c -f UTF-8 zh_CN.UTF-8 || echo "could not make the locale zh_CN.UTF-8" >&2
fi
