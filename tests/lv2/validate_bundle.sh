#!/usr/bin/env bash
# lv2_validate on every .ttl of the bundle. lv2_validate exits 0 even when it
# finds errors, and skips files it cannot read, so its report is checked.
# COUNT: the .ttl files the bundle must hold at least (default 4: manifest.ttl
# and Levelhawk2's three plug-in descriptions).
set -euo pipefail
bundle=$1
count=${2:-4}
shopt -s nullglob
files=("$bundle"/*.ttl)
if [ ${#files[@]} -lt "$count" ]; then
  echo "expected at least $count .ttl files in $bundle, found ${#files[@]}" >&2
  exit 1
fi
report=$(lv2_validate "${files[@]}" 2>&1)
echo "$report" | grep -v '^Skipping file /usr/' || true
if echo "$report" | grep -q "^Skipping file $bundle"; then
  echo "lv2_validate could not read one of the bundle's files" >&2
  exit 1
fi
if echo "$report" | grep -Eqi '^(error|warning|note)'; then
  echo "lv2_validate is not clean" >&2
  exit 1
fi
echo "$report" | grep -Eq '^Found 0 errors among [0-9]+ files' || {
  echo "lv2_validate gave no clean summary" >&2
  exit 1
}
