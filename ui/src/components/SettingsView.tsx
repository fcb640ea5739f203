import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import { modifiersText } from '../logic/hotkeys';
import { COLOR_SCHEMES, colorSchemeOf, type ColorScheme } from '../logic/look';
import { LANGUAGES } from '../logic/texts';
import { checkForUpdate, installUpdate, type UpdateState } from '../logic/update';
import type { AppStore, HotkeyProblems } from '../state/appStore';
import type { Settings } from '../types';
import { HotkeyEditor, type EditorValues } from './HotkeyEditor';
import { KeyCaps } from './KeyCaps';
import { Template } from './Template';

/** The settings' selects: the toolkit's box drawn as the page's own. */
const FIELD_CLASS =
  'h-9 rounded-lg border border-slate-200 bg-white pr-8 pl-2.5 text-xs text-slate-700 outline-none focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-sky-600 transition-colors focus:border-slate-300';

function Section({ title, children, name }: { title: string; children: ComponentChildren; name: string }) {
  return (
    <section data-section={name}>
      <h2 class="mb-2 text-xs font-semibold tracking-[0.025em] text-slate-500 uppercase">{title}</h2>
      <div class="glass-card rounded-xl p-3.5">{children}</div>
    </section>
  );
}

/** Why the hotkey in the box above does nothing now, when another program holds it. */
function HotkeyProblem({ store, problem, name }: { store: AppStore; problem: HotkeyProblems['main']; name: string }) {
  if (problem === null) return null;
  return (
    <p data-role={`hotkey-problem-${name}`} role="status" class="mt-2 text-xs text-red-700">
      {store.text('hotkeyOffWhy', { msg: store.say(problem) })}
    </p>
  );
}

/** A check box with its name and, below it, what it does. */
function Checkbox(props: {
  role: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
  title: string;
  hint: string;
  class?: string;
}) {
  return (
    <label class={`flex items-start gap-2.5 text-xs text-slate-700 ${props.class ?? ''}`}>
      <input
        type="checkbox"
        data-role={props.role}
        checked={props.checked}
        disabled={props.disabled}
        onChange={(event) => props.onChange(event.currentTarget.checked)}
        class="mt-0.5 h-4 w-4 accent-sky-600"
      />
      <span>
        {props.title}
        <span class="mt-1 block text-slate-500">{props.hint}</span>
      </span>
    </label>
  );
}

const EMPTY: EditorValues = { modifiers: '', key: '' };

const SCHEME_TEXTS: Record<ColorScheme, string> = { system: 'schemeSystem', light: 'schemeLight', dark: 'schemeDark' };

/** Colours, contrast and the page's size (which only the keys change). */
function LookSection({ store }: { store: AppStore }) {
  const language = store.language.value;
  const choice = { colorScheme: store.colorScheme.value, highContrast: store.highContrast.value };
  const caps = (key: string) => <KeyCaps display={`ctrl + ${key}`} language={language} />;
  return (
    <Section name="look" title={store.text('look')}>
      <label class="flex flex-wrap items-center justify-between gap-2 text-xs text-slate-700">
        <span>{store.text('colorScheme')}</span>
        <select
          data-role="color-scheme"
          value={choice.colorScheme}
          onChange={(event) =>
            void store.changeLook({ ...choice, colorScheme: colorSchemeOf(event.currentTarget.value) })
          }
          class={`select-box w-56 ${FIELD_CLASS}`}
        >
          {COLOR_SCHEMES.map((scheme) => (
            <option key={scheme} value={scheme}>
              {store.text(SCHEME_TEXTS[scheme])}
            </option>
          ))}
        </select>
      </label>
      <Checkbox
        role="high-contrast"
        class="mt-3"
        checked={choice.highContrast}
        onChange={(highContrast) => void store.changeLook({ ...choice, highContrast })}
        title={store.text('highContrast')}
        hint={store.text('highContrastHint')}
      />
      <p data-role="zoom" class="mt-3 text-xs text-slate-700">
        {store.text('zoomLevel', { n: store.zoom.value })}
      </p>
      <p class="mt-1 text-xs/relaxed text-slate-500">
        <Template
          language={language}
          textKey="zoomHint"
          parts={{ bigger: caps('+'), smaller: caps('-'), normal: caps('0') }}
        />
      </p>
    </Section>
  );
}

export function SettingsView({ store }: { store: AppStore }) {
  const [mainValues, setMainValues] = useState<EditorValues>(EMPTY);
  const [pinValues, setPinValues] = useState<EditorValues>(EMPTY);
  const [updateUrl, setUpdateUrl] = useState('');
  const [version, setVersion] = useState('');
  const [update, setUpdate] = useState<UpdateState>({ status: 'idle' });
  /** Whether the program starts at login; null until known (or when it cannot be read). */
  const [atLogin, setAtLogin] = useState<boolean | null>(null);
  const alive = useRef(true);
  const isAlive = () => alive.current;
  const language = store.language.value;

  useEffect(() => {
    alive.current = true;
    store.bridge.invoke<Settings>('get_settings').then(
      (settings) => {
        if (!alive.current) return;
        setMainValues({ modifiers: modifiersText(settings.shortcutModifiers), key: settings.shortcutKey });
        setPinValues({ modifiers: modifiersText(settings.pinModifiers), key: settings.pinKey });
        setUpdateUrl(settings.updateUrl);
        setVersion(store.bridge.version);
      },
      (failure) => console.error('加载设置失败', failure),
    );
    store.bridge.invoke<boolean>('get_autostart').then(
      (on) => alive.current && setAtLogin(on),
      (failure) => store.showToast(store.say(failure), false),
    );
    return () => {
      alive.current = false;
    };
  }, [store]);

  const check = async () => {
    setUpdate({ status: 'checking' });
    const result = await checkForUpdate(store.bridge, updateUrl, version, store.language.value);
    if (alive.current) setUpdate(result);
  };

  const install = async () => {
    if (update.status !== 'available' && update.status !== 'updating') return;
    if (!update.url) return;
    const offer = update;
    setUpdate({ ...offer, status: 'updating' });
    const result = await installUpdate(store.bridge, offer, store.language.value);
    if (result && alive.current) setUpdate(result);
  };

  const offer = update.status === 'available' || update.status === 'updating' ? update : null;

  return (
    <div data-role="settings-view" class="min-h-0 flex-1 overflow-y-auto p-4">
      <div class="flex flex-col gap-6">
        <Section name="shortcut" title={store.text('shortcutTitle')}>
          <HotkeyEditor
            name="main"
            title={store.text('shortcutTitle')}
            store={store}
            command="set_shortcut"
            values={mainValues}
            alive={isAlive}
            onSaved={(display) => {
              store.hotkeyDisplay.value = display;
              void store.loadHotkeyProblems();
            }}
          />
          <HotkeyProblem store={store} problem={store.hotkeyProblems.value.main} name="main" />
        </Section>
        <Section name="pin-shortcut" title={store.text('pinShortcutTitle')}>
          <HotkeyEditor
            name="pin"
            title={store.text('pinShortcutTitle')}
            store={store}
            command="set_pin_shortcut"
            values={pinValues}
            alive={isAlive}
            extraHint={store.text('pinHint')}
            onSaved={(display) => {
              store.pinHotkeyDisplay.value = display;
              void store.loadHotkeyProblems();
            }}
          />
          <HotkeyProblem store={store} problem={store.hotkeyProblems.value.pin} name="pin" />
        </Section>
        <Section name="language" title={store.text('language')}>
          <select
            data-role="language"
            aria-label={store.text('language')}
            value={language}
            onChange={(event) => void store.changeLanguage(event.currentTarget.value)}
            class={`select-box w-56 ${FIELD_CLASS}`}
          >
            {LANGUAGES.map(({ code, label }) => (
              <option key={code} value={code}>
                {label}
              </option>
            ))}
          </select>
        </Section>
        <LookSection store={store} />
        <Section name="version" title={store.text('currentVersion')}>
          <div class="flex items-center justify-between text-xs">
            <span class="text-slate-500">{store.text('currentVersion')}</span>
            <span
              data-role="version"
              class="rounded border border-sky-200 bg-sky-100 px-1.5 py-0.5 font-mono text-[0.625rem] font-bold text-sky-700"
            >
              v{version === '' ? '…' : version}
            </span>
          </div>
          <button
            type="button"
            data-role="check"
            aria-disabled={update.status === 'checking'}
            onClick={() => update.status !== 'checking' && void check()}
            class="mt-3 rounded-lg bg-sky-600 px-3 py-1.5 text-xs font-medium text-white transition-colors hover:bg-sky-700 aria-disabled:opacity-50"
          >
            {store.text(update.status === 'checking' ? 'checking' : 'checkUpdate')}
          </button>
          {offer && (
            <div data-role="update-box" class="mt-2.5 rounded-lg border border-sky-100 bg-sky-50/70 p-3">
              <div class="flex flex-wrap items-center gap-2 text-xs">
                <span
                  data-role="update-version"
                  class="rounded bg-sky-600 px-1.5 py-0.5 font-mono text-[0.625rem] font-bold text-white"
                >
                  v{offer.version}
                </span>
                {offer.date !== undefined && (
                  <span data-role="update-date" class="text-[0.6875rem] text-slate-400">
                    {store.text('published', { d: offer.date })}
                  </span>
                )}
                {offer.force && (
                  <span
                    data-role="update-force"
                    class="rounded bg-rose-100 px-1.5 py-0.5 text-[0.625rem] font-semibold text-rose-600"
                  >
                    {store.text('forceUpdate')}
                  </span>
                )}
              </div>
              {offer.changelog.length > 0 && (
                <div class="mt-2">
                  <div class="text-[0.6875rem] font-semibold text-slate-500">{store.text('changelog')}</div>
                  <ul data-role="changelog" class="selectable mt-1 flex flex-col gap-0.5 text-[0.6875rem]/relaxed wrap-anywhere text-slate-600">
                    {offer.changelog.map((line, index) => (
                      <li key={index}>• {line}</li>
                    ))}
                  </ul>
                </div>
              )}
              {offer.text !== undefined && (
                <p data-role="update-message" class="selectable mt-1.5 text-[0.6875rem] text-rose-500">
                  {offer.text}
                </p>
              )}
              <button
                type="button"
                data-role="install"
                aria-disabled={offer.status === 'updating'}
                onClick={() => offer.status !== 'updating' && void install()}
                class="mt-2.5 rounded-lg bg-sky-600 px-4 py-1.5 text-xs font-medium text-white transition-colors hover:bg-sky-700 aria-disabled:opacity-60"
              >
                {store.text(offer.status === 'updating' ? 'updating' : 'updateNow')}
              </button>
              <p class="selectable mt-1.5 text-[0.625rem] text-slate-400">{store.text('updateHint')}</p>
            </div>
          )}
          {update.status === 'error' && (
            <p data-role="update-result" class="selectable mt-1.5 text-[0.6875rem] text-rose-500">
              {update.text}
            </p>
          )}
          {update.status === 'latest' && (
            <p data-role="update-result" class="selectable mt-1.5 text-[0.6875rem] text-emerald-600">
              {update.text}
            </p>
          )}
        </Section>
        <Section name="login" title={store.text('startAtLogin')}>
          <Checkbox
            role="start-at-login"
            checked={atLogin === true}
            disabled={atLogin === null}
            onChange={(wanted) => {
              store.bridge.invoke('set_autostart', { enabled: wanted }).then(
                () => alive.current && setAtLogin(wanted),
                (failure) => {
                  store.showToast(store.say(failure), false);
                  if (alive.current) setAtLogin(!wanted);
                },
              );
            }}
            title={store.text('startAtLogin')}
            hint={store.text('startAtLoginHint')}
          />
        </Section>
      </div>
    </div>
  );
}
