import { describe, expect, it } from 'vitest';

import { compareVersions, isNewer } from '../src/logic/versions';

describe('compareVersions', () => {
  it.each([
    ['1.2', '1.2.0', false, 0],
    ['1.10', '1.9', true, 1],
    ['v1.3.0', '1.2.9', true, 1],
    ['V1.0.0', '1.0.0', false, 0],
    ['1.2.9', '1.2.9', false, 0],
    ['1.0.1', '1.0.0', true, 1],
    ['1.1', '1.0.0', true, 1],
    ['1.2.0-beta', '1.1.0', true, 1],
    ['1.2.0-beta', '1.2.0', false, Number.NaN],
    ['1.2.3-beta', '1.2.0', false, Number.NaN],
    ['1..2', '1.0.1', true, 1], // an empty piece reads as 0
    ['0.9', '1.0', false, -1],
    ['vv1', '1', false, Number.NaN], // only one leading v goes
    ['1.0.0', 'v1.0.1', false, -1],
  ])('%s against %s', (candidate, current, newer, sign) => {
    expect(isNewer(candidate, current)).toBe(newer);
    const result = compareVersions(candidate, current);
    if (Number.isNaN(sign)) expect(result).toBeNaN();
    else expect(Math.sign(result)).toBe(sign);
  });
});
