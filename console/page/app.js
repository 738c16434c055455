// The administration page: draws every open window of the dialog model from
// the server's state and sends the user's input back. Geometry comes from the
// model in pixels (dialog units already mapped with the 8-point dialog font).
'use strict';

(function () {
  const desktop = document.getElementById('desktop');
  const statusLine = document.getElementById('status');
  let state = null;
  let version = '0';
  let shownHelp = 0;
  let busy = Promise.resolve();
  // The console's token comes in the address's fragment, which no request
  // carries. It is taken out of the address at once (so it is not in the
  // history, nor shown) and kept in this tab's session storage, which only
  // this origin (address and port) reads, for a reload. Every request sends
  // it as a header; there is no cookie.
  const fromAddress = /(?:^#|&)token=([0-9a-f]+)/.exec(location.hash);
  if (fromAddress) {
    sessionStorage.setItem('tarvelle-token', fromAddress[1]);
    history.replaceState(null, '', location.pathname);
  }
  const token = sessionStorage.getItem('tarvelle-token') || '';
  const auth = { 'X-Tarvelle-Token': token };

  // ---- Talking to the server ----

  // The state of the last event's reply and its number: the next reply
  // brings only what changed since it, while the server still keeps it.
  let sent = { id: 0, state: null };
  async function post(event) {
    const r = await fetch('/api/event?have=' + sent.id, {
      method: 'POST', credentials: 'omit',
      headers: { 'Content-Type': 'application/json', ...auth }, body: JSON.stringify(event),
    });
    if (!r.ok) { statusLine.textContent = 'refused: ' + (await r.text()); return; }
    const reply = await r.json();
    const s = reply.base === undefined ? reply.state : withChanges(reply.state, sent.state);
    sent = { id: reply.id, state: s };
    draw(s);
  }
  // The whole state from what changed since base: a number stands for that
  // window of base, or in a window that base has (same_as), for that
  // control of it. The objects keep the order of their members, as a whole
  // state has them.
  function withChanges(changes, base) {
    changes.windows = changes.windows.map((w) => {
      if (typeof w === 'number') return base.windows[w];
      if (w.same_as === undefined) return w;
      const was = base.windows[w.same_as];
      delete w.same_as;
      w.controls = w.controls.map((c) => (typeof c === 'number' ? was.controls[c] : c));
      return w;
    });
    return changes;
  }
  // Events go out one at a time, in order.
  function send(event) { busy = busy.then(() => post(event)).catch((e) => { statusLine.textContent = String(e); }); return busy; }

  async function poll() {
    for (;;) {
      try {
        const r = await fetch('/api/wait?after=' + version, { credentials: 'omit', headers: auth });
        if (!r.ok) { statusLine.textContent = 'server said ' + r.status; await sleep(1000); continue; }
        const s = await r.json();
        version = s.version;
        draw(s);
      } catch (e) {
        statusLine.textContent = 'disconnected';
        await sleep(1000);
      }
    }
  }
  function sleep(ms) { return new Promise((res) => setTimeout(res, ms)); }

  // ---- The dialog font ----

  // Dialog units were laid out for a font whose average character width is
  // the model's (a quarter of it is one horizontal unit). The page's face is
  // sized so that its own average width, over the 52 letters, is that width.
  const FACE = '"Liberation Sans", Arial, "DejaVu Sans Condensed", sans-serif';
  const LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
  let lettersAt100 = 0;
  function fontPx(aveWidth) {
    if (!lettersAt100) {
      const g = document.createElement('canvas').getContext('2d');
      g.font = '100px ' + FACE;
      lettersAt100 = g.measureText(LETTERS).width || 520;
    }
    return Math.round((aveWidth * LETTERS.length * 100 / lettersAt100) * 100) / 100;
  }

  // ---- Drawing ----

  function el(tag, cls, parent) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (parent) parent.appendChild(e);
    return e;
  }
  function place(e, r) {
    e.style.left = r[0] + 'px'; e.style.top = r[1] + 'px';
    e.style.width = (r[2] - r[0]) + 'px'; e.style.height = (r[3] - r[1]) + 'px';
  }
  // "&Name" as text with the letter after '&' underlined ("&&" is one '&').
  function label(parent, text) {
    const span = el('span', 'label', parent);
    for (let i = 0; i < text.length; ++i) {
      if (text[i] === '&' && i + 1 < text.length) {
        ++i;
        if (text[i] === '&') { span.appendChild(document.createTextNode('&')); continue; }
        el('u', '', span).textContent = text[i];
      } else {
        span.appendChild(document.createTextNode(text[i]));
      }
    }
    return span;
  }
  function mnemonic(text) {
    const m = /&([^&])/.exec(text.replace(/&&/g, ''));
    return m ? m[1].toLowerCase() : null;
  }

  const SS_TYPEMASK = 0x1f;
  function staticClass(style) {
    const t = style & SS_TYPEMASK;
    return ['static', 'static center', 'static right'][t] || 'static';
  }
  function rectClass(style) {
    switch (style & SS_TYPEMASK) {
      case 4: return 'rect-black'; case 5: return 'rect-gray'; case 6: return 'rect-white';
      case 7: return 'frame-black'; case 8: return 'frame-gray'; case 9: return 'frame-white';
    }
    return '';
  }

  // Replays recorded drawing operations onto a canvas of w by h pixels, at
  // the device's pixel ratio: fills and text are drawn sharp, pictures
  // with their pixels enlarged whole.
  function replay(ops, w, h, dx, dy) {
    const ratio = window.devicePixelRatio || 1;
    const c = document.createElement('canvas');
    c.className = 'drawing';
    c.width = Math.max(1, Math.round(w * ratio)); c.height = Math.max(1, Math.round(h * ratio));
    c.style.width = Math.max(1, w) + 'px'; c.style.height = Math.max(1, h) + 'px';
    const g = c.getContext('2d');
    g.scale(ratio, ratio);
    g.imageSmoothingEnabled = false;
    for (const op of ops) {
      const [l, t, r, b] = op.rect.map((v, i) => v - (i % 2 ? dy : dx));
      const clip = op.clip.map((v, i) => v - (i % 2 ? dy : dx));
      g.save();
      g.beginPath(); g.rect(clip[0], clip[1], clip[2] - clip[0], clip[3] - clip[1]); g.clip();
      if (op.op === 'fill') {
        g.fillStyle = op.color; g.fillRect(l, t, r - l, b - t);
      } else if (op.op === 'text') {
        if (op.opaque) { g.fillStyle = op.back; g.fillRect(l, t, r - l, b - t); }
        g.fillStyle = op.color; g.textBaseline = 'top';
        g.font = fontPx(op.font ? op.font[1] : 6) + 'px ' + FACE;
        g.fillText(op.text, l, t + 1);
      } else if (op.op === 'focusrect') {
        g.strokeStyle = '#000'; g.lineWidth = 1; g.setLineDash([1, 1]); g.strokeRect(l + 0.5, t + 0.5, r - l - 1, b - t - 1);
      } else if (op.pixels) {
        const wd = r - l, ht = b - t;
        const picture = document.createElement('canvas');
        picture.width = wd; picture.height = ht;
        const pg = picture.getContext('2d');
        const img = pg.createImageData(wd, ht);
        for (let i = 0; i < wd * ht; ++i) {
          const hex = op.pixels.substr(i * 6, 6);
          img.data[i * 4] = parseInt(hex.substr(0, 2), 16);
          img.data[i * 4 + 1] = parseInt(hex.substr(2, 2), 16);
          img.data[i * 4 + 2] = parseInt(hex.substr(4, 2), 16);
          img.data[i * 4 + 3] = 255;
        }
        pg.putImageData(img, 0, 0);
        g.drawImage(picture, l, t);
      }
      g.restore();
    }
    return c;
  }

  const WS_BORDER = 0x00800000, WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000, LIST_BORDER = 2, BAR = 16;

  // The entries of a list box (in its client area, inside its frame and
  // bars) or of a combo box's list (listRect: below its field).
  function drawItems(box, c, listRect, dropped) {
    const list = el('div', 'items', box);
    const border = listRect ? 0 : ((c.style & WS_BORDER) ? LIST_BORDER : 0);
    // Positions inside box's border, where its children are placed.
    const area = listRect || c.client.map((v) => v - border);
    place(list, area);
    c.items.forEach((it, i) => {
      const r = it.rect;
      if (r[2] <= r[0] || r[3] <= r[1]) return;
      const item = el('div', 'item', list);
      item.dataset.index = i;
      // A combo box's entries are in its coordinates, below the field.
      const at = listRect ? [r[0], r[1] - listRect[1], r[2], r[3] - listRect[1]] : r;
      place(item, at);
      if (it.drawing) {
        item.appendChild(replay(it.drawing, r[2] - r[0], r[3] - r[1], r[0], r[1]));
      } else {
        if (it.selected) item.classList.add('selected');
        item.textContent = it.text.replace(/\t/g, '    ');
      }
      if (i === c.caret_index && c.focused && !dropped) item.classList.add('caret-item', 'focused-list');
    });
    const shown = c.items.filter((it) => it.rect[3] > it.rect[1]).length;
    const [al, at, ar, ab] = area;
    if ((c.style & WS_VSCROLL) && (c.items.length > 0 || !listRect)) {
      const sb = el('div', 'scrollbar', box);
      place(sb, listRect ? [al + (ar - al) - BAR, at, ar, ab] : [ar, at, ar + BAR, ab]);
      const thumb = el('div', 'thumb', sb);
      const n = Math.max(1, c.items.length);
      thumb.style.height = (Math.min(1, shown / n) * 100) + '%';
      thumb.style.top = ((c.top_index / n) * 100) + '%';
      sb.addEventListener('mousedown', (e) => {
        e.stopPropagation(); e.preventDefault();
        if (c.items.length === 0) return;
        const rect = sb.getBoundingClientRect();
        const up = (e.clientY - rect.top) < rect.height / 2;
        const page = Math.max(1, shown - 1);
        const index = Math.max(0, Math.min(c.items.length - 1, c.top_index + (up ? -page : page)));
        send({ kind: 'scroll', hwnd: c.hwnd, index });
      });
    }
    // The horizontal bar, below the client area, where the model left room
    // for it: a click left or right of the thumb scrolls a client width.
    const width = ar - al;
    if (!listRect && (c.style & WS_HSCROLL) && c.horizontal_extent > width) {
      const hb = el('div', 'scrollbar horizontal', box);
      place(hb, [al, ab, ar, ab + BAR]);
      const thumb = el('div', 'thumb', hb);
      thumb.style.width = (Math.min(1, width / c.horizontal_extent) * 100) + '%';
      thumb.style.left = ((c.left / c.horizontal_extent) * 100) + '%';
      hb.addEventListener('mousedown', (e) => {
        e.stopPropagation(); e.preventDefault();
        const rect = hb.getBoundingClientRect();
        const t = thumb.getBoundingClientRect();
        const toLeft = e.clientX < t.left || (e.clientX < t.right && e.clientX - rect.left < rect.width / 2);
        const most = c.horizontal_extent - width;
        const left = Math.max(0, Math.min(most, c.left + (toLeft ? -width : width)));
        send({ kind: 'hscroll', hwnd: c.hwnd, left });
      });
    }
  }

  function drawControl(client, c, win) {
    if (!c.visible) return;
    const e = el('div', 'ctl', client);
    e.dataset.hwnd = c.hwnd; e.dataset.id = c.id;
    place(e, c.rect);
    if (!c.enabled) e.classList.add('disabled');
    if (c.focused) e.classList.add('focused');
    if (c.tooltip) e.title = c.tooltip;
    switch (c.kind) {
      case 'static': e.classList.add(...staticClass(c.style).split(' ')); label(e, c.text); break;
      case 'rectangle': case 'frame': e.className += ' ' + rectClass(c.style); break;
      case 'icon': el('div', 'icon ' + c.text, e).textContent = { hand: 'X', question: '?', exclamation: '!', asterisk: 'i' }[c.text] || ''; break;
      case 'edit': {
        e.classList.add('edit');
        if (c.readonly) e.classList.add('readonly');
        const t = c.text;
        const [s0, s1] = c.sel;
        if (c.focused && s1 > s0) {
          e.appendChild(document.createTextNode(t.slice(0, s0)));
          el('span', 'sel', e).textContent = t.slice(s0, s1);
          e.appendChild(document.createTextNode(t.slice(s1)));
        } else if (c.focused) {
          e.appendChild(document.createTextNode(t.slice(0, c.caret)));
          el('span', 'caret', e);
          e.appendChild(document.createTextNode(t.slice(c.caret)));
        } else {
          e.textContent = (c.style & 0x20) ? '*'.repeat(t.length) : t;  // ES_PASSWORD
        }
        break;
      }
      case 'pushbutton': case 'defpushbutton': case 'ownerdrawbutton':
        e.classList.add('push');
        if (c.kind === 'defpushbutton' || c.id === win.default_id) e.classList.add('default');
        label(e, c.text);
        break;
      case 'checkbox': case 'radiobutton': {
        e.classList.add(c.kind === 'checkbox' ? 'check' : 'radio');
        const box = el('span', 'box', e);
        box.textContent = c.check === 1 ? (c.kind === 'checkbox' ? '\u2713' : '\u25cf') : c.check === 2 ? '\u25a0' : '';
        label(e, c.text);
        break;
      }
      case 'groupbox': e.classList.add('group'); e.style.overflow = 'visible'; label(el('span', 'legend', e), c.text); break;
      case 'listbox':
        e.classList.add('listbox');
        if (c.style & WS_BORDER) e.classList.add('bordered');
        // Mouse points are sent in the client area's coordinates.
        e.dataset.clientX = c.client[0]; e.dataset.clientY = c.client[1];
        drawItems(e, c, null, false);
        break;
      case 'combosimple': case 'combodropdown': case 'combodropdownlist': {
        e.style.overflow = 'visible';
        const fieldH = c.list_rect && c.list_rect[1] > 0 ? c.list_rect[1] : (c.rect[3] - c.rect[1]);
        const field = el('div', 'ctl combo-field', e);
        place(field, [0, 0, c.rect[2] - c.rect[0], fieldH]);
        if (c.field_drawing) field.appendChild(replay(c.field_drawing, c.rect[2] - c.rect[0], fieldH, 0, 0));
        else if (c.kind === 'combodropdownlist' && c.focused) el('span', 'sel', field).textContent = c.text;
        else field.textContent = c.text;
        if (c.kind !== 'combosimple') el('div', 'combo-button', field).textContent = '\u25bc';
        if (c.kind === 'combosimple' || c.dropped) {
          const list = el('div', 'combo-list', e);
          place(list, c.list_rect);
          drawItems(e, c, c.list_rect, c.dropped);
          e.lastChild && list.after(e.querySelector('.items'));
        }
        break;
      }
      case 'tabcontrol': {
        e.style.overflow = 'visible';
        // The frame of the pages, below the row of tabs; the current tab
        // stands over its top edge.
        const tabsBottom = Math.max(0, ...(c.items || []).map((it) => it.rect[3]));
        const body = el('div', 'tab-body', e);
        place(body, [0, tabsBottom, c.rect[2] - c.rect[0], c.rect[3] - c.rect[1]]);
        (c.items || []).forEach((it, i) => {
          const t = el('div', 'tab' + (i === c.cur_tab ? ' current' : ''), e);
          t.dataset.index = i;
          place(t, i === c.cur_tab ? [it.rect[0] - 2, it.rect[1] - 2, it.rect[2] + 2, it.rect[3] + 2] : it.rect);
          label(t, it.text || c.tabs[i] || '');
        });
        break;
      }
      default: label(e, c.text);
    }
    return e;
  }

  function pointIn(target, ev) {
    const r = target.getBoundingClientRect();
    const dx = Number(target.dataset.clientX || 0), dy = Number(target.dataset.clientY || 0);
    return { x: Math.round(ev.clientX - r.left) - dx, y: Math.round(ev.clientY - r.top) - dy };
  }

  // order: the window's place in the state (creation order, each sheet
  // followed by its pages), which is its stacking order; every window is a
  // stacking context of its own, so nothing inside it shows through a later
  // one.
  function drawWindow(w, byHwnd, order) {
    if (!w.visible) return;
    const isPage = w.kind === 'page';
    const outer = isPage ? w.client : w.rect;
    const box = el('div', isPage ? 'page' : 'window', desktop);
    box.style.position = 'absolute';
    box.style.zIndex = String(order);
    box.dataset.hwnd = w.hwnd; box.dataset.kind = w.kind; box.dataset.template = w.template;
    box.style.fontSize = fontPx(w.font[1]) + 'px';
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-label', w.caption);
    if (isPage && !w.active) return;
    place(box, outer);
    if (!isPage) {
      if (w.hwnd !== state.active) box.classList.add('inactive');
      const cap = el('div', 'caption', box);
      el('span', 'title', cap).textContent = w.caption;
      const close = el('button', 'close', cap);
      close.type = 'button'; close.textContent = 'X'; close.title = 'Close';
      close.addEventListener('click', (e) => { e.stopPropagation(); send({ kind: 'close', hwnd: w.hwnd }); });
    }
    const client = el('div', 'client', box);
    const cx = w.client[0] - outer[0] - (isPage ? 0 : 2), cy = w.client[1] - outer[1] - (isPage ? 0 : 2);
    place(client, [cx, cy, cx + w.client[2] - w.client[0], cy + w.client[3] - w.client[1]]);
    if (w.kind === 'messagebox') {
      const msg = el('div', 'ctl static', client);
      const icon = w.controls.find((c) => c.kind === 'icon');
      msg.style.left = (icon ? 52 : 12) + 'px'; msg.style.top = '14px';
      msg.textContent = w.message;
      msg.dataset.message = '1';
    }
    for (const c of w.controls) {
      if (w.kind === 'messagebox' && c.kind === 'static' && c.text === w.message) continue;
      drawControl(client, c, w);
    }
    client.addEventListener('contextmenu', (ev) => {
      const t = controlAt(ev);
      if (!t) return;
      ev.preventDefault();
      sendMouse('rightclick', t, ev);
    });
  }

  // Mouse input goes to the control under the pointer, in its coordinates.
  // A click is a press and a release on the same control. The page may be
  // drawn again in between (a state came in), which replaces the elements:
  // the browser's own click event would then be lost, so the control is
  // compared by its handle instead.
  function controlAt(ev) {
    const t = ev.target.closest && ev.target.closest('.ctl[data-hwnd]');
    if (!t || ev.target.closest('.scrollbar')) return null;
    return t;
  }
  function sendMouse(kind, t, ev) {
    const p = pointIn(t, ev);
    send({ kind, hwnd: Number(t.dataset.hwnd), x: p.x, y: p.y, shift: ev.shiftKey, ctrl: ev.ctrlKey });
  }
  let pressed = null;
  desktop.addEventListener('mousedown', (ev) => {
    pressed = ev.button === 0 ? controlAt(ev)?.dataset.hwnd || null : null;
    if (pressed) ev.preventDefault();
  });
  desktop.addEventListener('mouseup', (ev) => {
    const t = ev.button === 0 ? controlAt(ev) : null;
    const was = pressed;
    pressed = null;
    if (!t || t.dataset.hwnd !== was) return;
    sendMouse('click', t, ev);
    if (ev.detail === 2) sendMouse('dblclick', t, ev);
  });

  function draw(s) {
    try { drawState(s); } catch (e) { statusLine.textContent = 'cannot draw: ' + e; }
  }
  // The server numbers its states in the order the model made them: one
  // older than the state drawn last (a long poll's reply that arrived after
  // a newer event's reply) is not drawn. The same state is not drawn again:
  // the page's elements stay as they are under the pointer.
  let drawn = '';
  let drawnNumber = 0;
  function drawState(s) {
    if (!s || !s.windows || s.number < drawnNumber) return;
    if (s.number > drawnNumber) drawnNumber = s.number;
    if (window.TarvelleUsage) window.TarvelleUsage.onState(s, auth);
    const { version: ignoredVersion, number: ignoredNumber, ...rest } = s;
    const key = JSON.stringify(rest);
    if (key === drawn) return;
    drawn = key;
    state = s;
    desktop.replaceChildren();
    const byHwnd = new Map(s.windows.map((w) => [w.hwnd, w]));
    s.windows.forEach((w, i) => drawWindow(w, byHwnd, i + 1));
    document.body.dataset.windows = String(s.windows.filter((w) => w.visible).length);
    statusLine.textContent = s.running ? '' : 'no dialog is open';
    showHelp(s.help_calls || []);
  }

  // A change of the page's zoom changes the pixel ratio: owner-drawn
  // entries are drawn again for it.
  window.addEventListener('resize', () => { if (state) { drawn = ''; draw(state); } });

  // ---- Help ----

  const help = document.getElementById('help');
  document.getElementById('help-close').addEventListener('click', () => { help.hidden = true; });
  async function showHelp(calls) {
    if (calls.length <= shownHelp) return;
    const call = calls[calls.length - 1];
    shownHelp = calls.length;
    const r = await fetch('/api/help?context=' + call.data + '&file=' + encodeURIComponent(call.file), { credentials: 'omit', headers: auth });
    document.getElementById('help-title').textContent = 'Help';
    const body = document.getElementById('help-body');
    body.replaceChildren();
    if (r.ok) {
      const t = await r.json();
      document.getElementById('help-title').textContent = t.title;
      for (const p of t.paragraphs) el('p', '', body).textContent = p;
    } else {
      el('p', '', body).textContent = 'No help topic ' + call.data + '.';
    }
    help.hidden = false;
  }

  // ---- Keyboard ----

  const KEYS = new Set(['Enter', 'Escape', 'Tab', ' ', 'Delete', 'Backspace', 'Home', 'End',
    'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'F1', 'F4']);

  function activeWindow() {
    if (!state) return null;
    return state.windows.find((w) => w.hwnd === state.active) || null;
  }
  // Alt+letter: the control whose caption has that letter after '&'; a
  // label gives the next control in tab order.
  function accelerator(letter) {
    const w = activeWindow();
    if (!w) return false;
    const pages = state.windows.filter((p) => p.kind === 'page' && p.owner === w.hwnd && p.active);
    for (const win of [w, ...pages]) {
      const cs = win.controls;
      for (let i = 0; i < cs.length; ++i) {
        const c = cs[i];
        if (!c.visible || !c.enabled || mnemonic(c.text) !== letter) continue;
        let target = c;
        if (c.kind === 'static' || c.kind === 'groupbox') {
          target = cs.slice(i + 1).find((n) => n.visible && n.enabled && n.kind !== 'static' && n.kind !== 'groupbox');
          if (!target) continue;
        }
        send({ kind: 'click', hwnd: target.hwnd });
        return true;
      }
    }
    return false;
  }

  document.addEventListener('keydown', (ev) => {
    if (!help.hidden && ev.key === 'Escape' && ev.target.closest && ev.target.closest('#help')) return;
    if (ev.target.closest && ev.target.closest('#usage')) return;  // the usage page's own keys
    if (ev.altKey && ev.key.length === 1) {
      if (accelerator(ev.key.toLowerCase())) ev.preventDefault();
      return;
    }
    if (KEYS.has(ev.key)) {
      ev.preventDefault();
      send({ kind: 'key', key: ev.key === ' ' ? 'Space' : ev.key, shift: ev.shiftKey, ctrl: ev.ctrlKey });
      return;
    }
    if (ev.key.length === 1 && !ev.ctrlKey && !ev.metaKey) {
      ev.preventDefault();
      send({ kind: 'char', text: ev.key });
    }
  });
  document.addEventListener('paste', (ev) => {
    const text = ev.clipboardData.getData('text');
    if (text) { ev.preventDefault(); send({ kind: 'char', text }); }
  });

  if (!token) {
    statusLine.textContent = 'no token: open the address that tarvelle admin printed';
    return;
  }
  fetch('/api/state', { credentials: 'omit', headers: auth }).then((r) => r.json()).then(draw).finally(poll);
})();
