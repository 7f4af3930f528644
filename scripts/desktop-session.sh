# Sourced by the test scripts: starts a private X server (Xvfb), a light window manager
# (openbox) and a D-Bus session bus, exports DISPLAY and DBUS_SESSION_BUS_ADDRESS, and
# stops all three when the sourcing shell exits.
_tw_session_dir=$(mktemp -d /tmp/tarnwick-session.XXXXXX)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$_tw_session_dir/display" \
  >"$_tw_session_dir/xvfb.log" 2>&1 &
_tw_xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$_tw_session_dir/display" ] && break
  sleep 0.1
done
if ! [ -s "$_tw_session_dir/display" ]; then
  echo "desktop-session: Xvfb did not start" >&2
  cat "$_tw_session_dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(cat "$_tw_session_dir/display")"
eval "$(dbus-launch --sh-syntax)"
# This session has no accessibility bus of its own; without this every first GTK start would
# have D-Bus activate one (slow on a busy machine) or print a warning on standard error.
export NO_AT_BRIDGE=1
openbox >"$_tw_session_dir/openbox.log" 2>&1 &
_tw_wm_pid=$!
# Wait until the window manager owns the screen, so tests see real maximise and focus.
for _ in $(seq 1 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
_tw_session_stop() {
  kill "$_tw_wm_pid" 2>/dev/null || true
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
  kill "$_tw_xvfb_pid" 2>/dev/null || true
  rm -rf "$_tw_session_dir"
}
trap _tw_session_stop EXIT
