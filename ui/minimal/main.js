// A plain list of the history until the full page is built: newest first, click copies.
const api = window.nimbrel;
const list = document.getElementById('list');
const search = document.getElementById('search');

async function refresh() {
  const items = await api.invoke('list_items', { filter: 'all', query: search.value });
  list.replaceChildren(...items.map((item) => {
    const row = document.createElement('li');
    row.dataset.id = item.id;
    row.dataset.kind = item.kind;
    if (item.kind === 'image') {
      const image = document.createElement('img');
      image.src = api.imageUrl(item.thumbUrl);
      row.append(image);
    } else {
      row.append(item.preview ?? '');
    }
    const about = document.createElement('small');
    about.textContent = item.kind + (item.isFavorite ? ' ★' : '');
    row.append(about);
    row.addEventListener('click', () => api.invoke('copy_item', { id: item.id }));
    return row;
  }));
}

api.listen('nimbrel:changed', refresh);
api.listen('nimbrel:shown', refresh);
search.addEventListener('input', refresh);
document.getElementById('hide').addEventListener('click', () => api.hideWindow());
document.getElementById('bar').addEventListener('mousedown', (event) => {
  if (event.button === 0 && event.target.tagName !== 'BUTTON') api.startDrag();
});
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') api.hideWindow();
});
refresh();
