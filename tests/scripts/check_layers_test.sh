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
  'app/desktop_actions.cpp|#include <QWidget>|pass'
  'panel/sections/scratch.cpp|#include <QWidget>|pass'
  'panel/model/scratch.h|#include "core/host_published.h"|pass'
  'panel/model/scratch.h|#include "media/video_encoder.h"|refuse'
  'panel/sections/scratch.h|#include "displays/screen_fitter.h"|refuse'
  'panel/tray/scratch.cpp|#include "app/desktop_actions.h"|refuse'
  'app/scratch.cpp|#include "panel/tray/live_host_menu.h"|pass'
  'platform/clipboard/scratch.cpp|#include <QtGui/private/qtx11extras_p.h>|pass'
  'core/scratch.cpp|#include <xcb/xcb.h>|refuse'
  'app/scratch.cpp|#include <X11/Xlib.h>|refuse'
  'platform/x11/scratch.cpp|#include <xcb/xcb.h>|pass'
  'protocol/scratch.cpp|#include "core/host_server.h"|refuse'
  'core/scratch.cpp|#include "protocol/host_message.h"|pass'
  'core/scratch.cpp|#include <queue>|pass'
  'protocol/scratch.cpp|#include "values/place_list.h"|pass'
  'values/scratch.h|#include "protocol/host_message.h"|refuse'
  'protocol/scratch.cpp|#include "remote/remote_access_server.h"|refuse'
  'remote/scratch.cpp|#include <boost/beast/websocket.hpp>|refuse'
  'platform/net/scratch.cpp|#include <boost/beast/websocket.hpp>|pass'
  # The system's own headers and asio: src/platform only, from any other folder, one that has no
  # layer yet among them.
  'install/scratch.cpp|#include <unistd.h>|refuse'
  'install/scratch.h|#include <fcntl.h>|refuse'
  'install/scratch.h|#include <sys/types.h>|refuse'
  'app/scratch.cpp|#include <sys/stat.h>|refuse'
  'core/scratch.cpp|#include <signal.h>|refuse'
  'app/scratch.cpp|#include <csignal>|refuse'
  'install/scratch.cpp|#include <spawn.h>|refuse'
  'nat/scratch.cpp|#include <linux/rtnetlink.h>|refuse'
  'remote/scratch.cpp|#include <asio.hpp>|refuse'
  'protocol/scratch.cpp|#include <asio/steady_timer.hpp>|refuse'
  'app/scratch.cpp|#include <unistd.h>|refuse'
  'platform/process/scratch.cpp|#include <unistd.h>|pass'
  'platform/scratch.cpp|#include <sys/stat.h>|pass'
  'platform/process/scratch.cpp|#include <csignal>|pass'
  'platform/net/scratch.cpp|#include <linux/rtnetlink.h>|pass'
  'platform/dispatch/scratch.h|#include <asio/io_context.hpp>|pass'
  # Names that only start like a system header are the program's own or the standard library's.
  'install/scratch.cpp|#include <system_error>|pass'
  'install/scratch.cpp|#include <cstdlib>|pass'
  'install/scratch.cpp|#include "platform/process/process_id.h"|pass'
  'install/scratch.cpp|#include "install/signal_words.h"|pass'
  # The program's root picks the machine's real parts; below it, nothing does but the maker itself.
  'app/scratch.cpp|#include <QWidget>|pass'
  'app/main.cpp|#include "panel/tray/qt_translations.h"|pass'
  'app/scratch.cpp|#include "nat/quic_punch_listener.h"|pass'
  'app/scratch.cpp|#include "platform/power/logind_power_events.h"|pass'
  'core/scratch.cpp|#include "nat/quic_punch_listener.h"|refuse'
  'nat/quic_punch_listener.cpp|#include "nat/quic_punch_listener.h"|pass'
  'remote/scratch.cpp|#include "platform/power/logind_power_events.h"|refuse'
  'core/scratch.cpp|#include "platform/bus/bus_watcher.h"|refuse'
  'media/scratch.cpp|#include "platform/x11/xtest_input_events.h"|refuse'
  'core/scratch.cpp|#include "platform/x11/monitor_reader.h"|refuse'
  'panel/sections/scratch.cpp|#include "platform/clipboard/qt_pasteboard.h"|refuse'
  'core/scratch.cpp|#include "platform/net/tls_psk_listener.h"|refuse'
  'core/scratch.cpp|#include "platform/mdns/avahi_publisher_factory.h"|refuse'
  'media/scratch.cpp|#include "platform/audio/pulse_sound_server.h"|refuse'
  'panel/tray/scratch.cpp|#include "app/desktop_session.h"|refuse'
  'install/scratch.cpp|#include "app/update_install_parts.h"|refuse'
  'install/scratch.cpp|#include "app/update_watch_machine.h"|refuse'
  'install/scratch.cpp|#include "app/relocate_parts.h"|refuse'
  'install/scratch.cpp|#include "app/rename_parts.h"|refuse'
  'install/scratch.cpp|#include "app/copy_quitting_parts.h"|refuse'
  'panel/tray/scratch.cpp|#include "app/copy_quitting_parts.h"|refuse'
  'app/scratch.cpp|#include "app/rename_parts.h"|pass'
  'app/main.cpp|#include "app/update_watch_machine.h"|pass'
  'platform/power/scratch.cpp|#include "platform/bus/bus_watcher.h"|pass'
)

passed=0
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file include expected <<<"$entry"
  tree="$scratch/src"
  rm -rf -- "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$include" >"$tree/$file"
  if said=$("$check_layers" "$tree" 2>&1); then outcome=pass; else outcome=refuse; fi
  header=${include#\#include [<\"]}
  header=${header%[>\"]}
  if [ "$outcome" != "$expected" ]; then
    failed=$((failed + 1))
    echo "FAILED: $file with '$include': expected $expected, got $outcome"
  elif [ "$outcome" = refuse ] && [[ "$said" != *"$file: "*"$header"* ]]; then
    # A refusal for another reason (a folder without a layer) would hide a rule that lets it in.
    failed=$((failed + 1))
    echo "FAILED: $file with '$include': refused without naming it: $said"
  else
    passed=$((passed + 1))
  fi
done

# The program's own tree keeps to every rule.
real_src="$(dirname "$check_layers")/../src"
if "$check_layers" "$real_src" >/dev/null; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED: the tree in $real_src breaks a rule"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
