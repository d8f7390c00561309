#!/usr/bin/env bash
# Builds the browser client's npm package, pelquin-client-<version>.tgz:
# the ES module, a script-tag build (window.Pelquin), its TypeScript
# declarations and a README. The version is the service's own (the
# qorVersion constant), so a client and the service it was made for carry
# the same number.
# Usage: scripts/npm_package.sh [OUT_DIR]   (default build/packages)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/packages}
mkdir -p "$out"
out=$(cd "$out" && pwd)
static=$root/vue/PelquinFrontEnd/dist/static
version=$(sed -n 's/.*qorVersion = "v\([0-9][0-9.]*\)".*/\1/p' "$root/src/service/settings.h")
if [ -z "$version" ]; then echo "npm_package: no qorVersion in src/service/settings.h" >&2; exit 1; fi
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

install -m 0644 "$static/pelquin.js" "$stage/pelquin.js"
install -m 0644 "$static/pelquin.d.ts" "$stage/pelquin.d.ts"
install -m 0644 "$root/packaging/npm/README.md" "$stage/README.md"
node "$root/packaging/npm/script_tag_build.js" "$static/pelquin.js" "$stage/pelquin.global.js"
cat > "$stage/package.json" <<JSON
{
  "name": "pelquin-client",
  "version": "$version",
  "description": "Browser client of the Pelquin card-reader service: identity cards, M1 cards, fingerprints, faces, and the push channel of card reads",
  "license": "UNLICENSED",
  "type": "module",
  "main": "./pelquin.js",
  "module": "./pelquin.js",
  "browser": "./pelquin.js",
  "types": "./pelquin.d.ts",
  "unpkg": "./pelquin.global.js",
  "exports": {
    ".": { "types": "./pelquin.d.ts", "import": "./pelquin.js", "default": "./pelquin.js" },
    "./global": "./pelquin.global.js",
    "./package.json": "./package.json"
  },
  "files": ["pelquin.js", "pelquin.global.js", "pelquin.d.ts", "README.md"],
  "sideEffects": false
}
JSON
(cd "$stage" && npm pack --silent --pack-destination "$out" >/dev/null)
echo "$out/pelquin-client-$version.tgz"
