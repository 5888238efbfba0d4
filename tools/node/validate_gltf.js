// Validates one glTF or GLB file and prints "errors=N warnings=M", then each error message.
// Exit code: 0 when validated (whatever N is), 2 on a usage or read failure.
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

const file = process.argv[2];
if (!file) {
  console.error('usage: node validate_gltf.js <file.glb>');
  process.exit(2);
}
let data;
try {
  data = new Uint8Array(fs.readFileSync(file));
} catch (e) {
  console.error('cannot read ' + file);
  process.exit(2);
}
validator
  .validateBytes(data, {
    uri: path.basename(file),
    maxIssues: 100,
    // External resources are not followed: every file we check is self-contained.
    externalResourceFunction: (uri) => Promise.reject(new Error('external resource ' + uri)),
  })
  .then((report) => {
    const issues = report.issues || {};
    console.log('errors=' + (issues.numErrors || 0) + ' warnings=' + (issues.numWarnings || 0));
    for (const m of issues.messages || []) {
      if (m.severity === 0) console.log(m.code + ' ' + (m.pointer || '') + ' ' + m.message);
    }
  })
  .catch((e) => {
    console.error('validation failed: ' + e);
    process.exit(2);
  });
