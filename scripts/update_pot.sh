#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Regenerates po/orlspeedtest.pot, the template of the window's catalogues:
# the texts the code marks (KSX_TR, KSX_TR_NOOP, and the sentences the
# badge page's say() sets) and every text of the layout (po/layout.its),
# with the translators' notes. Then merges it into po/*.po (msgmerge).
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
xgettext --from-code=UTF-8 --language=C++ -kKSX_TR -kKSX_TR_NOOP -ksay:2 \
    --add-comments=TRANSLATORS: --package-name=orlspeedtest \
    -o "$tmp/code.pot" $(ls src/View/*.cpp | sort)
xgettext --from-code=UTF-8 --its=po/layout.its --package-name=orlspeedtest \
    -o "$tmp/layout.pot" skin/Default/MainWnd.xml
# The layout's texts first, as the window shows them; the header's charset
# is UTF-8 (the ids are Chinese).
msgcat --use-first "$tmp/layout.pot" "$tmp/code.pot" |
    sed -e 's/charset=CHARSET/charset=UTF-8/' \
        -e '1,4c\# The window'"'"'s texts; the message ids are the designed Chinese texts.\n# SPDX-License-Identifier: Apache-2.0' \
        > po/orlspeedtest.pot
for po in po/*.po; do
    msgmerge --quiet --update --backup=none --no-fuzzy-matching "$po" po/orlspeedtest.pot
done
