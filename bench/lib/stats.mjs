// Figures and tables shared by the benchmark drivers.
import os from 'node:os';

export function median(values) {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export const min = (values) => Math.min(...values.filter(Number.isFinite));
export const max = (values) => Math.max(...values.filter(Number.isFinite));

export function loadText() {
  return os.loadavg().map((v) => v.toFixed(1)).join(' ');
}

export function fixed(value, digits = 0) {
  return Number.isFinite(value) ? value.toFixed(digits) : '—';
}

// One row per measured thing: median, min–max and the ratio of the medians to the reference row.
// rows: [{ name, values, reference: true|false }]; unit and digits format the figures.
export function printTable(title, rows, { unit = 'ms', digits = 0, header = 'median' } = {}) {
  const reference = rows.find((row) => row.reference);
  const refMedian = reference ? median(reference.values) : NaN;
  const lines = rows.map((row) => {
    const m = median(row.values);
    return [
      row.name,
      `${fixed(m, digits)} ${unit}`,
      `${fixed(min(row.values), digits)}–${fixed(max(row.values), digits)}`,
      row.values.filter(Number.isFinite).length.toString(),
      reference ? (row.reference ? '1.00 (ref)' : fixed(m / refMedian, 2)) : '',
    ];
  });
  const heads = ['', header, 'min–max', 'n', 'ratio'];
  const widths = heads.map((h, i) => Math.max(h.length, ...lines.map((l) => l[i].length)));
  const format = (cells) => cells.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ');
  console.log(`\n${title}`);
  console.log(format(heads));
  for (const line of lines) console.log(format(line));
  return { refMedian, medians: Object.fromEntries(rows.map((r) => [r.name, median(r.values)])) };
}

export function verdict(label, value, limit, { atMost = true } = {}) {
  const met = atMost ? value <= limit : value >= limit;
  console.log(`target ${label}: ${fixed(value, 2)} ${atMost ? '≤' : '≥'} ${fixed(limit, 2)} → ${met ? 'MET' : 'NOT MET'}`);
  return met;
}
