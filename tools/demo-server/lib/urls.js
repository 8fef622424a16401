// Relative `url` fields anywhere in a release manifest become absolute addresses under `base` on this
// server (the manifests on disk name their packages by file name only).
export function absoluteUrls(value, base) {
  if (Array.isArray(value)) return value.map((v) => absoluteUrls(v, base));
  if (value && typeof value === 'object') {
    const out = {};
    for (const [k, v] of Object.entries(value)) {
      out[k] = k === 'url' && typeof v === 'string' && !/^[a-z]+:/.test(v) ? `${base}/${v}` : absoluteUrls(v, base);
    }
    return out;
  }
  return value;
}
