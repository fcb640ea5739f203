import type { Bridge, Listener } from '../src/bridge';
import type { ProgramMessage } from '../src/logic/messages';

type Handler = (args: Record<string, unknown>) => unknown;

/** A back end in memory: answers from per-command handlers, records every call. */
export class FakeBridge implements Bridge {
  readonly calls: Array<[string, Record<string, unknown>]> = [];
  readonly listeners = new Map<string, Set<Listener>>();
  readonly handlers = new Map<string, Handler>();
  hidden = 0;
  drags = 0;
  ready = 0;
  version = '1.2.9';

  on(name: string, handler: Handler): this {
    this.handlers.set(name, handler);
    return this;
  }

  /** Fails the command with `message`: a program message (its text, code and values), or a
   *  plain string as a host outside the program gives. */
  fail(name: string, message: string | ProgramMessage): this {
    return this.on(name, () => Promise.reject(message));
  }

  invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
    this.calls.push([name, args]);
    const handler = this.handlers.get(name);
    if (!handler) return Promise.resolve(null as T);
    try {
      return Promise.resolve(handler(args) as T);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  callsOf(name: string): Array<Record<string, unknown>> {
    return this.calls.filter(([called]) => called === name).map(([, args]) => args);
  }

  listen(event: string, listener: Listener): () => void {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)!.add(listener);
    return () => this.listeners.get(event)!.delete(listener);
  }

  emit(event: string, payload: unknown = null): void {
    for (const listener of this.listeners.get(event) ?? []) listener(payload);
  }

  hideWindow(): void {
    this.hidden++;
  }

  startDrag(): void {
    this.drags++;
  }

  pageReady(): void {
    this.ready++;
  }

  imageUrl(url: string): string {
    return url.replace('http://nbimg.localhost/', 'nbimg://localhost/');
  }
}
