#!/usr/bin/env bash
# Builds the game and starts it; any arguments go to ludo (for example --headless --autoplay).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh >/dev/null
./scripts/build.sh release >/dev/null
exec ./build/apps/ludo "$@"
