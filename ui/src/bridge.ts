// The one way the page reaches the program: its commands, its two events and the few things
// the window host does for the page. Everything else in the page (and the tests, with a fake)
// goes through this interface.

import { isProgramMessage, sayMessage } from './logic/messages';

export type Listener = (payload: unknown) => void;

export interface Bridge {
  /** Runs a back-end command; rejects with the back end's message (a `ProgramMessage`). */
  invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  /** Calls `listener` on every event of that name; returns the function that stops it. */
  listen(event: string, listener: Listener): () => void;
  /** The program's version, e.g. "1.0.0". */
  readonly version: string;
  hideWindow(): void;
  /** Starts an interactive move of the window; called on a mouse press. */
  startDrag(): void;
  /** The list of this showing is in place: the window may hand over the keys it held. */
  pageReady(): void;
  /** The address an <img> can load for a picture address of an entry. */
  imageUrl(url: string): string;
}

interface HostApi {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, listener: Listener): () => void;
  version: string;
  hideWindow(): Promise<unknown>;
  startDrag(): Promise<unknown>;
  pageReady?(): Promise<unknown>;
  imageUrl(url: string): string;
}

declare global {
  interface Window {
    nimbrel?: HostApi;
  }
}

const ignore = () => {};

/** The bridge the program puts into the page before it loads. */
export function hostBridge(host: HostApi | undefined = window.nimbrel): Bridge {
  if (!host) {
    // Opened outside the program: the page still draws, and says why nothing loads.
    const missing = 'Nimbrel back end not available';
    return {
      invoke: () => Promise.reject(missing),
      listen: () => ignore,
      version: '',
      hideWindow: ignore,
      startDrag: ignore,
      pageReady: ignore,
      imageUrl: (url) => url,
    };
  }
  return {
    invoke: <T>(name: string, args: Record<string, unknown> = {}) =>
      host.invoke(name, args) as Promise<T>,
    listen: (event, listener) => host.listen(event, listener),
    version: host.version,
    hideWindow: () => void host.hideWindow().catch(ignore),
    startDrag: () => void host.startDrag().catch(ignore),
    pageReady: () => void host.pageReady?.().catch(ignore),
    imageUrl: (url) => host.imageUrl(url),
  };
}

/** A failure as the text to show in `language`: the program's messages in that language, a
 *  plain string as it is, an Error's message. */
export function errorText(error: unknown, language: string): string {
  if (isProgramMessage(error)) return sayMessage(error, language);
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
