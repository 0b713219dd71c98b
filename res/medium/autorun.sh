#!/bin/sh
# Run by the desktop when the installation medium is mounted, in the medium's root.
cd "$(dirname "$0")" && exec ./setup
