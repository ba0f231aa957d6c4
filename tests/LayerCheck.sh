#!/usr/bin/env bash
# scripts/check-layers on small trees: each include below is allowed or refused with its reason;
# and the symbol check finds the test backends in a binary that links them.
#   tests/LayerCheck.sh TEST_BACKEND_LIBRARY BINARY_WITH_TEST_BACKENDS
set -euo pipefail
check="$(dirname "$0")/../scripts/check-layers"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

# source | included | what the check says ("" when it allows the include)
while IFS='|' read -r source included expected; do
  rm -rf "${tree:?}"/*
  mkdir -p "$tree/$(dirname "$source")"
  printf '#include "%s"\n' "$included" >"$tree/$source"
  if output=$("$check" --no-pending "$tree"); then said=""; else said=$(head -n 1 <<<"$output"); fi
  if [ -z "$expected" ] && [ -n "$said" ] || [ -n "$expected" ] && [[ "$said" != *"$expected"* ]]; then
    echo "FAIL: $source including $included: expected '${expected:-allowed}', got '${said:-allowed}'"
    failures=$((failures + 1))
  fi
done <<'CASES'
camera/CameraControl.h|ui/Settings.h|ui/ is above camera/
ui/Settings.h|camera/CameraControl.h|
movie/AviWriter.h|capture/CaptureState.h|capture/ is above movie/
image/JpegEncoder.cpp|preview/Preview.h|
preview/Preview.cpp|image/ImageBuffer.h|
platform/Window.cpp|resources/ResourceTable.h|resources/ is above platform/
platform/Sound.cpp|platform/host/Sounds.h|a host backend
app/main.cpp|platform/host/Sounds.h|
app/App.cpp|platform/host/Sounds.h|a host backend
capture/Input.cpp|platform/test/TestWaveIn.h|a test backend
platform/test/RecordingCamera.cpp|camera/CameraDevice.h|a backend uses the platform core only
platform/host/SdlSound.cpp|resources/Click.h|a backend uses the platform core only
platform/host/SdlSound.cpp|platform/Resources.h|
tools/CodecAvi.cpp|movie/AviWriter.h|
tools/CodecMain.cpp|ui/Settings.h|tools use the codecs and the platform core only
tools/CodecMain.cpp|resources/Click.h|tools use the codecs and the platform core only
camera/CameraControl.cpp|tools/FrameInput.h|only tools include tools
CASES

if "$check" --no-test-backends "$1" "$2" >/dev/null; then
  echo "FAIL: $2 links the test backends, and the symbol check did not see it"
  failures=$((failures + 1))
fi
echo "$failures failed"
[ "$failures" -eq 0 ]
