// The program's own messages (its errors, what it says about a paste or a hotkey) in the six
// languages. The back end sends each one as it writes it, with its code and values beside it;
// the page says it in the active language from the same table the program itself uses.
import catalogue from '../../../data/messages.json';

/** A message as the back end sends it; a value may be a message of its own (a reason). */
export interface ProgramMessage {
  text: string;
  code?: string;
  params?: Record<string, string | ProgramMessage>;
}

type Catalogue = Record<string, Record<string, string>>;

const TEXTS: Catalogue = catalogue;
const PLACEHOLDER = /\{([A-Za-z]+)\}/g;

export function isProgramMessage(value: unknown): value is ProgramMessage {
  return typeof value === 'object' && value !== null && typeof (value as ProgramMessage).text === 'string';
}

/** The message in `language` (English where the table has no such language); a message the
 *  table does not know is shown as the back end wrote it. */
export function sayMessage(message: ProgramMessage, language: string): string {
  const code = message.code;
  if (code === undefined || !Object.hasOwn(TEXTS, code)) return message.text;
  const texts = TEXTS[code];
  const template = Object.hasOwn(texts, language) ? texts[language] : texts.en;
  const params = message.params ?? {};
  return template.replace(PLACEHOLDER, (whole, name: string) => {
    if (!Object.hasOwn(params, name)) return whole;
    const value = params[name];
    return isProgramMessage(value) ? sayMessage(value, language) : String(value);
  });
}
