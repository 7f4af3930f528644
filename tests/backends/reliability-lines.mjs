// Deterministic log lines for the flood and disk runs, shared by the back-end fixtures (staged
// beside server.mjs) and the tests that check server.log against them.

/** The longest line the log pumps keep whole; a longer one is logged in pieces. */
export const MAX_LOG_LINE = 1024 * 1024;

const FILLER = ['a', 'é', '中', '😀', ' ', '"', '\\', '\t', '/', 'Ω'];

/** A small seeded generator (mulberry32): the same seed gives the same numbers everywhere. */
export function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * The text of line `index` of stream `name` as UTF-8 bytes, exactly `size` bytes long (valid
 * UTF-8, no line feed): a label and then mixed one- to four-byte characters.
 */
export function lineBytes(name, index, size) {
  const label = Buffer.from(`${name}#${index}:`);
  if (size <= label.length) return label.subarray(0, size);
  const parts = [label];
  let length = label.length;
  for (let i = index; length < size; i += 1) {
    const piece = Buffer.from(FILLER[i % FILLER.length]);
    if (length + piece.length > size) break;
    parts.push(piece);
    length += piece.length;
  }
  parts.push(Buffer.alloc(size - length, 'z'));
  return Buffer.concat(parts, size);
}

/**
 * The sizes of a flood of `count` lines: mostly short, some long, a few near the bound; the
 * first is empty, one is exactly the bound, and (with `overBound`) one is longer than it.
 */
export function floodSizes(count, seed, { overBound = true } = {}) {
  const next = random(seed);
  const sizes = [];
  for (let i = 0; i < count; i += 1) {
    const r = next();
    if (r < 0.7) sizes.push(Math.floor(next() * 200));
    else if (r < 0.95) sizes.push(Math.floor(next() * 64 * 1024));
    else sizes.push(Math.floor(next() * MAX_LOG_LINE));
  }
  if (count > 0) sizes[0] = 0;
  if (count > 2) sizes[Math.floor(count / 2)] = MAX_LOG_LINE;
  if (overBound && count > 3) sizes[count - 2] = -1; // the overlong line, see lineAt
  return sizes;
}

/**
 * Line `index` of a flood: for a size of -1 the overlong line, whose character at the bound
 * straddles it (so the cut moves back to the character's start).
 */
export function lineAt(name, index, size) {
  if (size !== -1) return lineBytes(name, index, size);
  return Buffer.concat([Buffer.alloc(MAX_LOG_LINE - 1, 'x'), Buffer.from('中'), lineBytes(name, index, 4000)]);
}

/**
 * The pieces the log makes of one line: the line itself within the bound; beyond it, cuts of
 * at most MAX_LOG_LINE bytes, each moved back to the start of the character it would split.
 */
export function logPieces(bytes, max = MAX_LOG_LINE) {
  const pieces = [];
  let rest = bytes;
  while (rest.length > max) {
    let cut = max;
    while (cut > 0 && (rest[cut] & 0xc0) === 0x80) cut -= 1;
    pieces.push(rest.subarray(0, cut));
    rest = rest.subarray(cut);
  }
  pieces.push(rest);
  return pieces;
}
