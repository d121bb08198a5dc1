#!/usr/bin/env bash
# Builds the game and starts it; any arguments go to ludo (for example --headless --autoplay).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "ludo: checking the Debian packages the game needs..."
./scripts/install-deps.sh >/dev/null
# The first build takes a minute or so: show how far it has got, and anything it has to say.
echo "ludo: building (only what changed since the last time)..."
./scripts/build.sh release | awk -F'[][/]' '
  /^\[[0-9]+\/[0-9]+\]/ { printf "\rludo: building, step %d of %d", $2, $3; fflush(); next }
  /no work to do/ { printf "\rludo: the build is up to date          "; next }
  { print }
  END { print "" }'
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [[ " $* " != *" --headless "* ]]; then
  echo "ludo: no display here (DISPLAY is not set): the window needs one." >&2
  echo "      On a machine without a screen try: xvfb-run ./build/apps/ludo, or ./scripts/play.sh --headless --autoplay" >&2
  exit 2
fi
echo "ludo: starting"
exec ./build/apps/ludo "$@"
