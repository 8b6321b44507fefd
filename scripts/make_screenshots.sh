#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Draws the main window in its main states (reset, measuring, result,
# failure) and the draw's (mid-hop, revealed) into docs/screenshots/,
# headless, while five downloads run from a server on 127.0.0.1. Needs a
# built dev tree (cmake --build --preset dev).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mkdir -p docs/screenshots
export KSX_SCREENSHOT_DIR="$PWD/docs/screenshots"
build/dev/bin/MainWndScreens --gtest_brief=1
build/dev/bin/MainWndDrawScreens --gtest_brief=1
ls docs/screenshots
