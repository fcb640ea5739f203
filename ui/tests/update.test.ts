import { describe, expect, it } from 'vitest';

import { checkForUpdate, installUpdate, MISSING_VERSION, toBase64, type Offer } from '../src/logic/update';
import { FakeBridge } from './fakeBridge';

const check = (manifest: string | (() => never), current = '1.2.9', language = 'en') => {
  const bridge = new FakeBridge().on('fetch_url', typeof manifest === 'string' ? () => manifest : manifest);
  return checkForUpdate(bridge, 'https://updates.example/update.json', current, language);
};

describe('checkForUpdate', () => {
  it('offers a newer version with its date, changes and address', async () => {
    const manifest = JSON.stringify({
      version: 'v1.3.0',
      releaseDate: '2026-03-01',
      changelog: '  Faster search \r\n\n   \nNew icons  \n',
      downloadUrl: 'https://updates.example/nimbrel',
      forceUpdate: true,
    });
    expect(await check(manifest)).toEqual({
      status: 'available',
      version: '1.3.0',
      date: '2026-03-01',
      changelog: ['Faster search', 'New icons'],
      url: 'https://updates.example/nimbrel',
      force: true,
    });
  });

  it('reads a bare manifest: number version, no date, no changes, no address', async () => {
    expect(await check('{"version": 2}')).toEqual({
      status: 'available',
      version: '2',
      date: undefined,
      changelog: [],
      url: undefined,
      force: false,
    });
  });

  it.each([
    ['{"version":"1.2.9"}', '1.2.9'],
    ['{"version":"1.2"}', '1.2.0'],
    ['{"version":"v1.0.0"}', '1.0.0'],
    ['{"version":"1.3.0-beta"}', '1.3.0'],
  ])('%s against %s is up to date', async (manifest, current) => {
    expect(await check(manifest, current)).toEqual({ status: 'latest', text: "You're up to date" });
  });

  it.each([
    ['{"releaseDate":"2026-01-01"}', 'en', `Check failed: ${MISSING_VERSION}`],
    ['{"version":null}', 'en', `Check failed: ${MISSING_VERSION}`],
    ['{"version":"v"}', 'de', `Prüfung fehlgeschlagen: ${MISSING_VERSION}`],
    ['null', 'en', `Check failed: ${MISSING_VERSION}`],
  ])('%s fails', async (manifest, language, text) => {
    expect(await check(manifest, '1.0.0', language)).toEqual({ status: 'error', text });
  });

  it('fails on text that is not JSON and on the command error', async () => {
    const notJson = await check('<html>');
    expect(notJson.status).toBe('error');
    expect((notJson as { text: string }).text).toMatch(/^Check failed: ./);
    const refused = await check(() => {
      throw '仅允许 https 地址';
    });
    expect(refused).toEqual({ status: 'error', text: 'Check failed: 仅允许 https 地址' });
  });
});

const offer: Offer = { version: '1.3.0', date: 'today', changelog: ['x'], url: 'https://u.example/n', force: false };

describe('installUpdate', () => {
  it('lets the back end download first', async () => {
    const bridge = new FakeBridge();
    const downloads: string[] = [];
    const result = await installUpdate(bridge, offer, 'en', async (url) => {
      downloads.push(url);
      return new ArrayBuffer(0);
    });
    expect(result).toBeUndefined();
    expect(bridge.calls).toEqual([['update_from', { url: 'https://u.example/n' }]]);
    expect(downloads).toEqual([]);
  });

  it('downloads itself and hands the bytes over when that fails', async () => {
    const bridge = new FakeBridge().fail('update_from', 'not shown');
    const result = await installUpdate(bridge, offer, 'en', async () => new Uint8Array([77, 90, 0, 255]).buffer);
    expect(result).toBeUndefined();
    expect(bridge.callsOf('install_update_b64')).toEqual([{ data: 'TVoA/w==' }]);
  });

  it.each([
    ['HTTP 404', () => Promise.reject(new Error('HTTP 404')), null],
    ['签名无效', async () => new ArrayBuffer(3), '签名无效'],
  ])('shows the fallback failure %s in the update box', async (message, download, installError) => {
    const bridge = new FakeBridge().fail('update_from', 'not shown');
    if (installError) bridge.fail('install_update_b64', installError);
    const result = await installUpdate(bridge, offer, 'en', download);
    expect(result).toEqual({ status: 'available', ...offer, text: `Check failed: ${message}` });
  });
});

describe('toBase64', () => {
  it.each([
    [[], ''],
    [[102], 'Zg=='],
    [[102, 111], 'Zm8='],
    [[102, 111, 111], 'Zm9v'],
  ])('%j', (bytes, expected) => {
    expect(toBase64(new Uint8Array(bytes).buffer)).toBe(expected);
  });

  it('matches across piece boundaries', () => {
    const bytes = new Uint8Array(3 * 4096 * 2 + 7).map((_, i) => (i * 31) % 256);
    const decoded = Uint8Array.from(atob(toBase64(bytes.buffer)), (c) => c.charCodeAt(0));
    expect(decoded).toEqual(bytes);
  });
});
