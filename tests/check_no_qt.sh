#!/usr/bin/env bash
# Fails when a GUI-free core source or header includes a Qt header.
set -u
root=${1:?source folder}
hits=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/)' \
  "$root/src/platform" "$root/src/app" "$root/src/db" "$root/src/engine" \
  "$root/src/schedule" "$root/src/editor" "$root/src/extras" "$root/src/launcher" 2>/dev/null)
if [ -n "$hits" ]; then
  echo "core sources include Qt:"; echo "$hits"; exit 1
fi
# The extras sit on top: the layers below know them only through the observer.
hits=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"extras/' \
  "$root/src/platform" "$root/src/app" "$root/src/db" "$root/src/engine" \
  "$root/src/schedule" "$root/src/editor" 2>/dev/null)
if [ -n "$hits" ]; then
  echo "core sources include the extras:"; echo "$hits"; exit 1
fi
echo "no Qt header in the core, and no extras below them"
