function pieces(version: string): number[] {
  const bare = version.replace(/^[vV]/, '');
  return bare.split('.').map((piece) => {
    if (piece === '') return 0;
    return /^[0-9]+$/.test(piece) ? Number.parseInt(piece, 10) : Number.NaN;
  });
}

/** Orders two dotted versions: > 0 when `candidate` is newer than `current`. A piece that is
 *  not a plain number (such as "3-beta") ends the comparison with NaN, which is never newer. */
export function compareVersions(candidate: string, current: string): number {
  const a = pieces(candidate);
  const b = pieces(current);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const difference = (a[i] ?? 0) - (b[i] ?? 0);
    if (difference !== 0) return difference; // NaN too: not equal to 0
  }
  return 0;
}

export function isNewer(candidate: string, current: string): boolean {
  return compareVersions(candidate, current) > 0;
}
