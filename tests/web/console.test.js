// The administration console in real browsers: the console opens, a dialog
// opens from it, takes typing, keys and its Help button, a message box is
// answered, and the console closes, in Chromium and Firefox at 100% and 200%
// zoom. The model's state is read back through the page's own server. A
// screenshot of every dialog opened is saved for a person to look at.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const browsers = require('./browsers');
const { demoNetwork, startAdmin, ended, shotPath } = require('./admin');

const CONSOLE = '.window[data-template="4900"]';
const ctl = (win, id) => `${win} .ctl[data-id="${id}"]`;

// The state of the model, as the page's server gives it, asked with the
// token the page keeps.
function modelState(page) {
  return page.evaluate(async () => {
    const token = sessionStorage.getItem('tarvelle-token');
    const r = await fetch('/api/state', { headers: { 'X-Tarvelle-Token': token } });
    return r.json();
  });
}

// A control of the visible window from template, in a state; undefined when
// there is none.
function stateControl(state, template, id) {
  return state.windows.find((w) => w.template === template && w.visible)?.controls.find((c) => c.id === id);
}

// Waits until test(state of the model) holds.
async function untilState(page, test, what, timeout = 15000) {
  const end = Date.now() + timeout;
  while (!test(await modelState(page))) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The index of the first entry of a list box whose text starts with prefix.
function entryIndex(page, list, prefix) {
  return page.until(([s, p]) => {
    const items = [...document.querySelectorAll(s + ' .item')];
    const hit = items.find((i) => i.textContent.startsWith(p));
    return hit ? hit.dataset.index : null;
  }, [list, prefix], 'an entry ' + prefix);
}

// A console on a fresh network, shown in a browser, all of it cleaned up
// when the test ends.
async function openConsole(t, kind, zoom) {
  const net = demoNetwork();
  const admin = startAdmin(net);
  let page = null;
  // Registered first, so that a browser that fails to start leaves no
  // console behind to hold the run open.
  t.after(async () => {
    if (page) await page.close().catch(() => {});
    if (admin.proc.exitCode === null) admin.proc.kill('SIGKILL');
    fs.rmSync(net.dir, { recursive: true, force: true });
  });
  const url = await admin.address;
  page = await browsers.open(kind, zoom);
  await page.goto(url);
  await page.waitFor(CONSOLE);
  return { net, admin, page };
}

// Searches an owner-drawn dictionary list with its Find dialog (open at
// FIND) and waits until the entry selected is one whose drawn text starts
// with want. The entries have no strings of their own: their text is what the
// owner drew for them.
async function findInDictionary(page, template, text, want) {
  const FIND = '.window[data-template="5014"]';
  await page.click(ctl(FIND, 1098));
  await page.type(text);
  await page.until(([s, t]) => document.querySelector(s)?.textContent === t, [ctl(FIND, 1098), text], 'the text to find');
  await page.click(ctl(FIND, 1096));
  await untilState(page, (s) => {
    const hit = stateControl(s, template, 365)?.items.find((it) => it.selected);
    const drawn = hit ? (hit.drawing || []).filter((op) => op.op === 'text').map((op) => op.text).join('') : '';
    return drawn.startsWith(want);
  }, 'the entry ' + want + ' found and selected');
}

const found = browsers.available();
test('Chromium is installed for the browser tests', () => {
  assert.ok(found.includes('chromium'), 'no chromium: install Debian\'s chromium package');
});

for (const kind of found) {
  for (const zoom of [1, 2]) {
    test(`console in ${kind} at ${zoom * 100}%`, async (t) => {
      const { net, admin, page } = await openConsole(t, kind, zoom);
      const shot = (name) => page.screenshot(shotPath(`${kind}-${zoom * 100}-${name}`));

      // The console, with its database and the editors that do not exist
      // yet disabled, with a hint.
      assert.match(await page.text(ctl(CONSOLE, 4907)), /^Main database: F:\\TARVELLE$/);
      assert.equal(await page.count(CONSOLE + ' .ctl.push.disabled'), 0, 'every editor is there');
      assert.equal(await page.attribute(ctl(CONSOLE, 4903), 'title'), 'The known programs and their makers');
      assert.equal(await page.text(ctl(CONSOLE, 4901) + ' u'), 'P', 'accelerator letters are underlined');
      await shot('console');

      // A dialog of the library, chosen in the list and opened with Preview.
      const list = ctl(CONSOLE, 4904);
      const index = await entryIndex(page, list, '5013');
      await page.click(`${list} .item[data-index="${index}"]`);
      await page.until((s) => document.querySelector(s)?.classList.contains('selected'),
        `${list} .item[data-index="${index}"]`, 'the entry selected');
      await page.click(ctl(CONSOLE, 4905));
      const DIALOG = '.window[data-template="5013"]';
      await page.waitFor(DIALOG);
      assert.equal(await page.count(CONSOLE + '.inactive'), 1, 'the console is behind the dialog');

      // Typing goes to the focused edit field; Tab moves on in tab order.
      await page.click(ctl(DIALOG, 1089));
      await page.type('Sales Team');
      await page.until((s) => document.querySelector(s)?.textContent === 'Sales Team', ctl(DIALOG, 1089), 'the typed text');
      await page.press('Backspace');
      await page.until((s) => document.querySelector(s)?.textContent === 'Sales Tea', ctl(DIALOG, 1089), 'one character less');
      await page.press('Home');
      await page.press('Delete');
      await page.until((s) => document.querySelector(s)?.textContent === 'ales Tea', ctl(DIALOG, 1089), 'the first character deleted');
      await page.press('Tab');
      await page.waitFor(ctl(DIALOG, 1) + '.focused');
      await shot('create-new-group');
      let state = await modelState(page);
      const dialog = state.windows.find((w) => w.template === 5013 && w.visible);
      assert.equal(dialog.controls.find((c) => c.id === 1089).text, 'ales Tea');
      assert.equal(state.focus, dialog.controls.find((c) => c.id === 1).hwnd);

      // Help shows its topic in a panel of the page.
      await page.click(ctl(DIALOG, 57669));
      await page.until(() => !document.getElementById('help').hidden, null, 'the help panel');
      assert.equal(await page.text('#help-title'), 'Create New Group');
      await shot('create-new-group-help');
      await page.click('#help-close');
      await page.until(() => document.getElementById('help').hidden, null, 'the help panel closed');

      // Escape cancels the dialog; the console is active again.
      await page.press('Escape');
      await page.waitGone(DIALOG);
      await page.waitFor(CONSOLE + ':not(.inactive)');

      // Alt and the underlined letter reach About...; its message box is
      // answered with Enter.
      await page.chord('Alt', 'a');
      const BOX = '.window[data-kind="messagebox"]';
      await page.waitFor(BOX);
      assert.match(await page.text(BOX + ' [data-message]'), /administration in the browser/);
      await shot('about-box');
      await page.press('Enter');
      await page.waitGone(BOX);
      state = await modelState(page);
      assert.equal(state.message_boxes.at(-1).answer, 1, 'answered with OK');

      // A double click on an entry previews it too.
      await page.dblclick(`${list} .item[data-index="${index}"]`);
      await page.waitFor(DIALOG);
      await page.press('Escape');
      await page.waitGone(DIALOG);

      // Global options: the not-used days on the first page, a new group
      // with a member on the second; OK saves the definition file.
      await page.click(ctl(CONSOLE, 4902));
      const SHEET = '.window[data-kind="sheet"]';
      const EVENTS = '.page[data-template="5011"]';
      await page.waitFor(EVENTS);
      await shot('global-options-event-logging');
      assert.equal(await page.count(ctl(EVENTS, 1047) + ' .box:not(:empty)'), 1, 'not-used events are on');
      // A click turns the box off and the days field with it; the space bar
      // on the focused box turns both on again.
      await page.click(ctl(EVENTS, 1047));
      await page.waitFor(ctl(EVENTS, 1037) + '.disabled');
      assert.equal(await page.count(ctl(EVENTS, 1047) + ' .box:empty'), 1);
      await page.press(' ');
      await page.waitFor(ctl(EVENTS, 1037) + ':not(.disabled)');
      assert.equal(await page.count(ctl(EVENTS, 1047) + ' .box:not(:empty)'), 1);
      await page.click(ctl(EVENTS, 1037));
      await page.press('End');
      for (let i = 0; i < 5; ++i) await page.press('Backspace');
      await page.type('3');
      await page.until((s) => document.querySelector(s)?.textContent === '3', ctl(EVENTS, 1037), 'the days typed');
      await page.click(`${SHEET} .tab[data-index="1"]`);
      const GROUPS = '.page[data-template="5012"]';
      await page.waitFor(GROUPS);
      await page.click(ctl(GROUPS, 1082));
      const NEWGROUP = '.window[data-template="5013"]';
      await page.waitFor(NEWGROUP);
      await page.type('Browser');
      await page.press('Enter');
      await page.waitGone(NEWGROUP);
      // The group box draws its entries itself: its text is read from the model.
      await untilState(page, (s) => /^Browser +\t#Browser$/.test(stateControl(s, 5012, 1081)?.text),
        'the new group chosen in the group box');
      await page.click(ctl(GROUPS, 1085) + ' .item[data-index="0"]');
      await page.click(ctl(GROUPS, 1039));
      await page.until((s) => document.querySelectorAll(s).length === 1, ctl(GROUPS, 1086) + ' .item', 'one member');
      await shot('global-options-groups');
      await page.click(ctl(SHEET, 1));
      await page.waitGone(SHEET);
      const pdt = fs.readFileSync(path.join(net.dir, 'F', 'TARVELLE', 'TARVELL.PDT')).toString('latin1');
      assert.ok(pdt.includes('#Browser'), 'the new group is in the saved definition file');

      // The product editor: a new product on the Metering page, its file
      // date chosen in a drop-down list; Close saves it.
      await page.click(ctl(CONSOLE, 4901));
      const PRODUCTS = '.window[data-template="5004"]';
      await page.waitFor(PRODUCTS);
      await shot('products');
      await page.click(ctl(PRODUCTS, 1039));
      const METERING = '.page[data-template="5001"]';
      await page.waitFor(METERING);
      // Imported from the dictionary: the entry is found with its Find dialog.
      await page.click(ctl(METERING, 1012));
      const SELECT = '.window[data-template="5016"]';
      await page.waitFor(SELECT);
      await page.click(ctl(SELECT, 157));
      const FIND = '.window[data-template="5014"]';
      await page.waitFor(FIND);
      await findInDictionary(page, 5016, 'paint', 'Paint Box');
      await shot('dictionary-select-find');
      await page.click(ctl(FIND, 2));
      await page.waitGone(FIND);
      await page.click(ctl(SELECT, 1));
      await page.waitGone(SELECT);
      await page.until((s) => document.querySelector(s)?.textContent === 'Paint Box', ctl(METERING, 1006), 'the imported description');
      assert.equal(await page.text(ctl(METERING, 1009)), 'PAINT.EXE');
      assert.match(await page.text(ctl(METERING, 1011)), /^Easel Soft/);
      await page.click(ctl(METERING, 1042));
      await page.waitFor(ctl(METERING, 1042) + ' .combo-list');
      const newer = await entryIndex(page, ctl(METERING, 1042), 'is newer than or equal to');
      await page.click(`${ctl(METERING, 1042)} .item[data-index="${newer}"]`);
      await page.waitGone(ctl(METERING, 1042) + ' .combo-list');
      await page.waitFor(ctl(METERING, 1043) + ':not(.disabled)');
      await page.click(ctl(METERING, 1043));
      await page.type('1/2/95');
      await page.until((s) => document.querySelector(s)?.textContent === '1/2/95', ctl(METERING, 1043), 'the date typed');
      assert.match(await page.text(ctl(METERING, 1042)), /^is newer than or equal to\u25bc$/);
      await shot('product-metering');
      await page.click(ctl(SHEET, 1));
      await page.waitGone(METERING);
      await entryIndex(page, ctl(PRODUCTS, 1038), 'Paint Box');
      await page.click(ctl(PRODUCTS, 1));
      await page.waitGone(PRODUCTS);
      const saved = fs.readFileSync(path.join(net.dir, 'F', 'TARVELLE', 'TARVELL.PDT')).toString('latin1');
      assert.ok(saved.includes('Paint Box') && saved.includes('PAINT.EXE'), 'the new product is saved');

      // The software dictionary: an entry added by hand, found again with
      // the modeless Find dialog. The dictionary is written when the
      // library ends, with the console.
      await page.click(ctl(CONSOLE, 4903));
      const DICTIONARY = '.window[data-template="5017"]';
      await page.waitFor(DICTIONARY);
      await page.click(ctl(DICTIONARY, 154));
      const ITEM = '.window[data-template="5018"]';
      await page.waitFor(ITEM);
      await page.click(ctl(ITEM, 219));
      await page.type('Browser Drawing Board');
      await page.click(ctl(ITEM, 1003));
      await page.type('Page Makers');
      await page.click(ctl(ITEM, 1007));
      await page.type('BDB.EXE');
      await page.until((s) => document.querySelector(s)?.textContent === 'BDB.EXE', ctl(ITEM, 1007), 'the file name typed');
      await shot('dictionary-item');
      await page.click(ctl(ITEM, 1));
      await page.waitGone(ITEM);
      await untilState(page, (s) => stateControl(s, 5017, 365)?.items.length === 16,
        'the fifteen entries of the file and the new one');
      await page.click(ctl(DICTIONARY, 157));
      await page.waitFor(FIND);
      await findInDictionary(page, 5017, 'recorder', 'Sound Recorder');
      await shot('dictionary-find');
      await page.click(ctl(FIND, 2));
      await page.waitGone(FIND);
      await page.click(ctl(DICTIONARY, 1));
      await page.waitGone(DICTIONARY);

      // Loading the database collected the agents' data: the not-used
      // events it raised are in the console's list.
      await page.until((s) => document.querySelectorAll(s).length > 0, ctl(CONSOLE, 4908) + ' .item', 'events in the list');
      assert.match(await page.text(ctl(CONSOLE, 4908) + ' .item'), /^\d\d:\d\d:\d\d  .+:Usage underflow/);
      await shot('console-events');

      // Close ends the console and the command.
      await page.click(ctl(CONSOLE, 2));
      const exit = await ended(admin, 15000);
      assert.equal(exit.code, 0, exit.stderr);
      assert.deepEqual(page.errors, []);
      const dictionary = fs.readFileSync(path.join(net.dir, 'F', 'TARVELLE', 'TVSOFT.DAT')).toString('latin1');
      assert.match(dictionary, /Browser Drawing Board/);
      assert.match(dictionary, /BDB\.EXE/);
    });
  }
}

// The credential is for the console's port alone: a plain server on another
// port of 127.0.0.1 (another user's, say) that the browser visits after the
// console, from the console's page and directly, receives no cookie and no
// token in its address, headers or Referer.
for (const kind of found) {
  test(`the token reaches only the console's own port in ${kind}`, async (t) => {
    const seen = [];
    const other = http.createServer((req, res) => {
      seen.push({ url: req.url, headers: req.headers });
      res.setHeader('Content-Type', 'text/html');
      res.end('<p id="other">another server</p>');
    });
    await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
    t.after(() => new Promise((resolve) => other.close(resolve)));
    const { admin, page } = await openConsole(t, kind, 1);
    const token = /#token=([0-9a-f]{32})$/.exec(await admin.address)[1];

    // The page took the token from the fragment and dropped it from its
    // address; no cookie holds it.
    assert.equal(await page.evaluate(() => location.hash), '');
    assert.equal(await page.evaluate(() => document.cookie), '');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('tarvelle-token')), token);

    const otherUrl = `http://127.0.0.1:${other.address().port}`;
    await page.evaluate((u) => { location.assign(u + '/from-the-console'); }, otherUrl);
    await page.waitFor('#other');
    await page.goto(otherUrl + '/typed');
    await page.waitFor('#other');
    assert.deepEqual(seen.map((r) => r.url).filter((u) => u !== '/favicon.ico'), ['/from-the-console', '/typed']);
    for (const r of seen) {
      assert.equal(r.headers.cookie, undefined, JSON.stringify(r));
      assert.ok(!JSON.stringify(r).includes(token), JSON.stringify(r));
    }
    // The other port's page cannot read the console's session storage:
    // storage belongs to an origin, port included.
    assert.equal(await page.evaluate(() => sessionStorage.getItem('tarvelle-token')), null);
  });
}

test('Ctrl-C ends the console with dialogs open, cancelling them', { skip: !found.includes('chromium') }, async (t) => {
  const { net, admin, page } = await openConsole(t, 'chromium', 1);
  const pdt = path.join(net.dir, 'F', 'TARVELLE', 'TARVELL.PDT');
  const before = fs.readFileSync(pdt);
  // The global options with a new group's name dialog over them.
  await page.click(ctl(CONSOLE, 4902));
  await page.waitFor('.page[data-template="5011"]');
  await page.click('.window[data-kind="sheet"] .tab[data-index="1"]');
  await page.click(ctl('.page[data-template="5012"]', 1082));
  await page.waitFor('.window[data-template="5013"]');
  await page.type('Never');
  admin.proc.kill('SIGINT');
  const exit = await ended(admin, 15000);
  assert.equal(exit.code, 0, exit.stderr);
  assert.deepEqual(fs.readFileSync(pdt), before, 'the cancelled options saved nothing');
});

// The usage page: opened with the console's Usage... button, it shows what
// `tarvelle report --json` reports, sorts its tables from the keyboard too,
// finds the licences to reclaim that `tarvelle reclaim` finds for the days
// typed, and draws anew when Refresh collected again.
function tool(net, args) {
  return JSON.parse(execFileSync(process.env.TARVELLE_CLI, args, {
    env: { ...process.env, TARVELLE_MACHINE: net.profile }, stdio: ['ignore', 'pipe', 'ignore'],
  }).toString());
}
const rowKeys = (page, table) => page.evaluate((t) =>
  [...document.querySelectorAll(`#${t} tbody tr[data-key]`)].map((r) => (r.dataset.product ? r.dataset.product + '/' : '') + r.dataset.key), table);
const cell = (page, table, key, column) => page.evaluate(([t, k, c]) =>
  [...document.querySelectorAll(`#${t} tbody tr`)].find((r) => r.dataset.key === k)?.querySelector(`td[data-column="${c}"]`)?.textContent, [table, key, column]);
const pad = (n) => String(n).padStart(2, '0');
const utc = (t) => { const d = new Date(t * 1000); return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}`; };

for (const kind of found) {
  for (const zoom of [1, 2]) {
    test(`usage page in ${kind} at ${zoom * 100}%`, async (t) => {
      const { net, page } = await openConsole(t, kind, zoom);
      const shot = (name) => page.screenshot(shotPath(`${kind}-${zoom * 100}-${name}`));
      const report = tool(net, ['report', '--json']);

      await page.click(ctl(CONSOLE, 4910));
      await page.until(() => !document.getElementById('usage').hidden && document.activeElement?.id === 'usage-title',
        null, 'the usage page shown, its title focused');
      await page.waitFor('#usage-products tbody tr[data-key]');

      // The products as the report has them, in its order.
      assert.deepEqual(await rowKeys(page, 'usage-products'), report.products.map((p) => p.description));
      for (const p of report.products) {
        assert.equal(await cell(page, 'usage-products', p.description, 'peak'), String(p.peak), p.description);
        assert.equal(await cell(page, 'usage-products', p.description, 'hours'), p.hours.toFixed(1), p.description);
        assert.equal(await cell(page, 'usage-products', p.description, 'seats'), p.seats ? String(p.seats.owned) : '–');
        assert.equal(await cell(page, 'usage-products', p.description, 'above'), p.seats ? String(p.seats.hours_above) : '–');
      }
      assert.ok(report.products.some((p) => p.seats && p.seats.owned < p.peak), 'some product has fewer seats than its peak');
      await shot('usage');

      // Sorted by the peak, most first; Enter on the focused header turns it.
      await page.click('#usage-products button[data-sort="peak"]');
      await page.waitFor('#usage-products th[aria-sort="descending"] button[data-sort="peak"]');
      const byPeak = async () => Promise.all((await rowKeys(page, 'usage-products')).map((k) => cell(page, 'usage-products', k, 'peak').then(Number)));
      const down = await byPeak();
      assert.deepEqual(down, [...down].sort((a, b) => b - a));
      await page.press('Enter');
      await page.waitFor('#usage-products th[aria-sort="ascending"] button[data-sort="peak"]');
      const up = await byPeak();
      assert.deepEqual(up, [...up].sort((a, b) => a - b));

      // A product in detail: its chart with the seat line, its names with
      // their last use and display names in UTF-8.
      await page.click('#usage-products button[data-product="Ledger"]');
      await page.until(() => document.getElementById('usage-detail-title')?.textContent === 'Ledger', null, 'the Ledger shown');
      const ledger = report.products.find((p) => p.description === 'Ledger');
      assert.equal(await page.attribute('#usage-peaks line.seats', 'data-seats'), String(ledger.seats.owned));
      for (const n of ledger.names.concat(ledger.other_names)) {
        const want = n.never ? 'never' : (n.last_use_before ? 'before ' : '') + utc(n.last_use);
        assert.equal(await cell(page, 'usage-names', n.key, 'last_use'), want, n.key);
        assert.equal(await cell(page, 'usage-names', n.key, 'name'), n.name, n.key);
      }
      assert.equal(await cell(page, 'usage-names', '_DORA', 'name'), 'D\u00f3ra Ellis');
      await shot('usage-ledger');

      // The licences to reclaim: each product's own period, then 20 days
      // typed into the days field.
      const reclaimKeys = (j) => j.reclaim.map((r) => r.product + '/' + r.key);
      assert.deepEqual(await rowKeys(page, 'usage-reclaim'), reclaimKeys(tool(net, ['reclaim', '--json'])));
      await page.click('#usage-days');
      await page.type('20');
      await page.press('Tab');
      await page.until(() => [...document.querySelectorAll('#usage-reclaim td[data-column="days"]')].every((c) => c.textContent === '20'),
        null, 'the reclaim list for 20 days');
      const twenty = reclaimKeys(tool(net, ['reclaim', '--days', '20', '--json']));
      assert.ok(twenty.length > 0);
      assert.deepEqual(await rowKeys(page, 'usage-reclaim'), twenty);
      await shot('usage-reclaim');

      // Refresh collects again: the page fetches the new report.
      const before = Number(await page.attribute('#usage', 'data-version'));
      await page.click(ctl(CONSOLE, 4909));
      await page.until((v) => Number(document.getElementById('usage').dataset.version) > v, before, 'the page drawn anew');
      assert.equal(await page.evaluate(() => document.getElementById('usage-days').value), '20', 'the days stay');
      assert.deepEqual(page.errors, []);
    });
  }
}
