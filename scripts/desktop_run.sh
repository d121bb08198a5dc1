#!/usr/bin/env bash
# Builds the game and plays it under Xvfb as a first-time player would, checking what each
# step shows: desktop_run.sh [SHOTS_FOLDER] (default $LUDO_SHOTS, else shots/ in the repository). Needs xvfb,
# xdotool, imagemagick and python3 (scripts/install-deps.sh); says it skipped when one is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
shots=${1:-${LUDO_SHOTS:-shots}}
echo "desktop-run: building the game (build/, release)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target ludo -j "${LUDO_JOBS:-4}"
exec python3 scripts/desktop_run.py build/apps/ludo "$shots" --speed "${LUDO_RUN_SPEED:-4}"
