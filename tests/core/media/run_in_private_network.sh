#!/bin/sh
# Runs a test in a network namespace of its own with only the loopback interface up, so that no
# packet it sends can leave the machine (the media tests open real WebRTC connections). Exits with
# 77, which CTest reports as skipped, where such a namespace cannot be made.
if ! command -v unshare >/dev/null 2>&1 || ! unshare -n true 2>/dev/null; then
  echo "SKIP: the media tests need 'unshare -n' (root or unprivileged user namespaces) for a private loopback network"
  exit 77
fi
exec unshare -n sh -c '
  if ! ip link set lo up 2>/dev/null; then
    echo "SKIP: cannot bring up the loopback interface in the private network (needs ip from iproute2)"
    exit 77
  fi
  exec "$@"' sh "$@"
