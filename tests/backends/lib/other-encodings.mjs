// The lines that tests/backends/other-encodings.mjs writes, shared with the test that checks
// server.log against them.

/** The lines of one stream, as bytes without their line feeds. */
export function otherEncodingLines(name) {
  const lines = [
    Buffer.from(`${name} before`),
    Buffer.concat([Buffer.from(`${name} caf`), Buffer.from([0xe9])]), // Latin-1 "café"
    // GBK "中文编码"
    Buffer.concat([Buffer.from(`${name} `), Buffer.from([0xd6, 0xd0, 0xce, 0xc4, 0xb1, 0xe0, 0xc2, 0xeb])]),
    Buffer.concat([Buffer.from(`${name} b`), Buffer.from([0xff]), Buffer.from('d 中文')]),
  ];
  // More than a pipe holds: a log that stopped reading makes these writes fail.
  for (let i = 0; i < 100; i += 1) lines.push(Buffer.from(`${name} filler ${i} ${'x'.repeat(1000)}`));
  lines.push(Buffer.from(`${name} after`));
  return lines;
}
