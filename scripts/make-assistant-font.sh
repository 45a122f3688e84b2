#!/usr/bin/env bash
# Rebuilds Vivacore/Resources/Assistant-SemiBold.ttf (and its licence file) from the OFL "Assistant"
# SemiBold face that npm's @fontsource/assistant ships as WOFF subsets: the Hebrew and Latin subsets
# are merged into one TrueType file. Needs npm and python3-fonttools. The result is committed; this
# script is only for rebuilding it.
set -euo pipefail
cd "$(dirname "$0")/.."
version=${1:-5.3.0}
out=Vivacore/Resources
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent "@fontsource/assistant@$version" >/dev/null && tar xzf fontsource-assistant-*.tgz)
/usr/bin/python3 - "$work/package/files" "$out/Assistant-SemiBold.ttf" <<'PY'
import sys
from fontTools.ttLib import TTFont
from fontTools.merge import Merger

src, dst = sys.argv[1], sys.argv[2]
parts = []
for subset in ("latin", "hebrew"):
    font = TTFont(f"{src}/assistant-{subset}-600-normal.woff")
    font.flavor = None
    if "STAT" in font:
        del font["STAT"]  # the merger does not handle it; nothing here needs it
    path = f"{src}/{subset}.ttf"
    font.save(path)
    parts.append(path)
merged = Merger().merge(parts)
merged.flavor = None
merged.save(dst)
PY
cp "$work/package/LICENSE" "$out/Assistant-OFL.txt"
echo "wrote $out/Assistant-SemiBold.ttf"
