#!/bin/sh
# Starts Vextor on the user's own program folder (VEXTOR_HOME, by default
# $XDG_DATA_HOME/vextor), which is prepared with the shipped files the first
# time, while it has no register yet (`vextor --init-home` prepares it and ends).
if [ -z "${VEXTOR_HOME:-}" ]; then
  data=${XDG_DATA_HOME:-}
  case $data in
    /*) ;;
    *)  # unset, empty or relative: the default below HOME
      if [ -z "${HOME:-}" ]; then
        echo "vextor: neither VEXTOR_HOME nor HOME is set" >&2
        exit 1
      fi
      data=$HOME/.local/share ;;
  esac
  VEXTOR_HOME=$data/vextor
fi
export VEXTOR_HOME

vextor=$(dirname "$(readlink -f "$0")")/../lib/vextor/Vextor
# Asked to prepare the folder: the program does it once, itself.
for arg in "$@"; do
  [ "$arg" != --init-home ] || exec "$vextor" "$@"
done
if [ ! -e "$VEXTOR_HOME/VEXTOR_V11.MDB" ]; then
  mkdir -p "$VEXTOR_HOME" && "$vextor" --init-home || {
    echo "vextor: cannot prepare the program folder $VEXTOR_HOME" >&2
    exit 1
  }
fi
# The start refuses a folder without an FTP account; say here what to fill in.
auth=$VEXTOR_HOME/Config/FTPauth.ini
if ! grep -Eqi '^[[:space:]]*count[[:space:]]*=' "$auth" 2>/dev/null; then
  echo "vextor: no FTP account is set yet: fill in $auth (its comments say how;" \
       "see also /usr/share/doc/vextor/README.Debian)" >&2
fi
exec "$vextor" "$@"
