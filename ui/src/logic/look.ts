// How the page looks: its colour scheme, its contrast and its size, from the user's choices and
// what the desktop asks for.

export type ColorScheme = 'system' | 'light' | 'dark';
export const COLOR_SCHEMES: readonly ColorScheme[] = ['system', 'light', 'dark'];

export interface LookChoice {
  colorScheme: ColorScheme;
  highContrast: boolean;
}

/** What the desktop asks for through the web view's media queries. */
export interface DesktopLook {
  prefersDark: boolean;
  prefersMoreContrast: boolean;
}

/** The attributes on the root element that choose the look (see looks.css). */
export interface LookAttributes {
  scheme: 'light' | 'dark';
  contrast: 'normal' | 'more';
}

export function lookAttributes(choice: LookChoice, desktop: DesktopLook): LookAttributes {
  const dark = choice.colorScheme === 'dark' || (choice.colorScheme === 'system' && desktop.prefersDark);
  const more = choice.highContrast || desktop.prefersMoreContrast;
  return { scheme: dark ? 'dark' : 'light', contrast: more ? 'more' : 'normal' };
}

/** A stored scheme this version does not know counts as following the desktop. */
export function colorSchemeOf(stored: unknown): ColorScheme {
  return COLOR_SCHEMES.find((scheme) => scheme === stored) ?? 'system';
}

/** The sizes Ctrl+Plus and Ctrl+Minus step through, in percent. */
export const ZOOM_STEPS: readonly number[] = [50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300];
export const NORMAL_ZOOM = 100;

/** The next size up (`direction` 1) or down (-1) from `percent`, which need not be a step;
 *  the same size at either end. */
export function steppedZoom(percent: number, direction: 1 | -1): number {
  if (direction > 0) return ZOOM_STEPS.find((step) => step > percent) ?? percent;
  return [...ZOOM_STEPS].reverse().find((step) => step < percent) ?? percent;
}
