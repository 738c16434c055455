// The usage page of the console: the products with their seats and peaks, a
// chart per product of the daily peaks against the seats and of the hours
// per name, the names with their last use, and the licences to reclaim for a
// number of days. It draws the JSON of `tarvelle report --json` that the
// console serves at /api/usage, and fetches it again whenever the state says
// a new one was made (a Refresh collected again). The console's Usage...
// button shows it. Charts are SVG drawn here: a few bars and a line need no
// library.
'use strict';

window.TarvelleUsage = (function () {
  const SVG = 'http://www.w3.org/2000/svg';
  const DAY = 86400;
  let auth = {};
  let report = null;
  let version = -1;
  let opened = null;       // the console's count of requests, when first seen
  let product = null;      // the description shown in detail
  const sorts = {};        // per table: { key, descending }

  const root = document.getElementById('usage');

  function el(tag, attrs, parent, text) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  function svg(tag, attrs, parent, text) {
    const e = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, String(v));
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  const pad = (n) => String(n).padStart(2, '0');
  function when(t) {
    const d = new Date(t * 1000);
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
  }
  function lastUse(n) {
    if (n.never) return 'never';
    return (n.last_use_before ? 'before ' : '') + when(n.last_use);
  }
  const hours = (h) => h.toFixed(1);

  // The licences to reclaim, as `tarvelle reclaim` finds them: per product
  // the names never used or last used more than days ago (each product's
  // own not-used period when days is null), oldest first.
  function reclaimRows(days) {
    const rows = [];
    for (const p of report.products) {
      const period = days === null ? p.unused_days : days;
      const names = p.names.concat(p.other_names).filter((n) => n.kind !== 'group' &&
        (n.never || report.now - n.last_use > period * DAY));
      names.sort((a, b) => (a.never !== b.never ? (a.never ? -1 : 1)
        : a.last_use !== b.last_use ? a.last_use - b.last_use : (a.key < b.key ? -1 : a.key > b.key ? 1 : 0)));
      for (const n of names) rows.push({ product: p.description, days: period, ...n });
    }
    return rows;
  }

  // A table whose column headers sort it (a button each: Tab reaches them,
  // Enter and Space press them). columns: [{ key, label, value(row), text(row), numeric }].
  function table(id, caption, columns, rows, parent) {
    const wrap = el('div', { class: 'usage-table' }, parent);
    const t = el('table', { id }, wrap);
    el('caption', {}, t, caption);
    const sort = sorts[id];
    if (sort) {
      const col = columns.find((c) => c.key === sort.key);
      rows = rows.slice().sort((a, b) => {
        const x = col.value(a), y = col.value(b);
        const r = x < y ? -1 : x > y ? 1 : 0;
        return sort.descending ? -r : r;
      });
    }
    const head = el('tr', {}, el('thead', {}, t));
    for (const c of columns) {
      const th = el('th', { scope: 'col' }, head);
      if (c.numeric) th.classList.add('num');
      th.setAttribute('aria-sort', sort && sort.key === c.key ? (sort.descending ? 'descending' : 'ascending') : 'none');
      const b = el('button', { type: 'button', 'data-sort': c.key }, th, c.label);
      b.addEventListener('click', () => {
        const now = sorts[id];
        sorts[id] = { key: c.key, descending: now && now.key === c.key ? !now.descending : !!c.numeric };
        draw();
        root.querySelector(`#${id} button[data-sort="${c.key}"]`).focus();
      });
    }
    const body = el('tbody', {}, t);
    for (const r of rows) {
      const tr = el('tr', { 'data-key': r.key || r.description || '' }, body);
      if (r.product) tr.dataset.product = r.product;
      for (const c of columns) {
        const td = el('td', { 'data-column': c.key }, tr);
        if (c.numeric) td.classList.add('num');
        const shown = c.text ? c.text(r) : String(c.value(r));
        if (c.cell) c.cell(td, r, shown); else td.textContent = shown;
      }
    }
    if (!rows.length) el('td', { colspan: columns.length }, el('tr', {}, body), 'None.');
    return t;
  }

  // Daily peaks as bars, the seats as a dashed line; hours per name as bars.
  function charts(p, parent) {
    const figure = el('figure', { class: 'usage-chart' }, parent);
    el('figcaption', {}, figure, `${p.description}: most names at once per day, last ${report.days} days` +
      (p.seats ? `, against ${p.seats.owned} seat${p.seats.owned === 1 ? '' : 's'} (dashed)` : ''));
    const w = 600, h = 160, left = 30, bottom = 20;
    const top = Math.max(1, p.peak, p.seats ? p.seats.owned : 0);
    const chart = svg('svg', { viewBox: `0 0 ${w} ${h}`, role: 'img', id: 'usage-peaks',
      'aria-label': `daily peaks of ${p.description}` }, figure);
    const bw = (w - left) / p.daily_peak.length;
    const y = (v) => h - bottom - (v * (h - bottom - 10)) / top;
    svg('line', { x1: left, y1: y(0), x2: w, y2: y(0), class: 'axis' }, chart);
    svg('text', { x: 2, y: y(top) + 4, class: 'label' }, chart, String(top));
    svg('text', { x: 2, y: y(0), class: 'label' }, chart, '0');
    p.daily_peak.forEach((v, i) => {
      const bar = svg('rect', { x: left + i * bw + 1, y: y(v), width: Math.max(1, bw - 2), height: y(0) - y(v), class: 'peak' }, chart);
      svg('title', {}, bar, `${when(report.start + i * DAY).slice(0, 10)}: ${v}`);
    });
    if (p.seats) {
      svg('line', { x1: left, x2: w, y1: y(p.seats.owned), y2: y(p.seats.owned), class: 'seats', 'data-seats': p.seats.owned }, chart);
    }
    svg('text', { x: left, y: h - 4, class: 'label' }, chart, `${report.days} days ago`);
    svg('text', { x: w - 40, y: h - 4, class: 'label' }, chart, 'today');

    const names = p.names.filter((n) => n.kind !== 'group' && n.hours > 0);
    if (!names.length) return;
    const most = Math.max(...names.map((n) => n.hours));
    const row = 18;
    const bars = svg('svg', { viewBox: `0 0 ${w} ${row * names.length + 4}`, role: 'img', id: 'usage-hours',
      'aria-label': `hours per name of ${p.description}` }, figure);
    names.forEach((n, i) => {
      svg('text', { x: 0, y: i * row + 13, class: 'label' }, bars, n.name);
      svg('rect', { x: 160, y: i * row + 3, height: row - 6, width: Math.max(1, ((w - 220) * n.hours) / most), class: 'hours' }, bars);
      svg('text', { x: 165 + ((w - 220) * n.hours) / most, y: i * row + 13, class: 'label' }, bars, hours(n.hours) + ' h');
    });
  }

  function draw() {
    if (!report || root.hidden) return;
    const focusId = document.activeElement && root.contains(document.activeElement) ? document.activeElement.id : null;
    const body = root.querySelector('.usage-body');
    body.replaceChildren();
    el('p', { id: 'usage-as-of' }, body, `${report.products.length} products, ${report.users} users, ${report.computers} computers; the last ${report.days} days, as of ${when(report.now)}.`);
    if (report.seats_problem) el('p', { class: 'problem', role: 'alert' }, body, report.seats_problem);

    table('usage-products', 'Products', [
      { key: 'description', label: 'Product', value: (p) => p.description,
        cell: (td, p) => {
          const b = el('button', { type: 'button', class: 'link', 'data-product': p.description }, td, p.description);
          b.addEventListener('click', () => { product = p.description; draw(); root.querySelector('#usage-detail').focus(); });
        } },
      { key: 'seats', label: 'Seats', numeric: true, value: (p) => (p.seats ? p.seats.owned : -1), text: (p) => (p.seats ? String(p.seats.owned) : '–') },
      { key: 'peak', label: 'Peak', numeric: true, value: (p) => p.peak },
      { key: 'hours', label: 'Hours', numeric: true, value: (p) => p.hours, text: (p) => hours(p.hours) },
      { key: 'running', label: 'Running now', numeric: true, value: (p) => p.running.length },
      { key: 'above', label: 'Hours above seats', numeric: true, value: (p) => (p.seats ? p.seats.hours_above : -1), text: (p) => (p.seats ? String(p.seats.hours_above) : '–') },
      { key: 'days_above', label: 'Days above seats', numeric: true, value: (p) => (p.seats ? p.seats.days_above : -1), text: (p) => (p.seats ? String(p.seats.days_above) : '–') },
      { key: 'idle', label: 'Seats never needed', numeric: true, value: (p) => (p.seats ? p.seats.never_needed : -1), text: (p) => (p.seats ? String(p.seats.never_needed) : '–') },
    ], report.products, body);

    const p = report.products.find((q) => q.description === product) || report.products[0];
    const detail = el('section', { id: 'usage-detail', tabindex: '-1', 'aria-labelledby': 'usage-detail-title' }, body);
    if (p) {
      product = p.description;
      el('h2', { id: 'usage-detail-title' }, detail, p.description);
      charts(p, detail);
      table('usage-names', `Names of ${p.description}: hours over ${report.days} days and last use`, [
        { key: 'name', label: 'Name', value: (n) => n.name },
        { key: 'kind', label: 'Kind', value: (n) => n.kind },
        { key: 'hours', label: 'Hours', numeric: true, value: (n) => n.hours, text: (n) => hours(n.hours) },
        { key: 'last_use', label: 'Last use', value: (n) => (n.never || n.kind === 'group' ? -1 : n.last_use),
          text: (n) => (n.kind === 'group' ? '' : lastUse(n)) },
      ], p.names.concat(p.other_names), detail);
    }

    const reclaim = el('section', { 'aria-labelledby': 'usage-reclaim-title' }, body);
    el('h2', { id: 'usage-reclaim-title' }, reclaim, 'Licences to reclaim');
    const control = el('p', {}, reclaim);
    el('label', { for: 'usage-days' }, control, 'Not used for more than ');
    const days = el('input', { id: 'usage-days', type: 'number', min: '0', max: '100000', inputmode: 'numeric',
      placeholder: 'own', 'aria-describedby': 'usage-days-hint' }, control);
    days.value = root.dataset.days || '';
    el('span', {}, control, ' days ');
    el('span', { id: 'usage-days-hint', class: 'hint' }, control, '(empty: each product\'s not-used period)');
    days.addEventListener('change', () => { root.dataset.days = days.value; draw(); root.querySelector('#usage-days').focus(); });
    const n = root.dataset.days === undefined || root.dataset.days === '' ? null : Math.max(0, Number(root.dataset.days));
    table('usage-reclaim', 'Names whose last use is older than the period', [
      { key: 'product', label: 'Product', value: (r) => r.product },
      { key: 'name', label: 'Name', value: (r) => r.name },
      { key: 'kind', label: 'Kind', value: (r) => r.kind },
      { key: 'days', label: 'Period (days)', numeric: true, value: (r) => r.days },
      { key: 'last_use', label: 'Last use', value: (r) => (r.never ? -1 : r.last_use), text: lastUse },
      { key: 'hours', label: 'Hours', numeric: true, value: (r) => r.hours, text: (r) => hours(r.hours) },
    ], reclaimRows(n), reclaim);
    root.dataset.version = String(version);
    if (focusId) { const f = document.getElementById(focusId); if (f) f.focus(); }
  }

  async function load(v) {
    const r = await fetch('/api/usage', { credentials: 'omit', headers: auth });
    if (!r.ok) return;
    report = await r.json();
    version = v;
    draw();
  }

  function show() {
    root.hidden = false;
    draw();
    root.scrollIntoView({ block: 'start' });
    root.querySelector('#usage-title').focus();
  }

  root.querySelector('#usage-close').addEventListener('click', () => { root.hidden = true; });
  root.addEventListener('keydown', (ev) => { if (ev.key === 'Escape') root.hidden = true; });

  // Called by the console's page with every state it reads.
  function onState(s, headers) {
    auth = headers;
    if (!s.usage) return;
    if (s.usage.version !== version) load(s.usage.version).then(() => {}, () => {});
    if (opened === null) opened = s.usage.opened;
    if (s.usage.opened > opened) {
      opened = s.usage.opened;
      show();
    }
  }
  return { onState };
})();
