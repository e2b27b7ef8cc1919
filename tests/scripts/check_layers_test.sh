#!/usr/bin/env bash
# The layer check against scratch source trees of one file each: what it must refuse, and what it
# must let through. Usage: check_layers_test.sh path/to/check-layers
set -uo pipefail
check_layers=$1
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT

# file in src/ | its include line | pass or refuse
cases=(
  'core/scratch.cpp|#include <QWidget>|refuse'
  'core/scratch.cpp|#include <QtGui/qpainter.h>|refuse'
  'media/scratch.h|#include <QString>|refuse'
  'menu/scratch.cpp|#include <QWidget>|pass'
  'platform/clipboard/scratch.cpp|#include <QtGui/private/qtx11extras_p.h>|pass'
  'core/scratch.cpp|#include <xcb/xcb.h>|refuse'
  'menu/scratch.cpp|#include <X11/Xlib.h>|refuse'
  'platform/x11/scratch.cpp|#include <xcb/xcb.h>|pass'
  'protocol/scratch.cpp|#include "core/host_server.h"|refuse'
  'core/scratch.cpp|#include "protocol/host_message.h"|pass'
  'core/scratch.cpp|#include <queue>|pass'
  'protocol/scratch.cpp|#include "values/place_list.h"|pass'
  'values/scratch.h|#include "protocol/host_message.h"|refuse'
  'protocol/scratch.cpp|#include "remote/remote_access_server.h"|refuse'
  'remote/scratch.cpp|#include <boost/beast/websocket.hpp>|refuse'
  'platform/net/scratch.cpp|#include <boost/beast/websocket.hpp>|pass'
)

passed=0
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file include expected <<<"$entry"
  tree="$scratch/src"
  rm -rf -- "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$include" >"$tree/$file"
  if "$check_layers" "$tree" >/dev/null 2>&1; then outcome=pass; else outcome=refuse; fi
  if [ "$outcome" = "$expected" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $file with '$include': expected $expected, got $outcome"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
