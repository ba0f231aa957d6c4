# Sourced by end-to-end scripts: a PipeWire daemon of their own, WirePlumber to link streams to
# cameras, and virtual cameras that GStreamer publishes into it. The script calls pipewire_start
# (again after pipewire_stop for a fresh daemon) and sets `trap pipewire_stop EXIT`.
#
# pipewire_add_camera NAME CAPS [VIDEOTESTSRC-OPTIONS]   e.g. "Desk" video/x-raw,format=YUY2,...
#   CAPS image/jpeg,... makes a JPEG-only camera. Sets camera_serial and camera_pid: the program
#   opens it with `pipewiresrc target-object=$camera_serial` (or target-object=NAME).
# pipewire_add_stalled_camera NAME [CAPS]: listed, negotiates, never delivers a frame.
# After a program was killed while it watched a camera, that camera may give no more frames:
# pipewire_stop and pipewire_start again.

pw_dir=""
pw_pids=()
camera_serial=""
camera_pid=""

pw_fail() {
  echo "e2e: PipeWire: $*" >&2
  pipewire_stop
  exit 1
}

pipewire_stop() {
  local p
  for p in "${pw_pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pw_pids[@]}"; do wait "$p" 2>/dev/null; done
  pw_pids=()
  [ -n "$pw_dir" ] && rm -rf "$pw_dir"
  pw_dir=""
}

pipewire_start() {
  local need
  for need in pipewire:pipewire-bin pw-cli:pipewire-bin wireplumber:wireplumber \
    gst-launch-1.0:gstreamer1.0-tools gst-device-monitor-1.0:gstreamer1.0-plugins-base-apps; do
    command -v "${need%%:*}" >/dev/null ||
      pw_fail "${need%%:*} is missing (Debian package ${need#*:}; run scripts/setup-debian)"
  done
  gst-inspect-1.0 pipewiresink >/dev/null 2>&1 ||
    pw_fail "the GStreamer element pipewiresink is missing (Debian package gstreamer1.0-pipewire)"

  pw_dir=$(mktemp -d) || pw_fail "cannot make a runtime folder"
  export XDG_RUNTIME_DIR=$pw_dir PIPEWIRE_RUNTIME_DIR=$pw_dir
  unset PIPEWIRE_REMOTE
  pipewire >"$pw_dir/pipewire.log" 2>&1 &
  pw_pids+=("$!")
  for _ in $(seq 100); do pw-cli info 0 >/dev/null 2>&1 && break; kill -0 $! 2>/dev/null || break; sleep 0.1; done
  pw-cli info 0 >/dev/null 2>&1 || pw_fail "pipewire did not start in 10 s (its log: $(tail -n 1 "$pw_dir/pipewire.log"))"

  # Without a session manager nothing links pipewiresrc to a camera. WirePlumber's portal and
  # device-reservation modules need a D-Bus session bus, and its device monitors would bring in
  # the machine's real cameras and sound cards: this configuration turns all of them off.
  mkdir -p "$pw_dir/config/wireplumber/main.lua.d" "$pw_dir/config/wireplumber/bluetooth.lua.d"
  cat >"$pw_dir/config/wireplumber/main.lua.d/60-e2e.lua" <<'EOF'
default_access.properties["enable-flatpak-portal"] = false
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
EOF
  echo 'bluez_monitor.enabled = false' >"$pw_dir/config/wireplumber/bluetooth.lua.d/60-e2e.lua"
  XDG_CONFIG_HOME=$pw_dir/config XDG_STATE_HOME=$pw_dir/state wireplumber >"$pw_dir/wireplumber.log" 2>&1 &
  pw_pids+=("$!")
  for _ in $(seq 100); do
    pw-cli ls Metadata 2>/dev/null | grep -q 'metadata.name = "default"' && return 0
    kill -0 $! 2>/dev/null || break
    sleep 0.1
  done
  pw_fail "wireplumber did not start in 10 s (its log: $(tail -n 1 "$pw_dir/wireplumber.log"))"
}

# The object.serial that gst-device-monitor-1.0 lists for the camera named $1, if any.
pw_serial() {
  gst-device-monitor-1.0 Video/Source 2>/dev/null | awk -v n="$1" '
    $1 == "name" { hit = substr($0, index($0, ":") + 2) == n }
    hit && $1 == "object.serial" { print $3; exit }'
}

# pw_publish NAME CAPS ARGS...: videotestsrc ARGS ! pipewiresink, published as the camera NAME.
pw_publish() {
  local name=$1 caps=$2 log
  shift 2
  [ -n "$pw_dir" ] || pw_fail "pipewire_start was not called"
  [ -n "$(pw_serial "$name")" ] && pw_fail "a camera named $name is already there"
  log="$pw_dir/camera-${#pw_pids[@]}.log"
  # pipewiresink 0.3.65 wedges for good when a consumer leaves while the source waits on the
  # sink's buffer pool. With the allocation query dropped the source allocates its own buffers,
  # and consumers that close their stream no longer wedge it (one that is killed still can).
  gst-launch-1.0 videotestsrc is-live=true "$@" ! identity drop-allocation=true ! pipewiresink mode=provide \
    "stream-properties=\"props,media.class=Video/Source,node.name=\\\"$name\\\",node.description=\\\"$name\\\"\"" \
    >"$log" 2>&1 &
  camera_pid=$!
  pw_pids+=("$camera_pid")
  local end=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$end" ] && kill -0 "$camera_pid" 2>/dev/null; do
    camera_serial=$(pw_serial "$name")
    [ -n "$camera_serial" ] && return 0
    sleep 0.1
  done
  pw_fail "camera $name ($caps) was not listed in 10 s: $(grep -m 1 -E 'ERROR|WARNING' "$log")"
}

pipewire_add_camera() {
  local name=$1 caps=$2 options=${3:-pattern=ball}
  case $caps in
  image/jpeg*) pw_publish "$name" "$caps" $options ! jpegenc ! "$caps" ;;
  *) pw_publish "$name" "$caps" $options ! "$caps" ;;
  esac
}

# The valve passes the caps (so the camera negotiates) and drops every buffer.
pipewire_add_stalled_camera() {
  local caps=${2:-video/x-raw,format=YUY2,width=640,height=480,framerate=30/1}
  pw_publish "$1" "$caps" ! "$caps" ! valve drop=true drop-mode=forward-sticky-events
}
