// The update check and install as the settings view drives them; the back end only fetches
// texts and installs files, every decision about the manifest is made here.

import { errorText, type Bridge } from '../bridge';
import { lookupText } from './texts';
import { isNewer } from './versions';

export type UpdateState =
  | { status: 'idle' }
  | { status: 'checking' }
  | { status: 'latest'; text: string }
  | { status: 'error'; text: string }
  | ({ status: 'available' | 'updating'; text?: string } & Offer);

export interface Offer {
  version: string;
  date?: string;
  changelog: string[];
  url?: string;
  force: boolean;
}

export const MISSING_VERSION = 'update.json 缺少 version 字段';

class CheckFailure extends Error {}

function stripV(text: string): string {
  return text.replace(/^[vV]/, '');
}

function asText(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

/** What a manifest offers, or a failure for one without a version. */
export function readManifest(text: string): Offer {
  const manifest: unknown = JSON.parse(text);
  const members = (typeof manifest === 'object' && manifest !== null ? manifest : {}) as Record<
    string,
    unknown
  >;
  const version = stripV(asText(members.version));
  if (version === '') throw new CheckFailure(MISSING_VERSION);
  const releaseDate = members.releaseDate;
  const downloadUrl = members.downloadUrl;
  return {
    version,
    date: releaseDate === undefined || releaseDate === null ? undefined : asText(releaseDate),
    changelog: asText(members.changelog)
      .split(/\r?\n/)
      .map((line) => line.trim())
      .filter((line) => line !== ''),
    url: downloadUrl === undefined || downloadUrl === null || downloadUrl === '' ? undefined : asText(downloadUrl),
    force: Boolean(members.forceUpdate),
  };
}

/** Fetches the manifest through the back end and compares it with the running version. */
export async function checkForUpdate(
  bridge: Bridge,
  url: string,
  currentVersion: string,
  language: string,
): Promise<UpdateState> {
  try {
    const text = await bridge.invoke<string>('fetch_url', { url });
    const offer = readManifest(text);
    if (isNewer(offer.version, currentVersion)) return { status: 'available', ...offer };
    return { status: 'latest', text: lookupText(language, 'upToDate') };
  } catch (failure) {
    return { status: 'error', text: lookupText(language, 'checkFailed', { msg: errorText(failure, language) }) };
  }
}

/** Downloads a file with the page's own HTTP GET. */
export type Download = (url: string) => Promise<ArrayBuffer>;

export const httpGet: Download = async (url) => {
  const response = await fetch(url, { cache: 'no-store' });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.arrayBuffer();
};

/** Standard base64 (with padding) of the bytes. */
export function toBase64(bytes: ArrayBuffer): string {
  const view = new Uint8Array(bytes);
  const parts: string[] = [];
  // Whole multiples of 3 bytes per piece, so no padding appears before the end.
  const piece = 3 * 4096;
  for (let start = 0; start < view.length; start += piece) {
    const slice = view.subarray(start, start + piece);
    parts.push(btoa(String.fromCharCode(...slice)));
  }
  return parts.join('');
}

/**
 * Installs the offered build: first the back end downloads it itself; when that fails the page
 * downloads it and hands the bytes over. Resolves with nothing once an install was accepted
 * (the program then restarts), or with the state to show when both ways failed.
 */
export async function installUpdate(
  bridge: Bridge,
  offer: Offer,
  language: string,
  download: Download = httpGet,
): Promise<UpdateState | undefined> {
  if (!offer.url) return undefined;
  const url = offer.url;
  try {
    await bridge.invoke('update_from', { url });
    return undefined;
  } catch {
    // The back end's own download failed; its reason is not shown, the page's own try follows.
  }
  try {
    const data = toBase64(await download(url));
    await bridge.invoke('install_update_b64', { data });
    return undefined;
  } catch (failure) {
    const { version, date, changelog, force } = offer;
    return {
      status: 'available',
      version,
      date,
      changelog,
      url,
      force,
      text: lookupText(language, 'checkFailed', { msg: errorText(failure, language) }),
    };
  }
}
