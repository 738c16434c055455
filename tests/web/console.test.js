// The administration console in real browsers: the console opens, a dialog
// opens from it, takes typing, keys and its Help button, a message box is
// answered, and the console closes, in Chromium and Firefox at 100% and 200%
// zoom. The model's state is read back through the page's own server. A
// screenshot of every dialog opened is saved for a person to look at.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const browsers = require('./browsers');
const { demoNetwork, startAdmin, ended, shotPath } = require('./admin');

const CONSOLE = '.window[data-template="4900"]';
const ctl = (win, id) => `${win} .ctl[data-id="${id}"]`;

// The state of the model, as the page's server gives it.
function modelState(page) {
  return page.evaluate(async () => {
    const token = document.querySelector('meta[name="tarvelle-token"]').content;
    const r = await fetch('/api/state', { headers: { 'X-Tarvelle-Token': token } });
    return r.json();
  });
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
  const url = await admin.address;
  const page = await browsers.open(kind, zoom);
  t.after(async () => {
    await page.close().catch(() => {});
    if (admin.proc.exitCode === null) admin.proc.kill('SIGKILL');
    fs.rmSync(net.dir, { recursive: true, force: true });
  });
  await page.goto(url);
  await page.waitFor(CONSOLE);
  return { net, admin, page };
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
      for (const id of [4901, 4903]) {
        assert.equal(await page.count(ctl(CONSOLE, id) + '.disabled'), 1);
        assert.equal(await page.attribute(ctl(CONSOLE, id), 'title'), 'This editor is not available yet.');
      }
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
      await page.until(async () => {
        const token = document.querySelector('meta[name="tarvelle-token"]').content;
        const s = await (await fetch('/api/state', { headers: { 'X-Tarvelle-Token': token } })).json();
        const box = s.windows.find((w) => w.template === 5012)?.controls.find((c) => c.id === 1081);
        return box && /^Browser +\t#Browser$/.test(box.text);
      }, null, 'the new group chosen in the group box');
      await page.click(ctl(GROUPS, 1085) + ' .item[data-index="0"]');
      await page.click(ctl(GROUPS, 1039));
      await page.until((s) => document.querySelectorAll(s).length === 1, ctl(GROUPS, 1086) + ' .item', 'one member');
      await shot('global-options-groups');
      await page.click(ctl(SHEET, 1));
      await page.waitGone(SHEET);
      const pdt = fs.readFileSync(path.join(net.dir, 'F', 'TARVELLE', 'TARVELL.PDT')).toString('latin1');
      assert.ok(pdt.includes('#Browser'), 'the new group is in the saved definition file');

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
    });
  }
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
