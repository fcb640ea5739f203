// Every text the page shows, in the six languages it speaks, and the lookup that fills in the
// placeholders ({n}, {name}, {count}, {q}, {msg}, {d}).

export const LANGUAGES = [
  { code: 'en', label: 'English' },
  { code: 'zh-CN', label: '简体中文' },
  { code: 'pt', label: 'Português (Brasil)' },
  { code: 'es', label: 'Español' },
  { code: 'de', label: 'Deutsch' },
  { code: 'fr', label: 'Français' },
] as const;

export type LanguageCode = (typeof LANGUAGES)[number]['code'];

type Row = Record<LanguageCode, string>;

function row(en: string, zh: string, pt: string, es: string, de: string, fr: string): Row {
  return { en, 'zh-CN': zh, pt, es, de, fr };
}

export const TEXTS = {
  all: row('All', '全部', 'Tudo', 'Todo', 'Alle', 'Tout'),
  text: row('Text', '文本', 'Texto', 'Texto', 'Text', 'Texte'),
  image: row('Images', '图片', 'Imagens', 'Imágenes', 'Bilder', 'Images'),
  link: row('Links', '链接', 'Links', 'Enlaces', 'Links', 'Liens'),
  file: row('Files', '文件', 'Arquivos', 'Archivos', 'Dateien', 'Fichiers'),
  fav: row('Favorites', '收藏', 'Favoritos', 'Favoritos', 'Favoriten', 'Favoris'),
  searchPlaceholder: row(
    'Search clipboard…',
    '搜索剪贴板…',
    'Pesquisar…',
    'Buscar…',
    'Suchen…',
    'Rechercher…',
  ),
  itemsCount: row('{n} items', '{n} 条', '{n} itens', '{n} elementos', '{n} Einträge', '{n} éléments'),
  itemsCountOne: row('{n} item', '{n} 条', '{n} item', '{n} elemento', '{n} Eintrag', '{n} élément'),
  settings: row('Settings', '设置', 'Configurações', 'Ajustes', 'Einstellungen', 'Paramètres'),
  categories: row('Categories', '分类', 'Categorias', 'Categorías', 'Kategorien', 'Catégories'),
  showing: row(
    'Showing: {name}',
    '当前：{name}',
    'Mostrando: {name}',
    'Mostrando: {name}',
    'Angezeigt: {name}',
    'Affichage : {name}',
  ),
  hotkey: row('Hotkey', '快捷键', 'Atalho', 'Atajo', 'Tastenkürzel', 'Raccourci'),
  hotkeyOff: row('not active', '未生效', 'inativo', 'inactivo', 'nicht aktiv', 'inactif'),
  hotkeyOffWhy: row(
    'This hotkey is not active: {msg}',
    '此快捷键未生效：{msg}',
    'Este atalho está inativo: {msg}',
    'Este atajo está inactivo: {msg}',
    'Dieses Tastenkürzel ist nicht aktiv: {msg}',
    'Ce raccourci est inactif : {msg}',
  ),
  shortcutTitle: row(
    'Wake / hide shortcut',
    '唤起 / 隐藏快捷键',
    'Atalho para mostrar / ocultar',
    'Atajo para mostrar / ocultar',
    'Kürzel zum Ein- / Ausblenden',
    'Raccourci afficher / masquer',
  ),
  modifierPlaceholder: row(
    'Modifiers, e.g. ctrl+shift',
    '修饰键，如 ctrl+shift',
    'Modificadores, ex. ctrl+shift',
    'Modificadores, p. ej. ctrl+shift',
    'Modifikatoren, z. B. ctrl+shift',
    'Modificateurs, ex. ctrl+shift',
  ),
  keyPlaceholder: row('Key, e.g. v', '主键，如 v', 'Tecla, ex. v', 'Tecla, p. ej. v', 'Taste, z. B. v', 'Touche, ex. v'),
  save: row('Save', '保存', 'Salvar', 'Guardar', 'Speichern', 'Enregistrer'),
  saved: row(
    'Saved and applied',
    '已保存并生效',
    'Salvo e aplicado',
    'Guardado y aplicado',
    'Gespeichert und aktiv',
    'Enregistré et appliqué',
  ),
  needModifier: row(
    'At least one modifier is required',
    '至少需要一个修饰键',
    'É necessário pelo menos um modificador',
    'Se necesita al menos un modificador',
    'Mindestens ein Modifikator ist nötig',
    'Au moins un modificateur est requis',
  ),
  shortcutHint: row(
    'Takes effect immediately and persists after restart. Default: alt + v.',
    '修改后立即生效，重启保持。默认：alt + v。',
    'Vale na hora e continua após reiniciar. Padrão: alt + v.',
    'Se aplica al instante y se mantiene al reiniciar. Predeterminado: alt + v.',
    'Gilt sofort und bleibt nach einem Neustart erhalten. Standard: alt + v.',
    "S'applique aussitôt et reste après un redémarrage. Par défaut : alt + v.",
  ),
  pinShortcutHint: row(
    'Takes effect immediately and persists after restart. Default: alt + 1.',
    '修改后立即生效，重启保持。默认：alt + 1。',
    'Vale na hora e continua após reiniciar. Padrão: alt + 1.',
    'Se aplica al instante y se mantiene al reiniciar. Predeterminado: alt + 1.',
    'Gilt sofort und bleibt nach einem Neustart erhalten. Standard: alt + 1.',
    "S'applique aussitôt et reste après un redémarrage. Par défaut : alt + 1.",
  ),
  language: row('Language', '语言', 'Idioma', 'Idioma', 'Sprache', 'Langue'),
  currentVersion: row(
    'Current version',
    '当前版本',
    'Versão atual',
    'Versión actual',
    'Aktuelle Version',
    'Version actuelle',
  ),
  checkUpdate: row(
    'Check for updates',
    '检查更新',
    'Verificar atualizações',
    'Buscar actualizaciones',
    'Nach Updates suchen',
    'Rechercher des mises à jour',
  ),
  checking: row('Checking…', '检查中…', 'Verificando…', 'Comprobando…', 'Wird geprüft…', 'Vérification…'),
  upToDate: row(
    "You're up to date",
    '已是最新版本',
    'Você está atualizado',
    'Tienes la última versión',
    'Du bist auf dem neuesten Stand',
    'Vous êtes à jour',
  ),
  checkFailed: row(
    'Check failed: {msg}',
    '检查失败：{msg}',
    'Falha na verificação: {msg}',
    'Error al comprobar: {msg}',
    'Prüfung fehlgeschlagen: {msg}',
    'Échec de la vérification : {msg}',
  ),
  clearHistory: row(
    'Clear history',
    '清空历史',
    'Limpar histórico',
    'Borrar historial',
    'Verlauf löschen',
    "Effacer l'historique",
  ),
  clearCategory: row('Clear {name}', '清空{name}', 'Limpar {name}', 'Borrar {name}', '{name} löschen', 'Effacer {name}'),
  confirmClearTitle: row(
    'Clear clipboard history?',
    '确认清空？',
    'Limpar o histórico da área de transferência?',
    '¿Borrar el historial del portapapeles?',
    'Verlauf der Zwischenablage löschen?',
    "Effacer l'historique du presse-papiers ?",
  ),
  confirmClearBody: row(
    'Delete {count} entries in “{name}”? This cannot be undone.',
    '将删除「{name}」分类的 {count} 条记录，此操作无法撤销。',
    'Excluir {count} itens de “{name}”? Isso não pode ser desfeito.',
    'Se eliminarán {count} elementos de «{name}». No se puede deshacer.',
    '{count} Einträge in „{name}“ werden gelöscht. Das kann nicht rückgängig gemacht werden.',
    'Supprimer {count} éléments de « {name} » ? Action irréversible.',
  ),
  confirmClearBodyOne: row(
    'Delete {count} entry in “{name}”? This cannot be undone.',
    '将删除「{name}」分类的 {count} 条记录，此操作无法撤销。',
    'Excluir {count} item de “{name}”? Isso não pode ser desfeito.',
    'Se eliminará {count} elemento de «{name}». No se puede deshacer.',
    '{count} Eintrag in „{name}“ wird gelöscht. Das kann nicht rückgängig gemacht werden.',
    'Supprimer {count} élément de « {name} » ? Action irréversible.',
  ),
  cancel: row('Cancel', '取消', 'Cancelar', 'Cancelar', 'Abbrechen', 'Annuler'),
  confirmClearBtn: row('Clear', '清空', 'Limpar', 'Borrar', 'Löschen', 'Effacer'),
  copied: row('Copied', '已复制', 'Copiado', 'Copiado', 'Kopiert', 'Copié'),
  deleted: row('Deleted', '已删除', 'Excluído', 'Eliminado', 'Gelöscht', 'Supprimé'),
  pinned: row('Quick paste', '快捷粘贴', 'Colar rápido', 'Pegado rápido', 'Schnell einfügen', 'Collage rapide'),
  pinShortcutTitle: row(
    'Quick paste hotkey',
    '快捷粘贴热键',
    'Atalho de colar rápido',
    'Atajo de pegado rápido',
    'Tastenkürzel für Schnell einfügen',
    'Raccourci de collage rapide',
  ),
  pinHint: row(
    'Press this combo anywhere to paste the pinned entry into the current app.',
    '在任意应用中按下该组合键，直接把钉住的条目粘贴到当前窗口。',
    'Pressione esta combinação em qualquer lugar para colar o item fixado no app atual.',
    'Pulsa esta combinación en cualquier sitio para pegar el elemento fijado en la app actual.',
    'Drücke diese Kombination überall, um den angehefteten Eintrag in die aktuelle App einzufügen.',
    "Appuyez sur cette combinaison n'importe où pour coller l'élément épinglé dans l'app active.",
  ),
  noticeHistoryDamaged: row(
    '{file} could not be read: the history started empty. The file is kept; it is renamed .bad (or a numbered copy) beside it when the history is first saved.',
    '无法读取 {file}：历史记录已从空白开始。该文件会被保留，首次保存时在原处改名为 .bad（或带编号的副本）。',
    'Não foi possível ler {file}: o histórico começou vazio. O arquivo é mantido; ele é renomeado para .bad (ou uma cópia numerada) ao lado quando o histórico for salvo pela primeira vez.',
    'No se pudo leer {file}: el historial empezó vacío. El archivo se conserva; se renombra a .bad (o una copia numerada) a su lado cuando el historial se guarde por primera vez.',
    '{file} konnte nicht gelesen werden: der Verlauf beginnt leer. Die Datei bleibt erhalten; sie wird beim ersten Speichern daneben in .bad (oder eine nummerierte Kopie) umbenannt.',
    "{file} n'a pas pu être lu : l'historique a démarré vide. Le fichier est conservé ; il est renommé .bad (ou une copie numérotée) à côté lors du premier enregistrement.",
  ),
  noticeSettingsDamaged: row(
    '{file} could not be read: the default settings are in force. The file is kept; it is renamed .bad (or a numbered copy) beside it at the first change.',
    '无法读取 {file}：当前使用默认设置。该文件会被保留，首次更改设置时在原处改名为 .bad（或带编号的副本）。',
    'Não foi possível ler {file}: as configurações padrão estão em uso. O arquivo é mantido; ele é renomeado para .bad (ou uma cópia numerada) ao lado na primeira alteração.',
    'No se pudo leer {file}: se usan los ajustes predeterminados. El archivo se conserva; se renombra a .bad (o una copia numerada) a su lado con el primer cambio.',
    '{file} konnte nicht gelesen werden: die Standardeinstellungen gelten. Die Datei bleibt erhalten; sie wird bei der ersten Änderung daneben in .bad (oder eine nummerierte Kopie) umbenannt.',
    "{file} n'a pas pu être lu : les paramètres par défaut s'appliquent. Le fichier est conservé ; il est renommé .bad (ou une copie numérotée) à côté au premier changement.",
  ),
  noticeUnsaved: row(
    'The history cannot be saved to {file}: {msg}. New entries are kept in memory only, and saved as soon as that works again; quitting now would lose them.',
    '历史记录无法保存到 {file}：{msg}。新条目暂时只保存在内存中，一旦可以保存便会写入；现在退出将丢失它们。',
    'Não é possível salvar o histórico em {file}: {msg}. Os novos itens ficam só na memória e são salvos assim que isso voltar a funcionar; sair agora os perderia.',
    'No se puede guardar el historial en {file}: {msg}. Los elementos nuevos se mantienen solo en memoria y se guardan en cuanto vuelva a funcionar; salir ahora los perdería.',
    'Der Verlauf kann nicht in {file} gespeichert werden: {msg}. Neue Einträge bleiben nur im Speicher und werden gespeichert, sobald es wieder geht; jetzt zu beenden, würde sie verlieren.',
    "L'historique ne peut pas être enregistré dans {file} : {msg}. Les nouvelles entrées restent en mémoire seulement et sont enregistrées dès que possible ; quitter maintenant les perdrait.",
  ),
  dismiss: row('Dismiss', '关闭', 'Dispensar', 'Descartar', 'Ausblenden', 'Masquer'),
  look: row('Appearance', '外观', 'Aparência', 'Apariencia', 'Darstellung', 'Apparence'),
  colorScheme: row('Colours', '配色', 'Cores', 'Colores', 'Farben', 'Couleurs'),
  schemeSystem: row(
    'Like the system',
    '跟随系统',
    'Como o sistema',
    'Como el sistema',
    'Wie das System',
    'Comme le système',
  ),
  schemeLight: row('Light', '浅色', 'Claro', 'Claro', 'Hell', 'Clair'),
  schemeDark: row('Dark', '深色', 'Escuro', 'Oscuro', 'Dunkel', 'Sombre'),
  highContrast: row(
    'High contrast',
    '高对比度',
    'Alto contraste',
    'Alto contraste',
    'Hoher Kontrast',
    'Contraste élevé',
  ),
  highContrastHint: row(
    'Darker text and clearer edges, also when the system asks for nothing.',
    '文字更深、边框更清晰，即使系统未要求也生效。',
    'Texto mais escuro e bordas mais nítidas, mesmo quando o sistema não pede.',
    'Texto más oscuro y bordes más nítidos, aunque el sistema no lo pida.',
    'Dunklerer Text und klarere Ränder, auch wenn das System nichts verlangt.',
    'Texte plus foncé et bords plus nets, même si le système ne le demande pas.',
  ),
  zoomLevel: row('Size: {n} %', '大小：{n}%', 'Tamanho: {n} %', 'Tamaño: {n} %', 'Größe: {n} %', 'Taille : {n} %'),
  zoomHint: row(
    '{bigger} larger, {smaller} smaller, {normal} normal size.',
    '{bigger} 放大，{smaller} 缩小，{normal} 恢复原始大小。',
    '{bigger} aumenta, {smaller} diminui, {normal} volta ao tamanho normal.',
    '{bigger} agranda, {smaller} reduce, {normal} vuelve al tamaño normal.',
    '{bigger} größer, {smaller} kleiner, {normal} normale Größe.',
    '{bigger} agrandit, {smaller} réduit, {normal} taille normale.',
  ),
  startAtLogin: row(
    'Start at login',
    '登录时启动',
    'Iniciar ao entrar',
    'Iniciar al iniciar sesión',
    'Beim Anmelden starten',
    "Lancer à l'ouverture de session",
  ),
  startAtLoginHint: row(
    'Nimbrel then waits in the tray, recording from the start, without showing its window.',
    '启动后 Nimbrel 在托盘中待命，立即开始记录，不显示窗口。',
    'O Nimbrel fica então na bandeja, gravando desde o início, sem mostrar a janela.',
    'Nimbrel espera entonces en la bandeja, registrando desde el inicio, sin mostrar su ventana.',
    'Nimbrel wartet dann im Infobereich und zeichnet von Anfang an auf, ohne sein Fenster zu zeigen.',
    "Nimbrel attend alors dans la zone de notification et enregistre dès le début, sans afficher sa fenêtre.",
  ),
  changelog: row("What's new", '更新内容', 'Novidades', 'Novedades', 'Neuigkeiten', 'Nouveautés'),
  published: row('Published {d}', '发布于 {d}', 'Publicado em {d}', 'Publicado el {d}', 'Veröffentlicht am {d}', 'Publié le {d}'),
  updateNow: row('Update now', '立即更新', 'Atualizar agora', 'Actualizar ahora', 'Jetzt aktualisieren', 'Mettre à jour'),
  updating: row(
    'Downloading update…',
    '正在下载更新…',
    'Baixando atualização…',
    'Descargando actualización…',
    'Update wird geladen…',
    'Téléchargement de la mise à jour…',
  ),
  forceUpdate: row(
    'Force update',
    '强制更新',
    'Atualização obrigatória',
    'Actualización obligatoria',
    'Pflicht-Update',
    'Mise à jour obligatoire',
  ),
  updateHint: row(
    'The app restarts automatically after the download.',
    '下载完成后应用会自动重启并完成替换。',
    'O app reinicia automaticamente após o download.',
    'La app se reinicia sola tras la descarga.',
    'Die App startet nach dem Download automatisch neu.',
    "L'app redémarre automatiquement après le téléchargement.",
  ),
  pinTo: row(
    'Pin to quick paste',
    '设为快捷粘贴',
    'Fixar no colar rápido',
    'Fijar para pegado rápido',
    'Für Schnell einfügen anheften',
    'Épingler au collage rapide',
  ),
  unpin: row(
    'Unpin quick paste',
    '取消快捷粘贴',
    'Desafixar do colar rápido',
    'Quitar del pegado rápido',
    'Von Schnell einfügen lösen',
    'Retirer du collage rapide',
  ),
  delete: row('Delete', '删除', 'Excluir', 'Eliminar', 'Löschen', 'Supprimer'),
  emptyText: row(
    'Copy anything and it shows up here',
    '复制任意内容，它会出现在这里',
    'Copie qualquer coisa e ela aparece aqui',
    'Copia lo que sea y aparecerá aquí',
    'Kopiere etwas, und es erscheint hier',
    "Copiez n'importe quoi, cela apparaîtra ici",
  ),
  emptySearch: row(
    'No matches for “{q}”',
    '没有匹配 “{q}” 的记录',
    'Nada encontrado para “{q}”',
    'Sin resultados para «{q}»',
    'Keine Treffer für „{q}“',
    'Aucun résultat pour « {q} »',
  ),
  justNow: row('just now', '刚刚', 'agora mesmo', 'ahora mismo', 'gerade eben', "à l'instant"),
  minAgo: row('{n} min ago', '{n} 分钟前', 'há {n} min', 'hace {n} min', 'vor {n} Min.', 'il y a {n} min'),
  hourAgo: row('{n} h ago', '{n} 小时前', 'há {n} h', 'hace {n} h', 'vor {n} Std.', 'il y a {n} h'),
  dayAgo: row('{n} d ago', '{n} 天前', 'há {n} d', 'hace {n} d', 'vor {n} T.', 'il y a {n} j'),
  kind_text: row('Text', '文本', 'Texto', 'Texto', 'Text', 'Texte'),
  kind_html: row('Rich text', '富文本', 'Texto formatado', 'Texto enriquecido', 'Formatierter Text', 'Texte enrichi'),
  kind_link: row('Link', '链接', 'Link', 'Enlace', 'Link', 'Lien'),
  kind_image: row('Image', '图片', 'Imagem', 'Imagen', 'Bild', 'Image'),
  kind_file: row('Files', '文件', 'Arquivos', 'Archivos', 'Dateien', 'Fichiers'),
  fileNames: row('{a}, {b}', '{a}、{b}', '{a}, {b}', '{a}, {b}', '{a}, {b}', '{a}, {b}'),
  moreFiles: row(
    '{names} and more ({n} files)',
    '{names} 等 {n} 个文件',
    '{names} e mais ({n} arquivos)',
    '{names} y más ({n} archivos)',
    '{names} und weitere ({n} Dateien)',
    '{names} et autres ({n} fichiers)',
  ),
  htmlHint: row(
    'Rich formatting preserved when supported',
    '含富文本格式，粘贴时尽量保留样式',
    'Formatação mantida quando possível',
    'Se conserva el formato cuando es posible',
    'Formatierung bleibt erhalten, wo möglich',
    'Mise en forme conservée si possible',
  ),
  hintHide: row('hide', '隐藏', 'ocultar', 'ocultar', 'ausblenden', 'masquer'),
  // Key names as the keyboards of each language print them.
  capCtrl: row('Ctrl', 'Ctrl', 'Ctrl', 'Ctrl', 'Strg', 'Ctrl'),
  capShift: row('Shift', 'Shift', 'Shift', 'Mayús', 'Umschalt', 'Maj'),
  capDelete: row('Delete', 'Delete', 'Delete', 'Supr', 'Entf', 'Suppr'),
  favAdd: row('Add to favorites', '加入收藏', 'Adicionar aos favoritos', 'Añadir a favoritos', 'Zu Favoriten hinzufügen', 'Ajouter aux favoris'),
  favRemove: row('Remove from favorites', '取消收藏', 'Remover dos favoritos', 'Quitar de favoritos', 'Aus Favoriten entfernen', 'Retirer des favoris'),
  hideWindow: row('Hide window', '隐藏窗口', 'Ocultar janela', 'Ocultar ventana', 'Fenster ausblenden', 'Masquer la fenêtre'),
  historyList: row(
    'Clipboard history',
    '剪贴板历史',
    'Histórico da área de transferência',
    'Historial del portapapeles',
    'Zwischenablage-Verlauf',
    'Historique du presse-papiers',
  ),
  pictureSized: row('Image {w} × {h}', '图片 {w} × {h}', 'Imagem {w} × {h}', 'Imagen {w} × {h}', 'Bild {w} × {h}', 'Image {w} × {h}'),
  star: row('Favorite', '收藏', 'Favorito', 'Favorito', 'Favorit', 'Favori'),
  // A control's name with what it acts on ("Delete: first words"), as a screen reader says it.
  pairLabel: row('{action}: {entry}', '{action}：{entry}', '{action}: {entry}', '{action}: {entry}', '{action}: {entry}', '{action} : {entry}'),
} satisfies Record<string, Row>;

export type TextKey = keyof typeof TEXTS;

export type Values = Record<string, string | number>;

/** The raw text of `key` in `language`: the key itself when there is no such row, English
 *  when the row has no text for that language. */
export function template(language: string, key: string): string {
  if (!Object.hasOwn(TEXTS, key)) return key;
  const texts: Row = TEXTS[key as TextKey];
  return Object.hasOwn(texts, language) ? texts[language as LanguageCode] : texts.en;
}

const PLACEHOLDER = /\{([A-Za-z]+)\}/g;

/** The text to show. Placeholders without a value stay as they are; inserted values are not
 *  looked at again, so a value holding "{n}" shows as typed. */
export function lookupText(language: string, key: string, values?: Values): string {
  const text = template(language, key);
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : whole,
  );
}

/** A text that states a number: the key's "One" row (1 item) where the language's plural
 *  rules say the number is singular and the table has such a row, else the key itself. */
export function countText(language: string, key: TextKey, n: number, values: Values = {}): string {
  const singularKey = `${key}One`;
  let rule = 'other';
  try {
    rule = new Intl.PluralRules(language).select(n);
  } catch {
    rule = new Intl.PluralRules('en').select(n); // a stored code the platform does not know
  }
  const chosen = rule === 'one' && Object.hasOwn(TEXTS, singularKey) ? singularKey : key;
  return lookupText(language, chosen, { ...values, n, count: n });
}

/** A list of file paths in a line, in three parts: the words before the names, the first three
 *  file names, and the words after them (how many there are in all, when more than three). A
 *  card lets only the names give way when the line is too long, so the count stays whole. */
export function fileListParts(language: string, text: string | null): { before: string; names: string; after: string } {
  const names = (text ?? '')
    .split(/\r?\n/)
    .filter((line) => line.trim() !== '')
    .map((path) => path.replace(/[\\/]+$/, '').split(/[\\/]/).pop() || path);
  const joined = names
    .slice(0, 3)
    .reduce((list, name) => (list === '' ? name : lookupText(language, 'fileNames', { a: list, b: name })), '');
  if (names.length <= 3) return { before: '', names: joined, after: '' };
  const marker = '\u0000';
  const [before, after] = lookupText(language, 'moreFiles', { names: marker, n: names.length }).split(marker);
  return { before, names: joined, after: after ?? '' };
}

/** The same list as one text. */
export function fileListSummary(language: string, text: string | null): string {
  const { before, names, after } = fileListParts(language, text);
  return before + names + after;
}

export function splitTemplate(language: string, key: string): { literal: string[]; names: string[] } {
  const text = template(language, key);
  const literal: string[] = [];
  const names: string[] = [];
  let last = 0;
  for (const match of text.matchAll(PLACEHOLDER)) {
    literal.push(text.slice(last, match.index));
    names.push(match[1]);
    last = match.index + match[0].length;
  }
  literal.push(text.slice(last));
  return { literal, names };
}
