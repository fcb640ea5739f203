import { useEffect, useRef, useState } from 'preact/hooks';

// One watcher per scrolling list: a picture is fetched only once its card comes within a few
// hundred pixels of the visible part of the list.
const watchers = new WeakMap<Element, IntersectionObserver>();
const waiting = new Map<Element, () => void>();
let pageWatcher: IntersectionObserver | undefined;

function watcherFor(root: Element | null): IntersectionObserver {
  const known = root ? watchers.get(root) : pageWatcher;
  if (known) return known;
  const watcher = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        waiting.get(entry.target)?.();
        waiting.delete(entry.target);
        watcher.unobserve(entry.target);
      }
    },
    { root, rootMargin: '300px 0px' },
  );
  if (root) watchers.set(root, watcher);
  else pageWatcher = watcher;
  return watcher;
}

function watch(element: Element, show: () => void): () => void {
  if (typeof IntersectionObserver === 'undefined') {
    show();
    return () => {};
  }
  const watcher = watcherFor(element.closest('[data-role=list-scroller]'));
  waiting.set(element, show);
  watcher.observe(element);
  return () => {
    waiting.delete(element);
    watcher.unobserve(element);
  };
}

export function LazyImage({ src, alt, class: className }: { src: string | null; alt: string; class?: string }) {
  const frame = useRef<HTMLSpanElement>(null);
  const [near, setNear] = useState(false);
  const [failed, setFailed] = useState(false);

  useEffect(() => setFailed(false), [src]);
  useEffect(() => {
    if (near || !src || !frame.current) return;
    return watch(frame.current, () => setNear(true));
  }, [near, src]);

  return (
    <span ref={frame} class="block h-full w-full">
      {near && src && !failed && (
        <img src={src} alt={alt} draggable={false} class={className} onError={() => setFailed(true)} />
      )}
    </span>
  );
}
