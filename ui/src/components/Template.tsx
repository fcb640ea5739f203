import type { ComponentChildren } from 'preact';

import { splitTemplate } from '../logic/texts';

/** A text of the table with some placeholders drawn as elements of their own. */
export function Template({
  language,
  textKey,
  parts,
}: {
  language: string;
  textKey: string;
  parts: Record<string, ComponentChildren>;
}) {
  const { literal, names } = splitTemplate(language, textKey);
  const out: ComponentChildren[] = [literal[0]];
  names.forEach((name, index) => {
    out.push(Object.hasOwn(parts, name) ? parts[name] : `{${name}}`, literal[index + 1]);
  });
  return <>{out}</>;
}
