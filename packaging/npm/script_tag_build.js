// Turns the client's ES module into a classic script that defines
// window.Pelquin, for pages that load it with a plain <script src>.
// Usage: node script_tag_build.js pelquin.js pelquin.global.js
const fs = require('fs');

const [source, target] = process.argv.slice(2);
const text = fs.readFileSync(source, 'utf8');
if (/^\s*import\s/m.test(text) || text.includes('import.meta')) {
  throw new Error(`${source} imports: a script-tag build needs a module without imports`);
}
const names = [];
const body = text.replace(/^export (class|function|const|let|async function) (\w+)/gm, (all, kind, name) => {
  names.push(name);
  return `${kind} ${name}`;
});
if (/^export\s/m.test(body)) throw new Error(`${source}: an export this build does not understand`);
fs.writeFileSync(target, `// Pelquin browser client, script-tag build: defines window.Pelquin.
(function (global) {
'use strict';
${body}
global.Pelquin = { ${names.join(', ')} };
})(typeof globalThis !== 'undefined' ? globalThis : window);
`);
