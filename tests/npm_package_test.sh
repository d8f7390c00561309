#!/usr/bin/env bash
# The browser client's npm package: built by scripts/npm_package.sh, it
# holds the module, the script-tag build, the declarations and the README,
# carries the service's version, and each build defines the same functions.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

tarball=$(bash "$root/scripts/npm_package.sh" "$work/out")
version=$(sed -n 's/.*qorVersion = "v\([0-9.]*\)".*/\1/p' "$root/src/service/settings.h")
[ "$(basename "$tarball")" = "pelquin-client-$version.tgz" ] || fail "tarball named $(basename "$tarball"), version $version"

mkdir "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
listing=$(cd "$work/unpacked/package" && find . -type f | sort | tr '\n' ' ')
[ "$listing" = "./README.md ./package.json ./pelquin.d.ts ./pelquin.global.js ./pelquin.js " ] || fail "files: $listing"

cd "$work/unpacked/package"
node --input-type=module -e "
import assert from 'assert';
import fs from 'fs';
import vm from 'vm';
const pkg = JSON.parse(fs.readFileSync('package.json', 'utf8'));
assert.strictEqual(pkg.version, '$version');
assert.strictEqual(pkg.type, 'module');
assert.strictEqual(pkg.types, './pelquin.d.ts');
const esm = await import(process.cwd() + '/pelquin.js');
// The script-tag build, run as a classic script: window.Pelquin.
const context = { window: {}, setTimeout, clearTimeout, console };
context.globalThis = context;
vm.createContext(context);
vm.runInContext(fs.readFileSync('pelquin.global.js', 'utf8'), context);
assert.deepStrictEqual(Object.keys(context.Pelquin).sort(), Object.keys(esm).sort());
for (const name of ['createClient', 'createPushChannel', 'PelquinError', 'BusyError', 'NoCardError',
                    'NoReaderError', 'DeviceError', 'NetworkError', 'TimeoutError', 'RefusedError']) {
  assert.ok(name in esm, name);
}
// Every function of the client is declared, and every field of the card record.
const types = fs.readFileSync('pelquin.d.ts', 'utf8');
for (const name of Object.keys(esm.createClient())) {
  if (name !== 'base') assert.match(types, new RegExp('\\\\b' + name + '\\\\('), name);
}
const card = types.slice(types.indexOf('interface CardRecord'), types.indexOf('interface M1Record'));
const fields = [...card.matchAll(/^  (\w+): string;/gm)].map((m) => m[1]);
assert.deepStrictEqual(fields, ['name', 'sex', 'nation', 'born', 'address', 'cardno', 'userlifeb', 'userlifee',
  'police', 'CardType', 'CardTypeName', 'Reserved', 'EngName', 'CertVol', 'PassID', 'IssuesTimes', 'FpDescribe',
  'FpData', 'FpFingerName1', 'FpQuality1', 'FpRegResult1', 'FpFeature1', 'FpFingerName2', 'FpQuality2',
  'FpRegResult2', 'FpFeature2', 'photobase64', 'frontImg', 'backImg']);
" || fail "package contents"

# The declarations compile, and a typed caller sees the record's fields.
tsc=$root/tests/node_modules/.bin/tsc
if [ -x "$tsc" ]; then
  cat > "$work/caller.ts" <<'TS'
import { createClient, PelquinError, CardRecord } from './unpacked/package/pelquin.js';
async function main(): Promise<string> {
  const pelquin = createClient({ base: 'http://localhost:8989' });
  try {
    const card: CardRecord = await pelquin.readMsg({ cardImg: true, waitTime: 5, signal: new AbortController().signal });
    const face = await pelquin.faceMatch({ image: card.photobase64, threshold: 70 });
    return `${card.name} ${card.CardType} ${card.photobase64.length} ${face.match}`;
  } catch (error) {
    if (error instanceof PelquinError && error.kind === 'no-card') return error.retmsg;
    throw error;
  }
}
main();
TS
  cat > "$work/wrong.ts" <<'TS'
import { createClient } from './unpacked/package/pelquin.js';
createClient().readMsg({ cardimg: true });
TS
  "$tsc" --noEmit --strict --target es2020 --module es2020 --moduleResolution node --lib es2020,dom "$work/caller.ts" \
    || fail "a typed caller does not compile"
  if "$tsc" --noEmit --strict --target es2020 --module es2020 --moduleResolution node --lib es2020,dom "$work/wrong.ts" >/dev/null; then
    fail "an unknown option compiles"
  fi
else
  fail "typescript is not installed in tests/node_modules (scripts/setup.sh)"
fi
echo "npm package $(basename "$tarball"): ok"
