import type { AppStore, Notice } from '../state/appStore';

const TEXT_OF: Record<Notice['code'], 'noticeHistoryDamaged' | 'noticeSettingsDamaged' | 'noticeUnsaved'> = {
  history_damaged: 'noticeHistoryDamaged',
  settings_damaged: 'noticeSettingsDamaged',
  unsaved: 'noticeUnsaved',
};

/** What the user must know of the program's files, above the list until it is over (a failing
 *  save) or dismissed (a damaged file kept aside). */
export function NoticeBar({ store }: { store: AppStore }) {
  const notices = store.notices.value;
  if (notices.length === 0) return null;
  return (
    <div data-role="notices" role="alert" class="flex shrink-0 flex-col gap-1.5 px-4 pt-3">
      {notices.map((notice) => (
        <div
          key={`${notice.code}:${notice.file}`}
          data-notice={notice.code}
          class="flex items-start gap-2 rounded-lg border border-amber-300 bg-amber-50 px-3 py-2 text-xs text-amber-900"
        >
          <span class="min-w-0 flex-1 break-words">
            {store.text(TEXT_OF[notice.code], { file: notice.file, msg: notice.detail ?? '' })}
          </span>
          {notice.code !== 'unsaved' && (
            <button
              type="button"
              data-role="dismiss-notice"
              aria-label={store.text('dismiss')}
              title={store.text('dismiss')}
              onClick={() => store.dismissNotice(notice)}
              class="shrink-0 rounded px-1 text-amber-900 hover:bg-amber-100"
            >
              ✕
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
