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
const { demoNetwork, startAdmin, ended, shotPath, CLI } = require('./admin');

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

// The index of the entry of an owner-drawn list whose drawn text starts
// with prefix, from the model's state (shown entries only).
async function drawnIndex(page, template, id, prefix) {
  let index = -1;
  await untilState(page, (s) => {
    const items = stateControl(s, template, id)?.items || [];
    index = items.findIndex((it) => drawnText(it).startsWith(prefix));
    return index >= 0;
  }, 'an entry drawn as ' + prefix);
  return index;
}
function drawnText(item) {
  return (item.drawing || []).filter((op) => op.op === 'text').map((op) => op.text).join('');
}

// The place of an element in the document, in CSS pixels: [left, top,
// right, bottom], as a full-page screenshot shows it.
function docRect(page, selector) {
  return page.until((s) => {
    const e = document.querySelector(s);
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return [r.left + scrollX, r.top + scrollY, r.right + scrollX, r.bottom + scrollY];
  }, selector, selector);
}

// Pixels [r, g, b] of a saved screenshot at points of the document (CSS
// pixels), decoded by the browser itself.
function screenshotPixels(page, file, points) {
  const data = fs.readFileSync(file).toString('base64');
  return page.evaluate(async ([png, pts]) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + png;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.naturalWidth; c.height = img.naturalHeight;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const ratio = window.devicePixelRatio || 1;
    return pts.map(([x, y]) => [...g.getImageData(Math.floor(x * ratio), Math.floor(y * ratio), 1, 1).data.slice(0, 3)]);
  }, [data, points]);
}
const light = (p) => Math.min(...p) >= 160;
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 24);

// Types into an edit field after deleting what it holds.
async function retype(page, selector, text) {
  await page.click(selector);
  await page.press('End');
  const had = (await page.text(selector)) || '';
  for (let i = 0; i < had.length; ++i) await page.press('Backspace');
  await page.until((s) => document.querySelector(s)?.textContent === '', selector, 'the field emptied');
  await page.type(text);
  await page.until(([s, t]) => document.querySelector(s)?.textContent === t, [selector, text], 'the text typed');
}

// Picks a condition in a drop-down list box by its text.
async function chooseCondition(page, box, text) {
  await page.click(box);
  await page.waitFor(box + ' .combo-list');
  const i = await entryIndex(page, box, text);
  await page.click(`${box} .item[data-index="${i}"]`);
  await page.waitGone(box + ' .combo-list');
}

// Answers the open message box with the button of that number.
async function answer(page, id) {
  const BOX = '.window[data-kind="messagebox"]';
  await page.waitFor(BOX);
  await page.click(ctl(BOX, id));
  await page.waitGone(BOX);
}
const IDYES = 6;

// Clicks an entry of a list box where it shows: an entry scrolled sideways
// is wider than its list.
async function clickEntry(page, list, index) {
  const at = await page.until(([l, i]) => {
    const box = document.querySelector(l + ' .items');
    const item = box?.querySelector(`.item[data-index="${i}"]`);
    if (!item) return null;
    box.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const a = box.getBoundingClientRect(), b = item.getBoundingClientRect();
    const left = Math.max(a.left, b.left), right = Math.min(a.right, b.right);
    return { x: (left + right) / 2, y: (b.top + b.bottom) / 2 };
  }, [list, index], 'entry ' + index + ' of ' + list);
  await page.clickAt(at.x, at.y);
}

// Clicks a list's horizontal bar right of its thumb.
async function scrollRight(page, list) {
  await page.centre(list + ' .scrollbar.horizontal');
  const at = await page.until((l) => {
    const bar = document.querySelector(l + ' .scrollbar.horizontal').getBoundingClientRect();
    const thumb = document.querySelector(l + ' .scrollbar.horizontal .thumb').getBoundingClientRect();
    return { x: (thumb.right + bar.right) / 2, y: (bar.top + bar.bottom) / 2 };
  }, list, 'the horizontal bar');
  await page.clickAt(at.x, at.y);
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
      const NEWGROUP = '.window[data-template="5013"]';
      const newGroup = async (name) => {
        await page.click(ctl(GROUPS, 1082));
        await page.waitFor(NEWGROUP);
        await page.type(name);
        await page.press('Enter');
        await page.waitGone(NEWGROUP);
        // The group box draws its entries itself: its text is read from the model.
        await untilState(page, (s) => new RegExp(`^${name} +\t#${name}$`).test(stateControl(s, 5012, 1081)?.text),
          'the new group chosen in the group box');
      };
      // A group made and removed again.
      await newGroup('Gone');
      await page.click(ctl(GROUPS, 1083));
      await page.waitFor('.window[data-kind="messagebox"]');
      await shot('global-options-remove-group');
      await answer(page, IDYES);
      await untilState(page, (s) => !/#Gone/.test(stateControl(s, 5012, 1081)?.text), 'the group removed');
      await newGroup('Browser');
      // A right click on a user's picture toggles the user's selection, in
      // the model and on the page.
      const USERS = ctl(GROUPS, 1085);
      await clickEntry(page, USERS, 0);
      await page.rightclick(`${USERS} .item[data-index="1"]`);
      await untilState(page, (s) => stateControl(s, 5012, 1085)?.items[1].selected, 'the right-clicked user selected');
      await page.waitFor(`${USERS} .item[data-index="1"] canvas`);
      await shot('global-options-groups-right-click');
      const second = await docRect(page, `${USERS} .item[data-index="1"]`);
      const [drawnSelected] = await screenshotPixels(page, shotPath(`${kind}-${zoom * 100}-global-options-groups-right-click`),
        [[second[2] - 3, (second[1] + second[3]) / 2]]);
      assert.ok(near(drawnSelected, [0, 0, 128]), 'the right-clicked entry is drawn selected: ' + drawnSelected);
      await clickEntry(page, USERS, 0);  // that user alone
      await page.click(ctl(GROUPS, 1039));
      await page.until((s) => document.querySelectorAll(s).length === 1, ctl(GROUPS, 1086) + ' .item', 'one member');
      // The member is saved by its key, after the tab of its entry.
      const member = (await modelState(page)).windows.find((w) => w.template === 5012).controls
        .find((c) => c.id === 1086).items[0].text.split('\t').pop().trim();
      await shot('global-options-groups');
      await page.click(ctl(SHEET, 1));
      await page.waitGone(SHEET);
      const pdt = fs.readFileSync(path.join(net.dir, 'F', 'TARVELLE', 'TARVELL.PDT')).toString('latin1');
      const group = pdt.indexOf('#Browser');
      assert.ok(group >= 0, 'the new group is in the saved definition file');
      assert.ok(member && pdt.slice(group, group + 400).includes(member), `its member ${member} is saved with it`);
      assert.ok(!pdt.includes('#Gone'), 'the removed group is not saved');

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
      const selectFind = shotPath(`${kind}-${zoom * 100}-dictionary-select-find`);
      // The list's last row is whole: the last pixel row of its client
      // area cuts through no text.
      const selectList = stateControl(await modelState(page), 5016, 365);
      const clientHeight = selectList.client[3] - selectList.client[1];
      assert.equal(Math.max(...selectList.items.map((it) => it.rect[3])), clientHeight, 'rows fill the list whole');
      const area = await docRect(page, ctl(SELECT, 365) + ' .items');
      const bottomRow = [];
      for (let x = area[0] + 1; x < area[2] - 1; x += 2) bottomRow.push([x, area[3] - 0.5]);
      assert.ok((await screenshotPixels(page, selectFind, bottomRow)).every(light), 'a cut row at the bottom of the list');
      // Radio buttons are round: the corners of an unchecked one are the
      // dialog's grey, and its ring is the same on opposite sides.
      const radio = await docRect(page, ctl(FIND, 1101) + ' .box');
      const midX = (radio[0] + radio[2]) / 2, midY = (radio[1] + radio[3]) / 2;
      const [corner, left, right, top, bottom] = await screenshotPixels(page, selectFind, [
        [radio[0] + 0.5, radio[1] + 0.5], [radio[0] + 0.5, midY], [radio[2] - 0.5, midY],
        [midX, radio[1] + 0.5], [midX, radio[3] - 0.5]]);
      assert.ok(near(corner, [192, 192, 192]), 'the corner of the circle is the dialog: ' + corner);
      assert.ok(near(left, right) && near(top, bottom), `an even ring: ${left} ${right} ${top} ${bottom}`);
      assert.ok(!near(left, [255, 255, 255]), 'the ring is drawn: ' + left);
      await page.click(ctl(FIND, 2));
      await page.waitGone(FIND);
      await page.click(ctl(SELECT, 1));
      await page.waitGone(SELECT);
      await page.until((s) => document.querySelector(s)?.textContent === 'Paint Box', ctl(METERING, 1006), 'the imported description');
      assert.equal(await page.text(ctl(METERING, 1009)), 'PAINT.EXE');
      assert.match(await page.text(ctl(METERING, 1011)), /^Easel Soft/);
      const CONDITION = ctl(METERING, 1042);
      await chooseCondition(page, CONDITION, 'is newer than or equal to');
      await page.waitFor(ctl(METERING, 1043) + ':not(.disabled)');
      await page.click(ctl(METERING, 1043));
      await page.type('1/2/95');
      await page.until((s) => document.querySelector(s)?.textContent === '1/2/95', ctl(METERING, 1043), 'the date typed');
      assert.match(await page.text(CONDITION), /^is newer than or equal to\u25bc$/);
      await shot('product-metering');
      // The condition fits its box: its text ends left of the box's button,
      // and the pixel column just left of the button holds none of it.
      const field = await docRect(page, CONDITION + ' .combo-field');
      const button = await docRect(page, CONDITION + ' .combo-button');
      const textRight = await page.evaluate((s) => {
        const range = document.createRange();
        range.selectNodeContents([...document.querySelector(s).childNodes].find((n) => n.nodeType === Node.TEXT_NODE));
        return range.getBoundingClientRect().right + scrollX;
      }, CONDITION + ' .combo-field');
      assert.ok(textRight <= button[0], `the condition ends at ${textRight}, under the button at ${button[0]}`);
      const column = [];
      for (let y = field[1] + 3; y < field[3] - 3; ++y) column.push([button[0] - 0.5, y]);
      const beside = await screenshotPixels(page, shotPath(`${kind}-${zoom * 100}-product-metering`), column);
      assert.ok(beside.every(light), 'the condition runs under the button: ' + JSON.stringify(beside.filter((p) => !light(p))));
      // Between two dates: the condition string the product is saved with.
      await chooseCondition(page, CONDITION, 'is between');
      await page.waitFor(ctl(METERING, 1044) + ':not(.disabled)');
      await retype(page, ctl(METERING, 1043), '1/2/95');
      await retype(page, ctl(METERING, 1044), '3/4/95');
      await shot('product-metering-between');
      await page.click(ctl(SHEET, 1));
      await page.waitGone(METERING);
      const PRODUCT_LIST = ctl(PRODUCTS, 1038);
      // Modify: a new description, the condition kept.
      await clickEntry(page, PRODUCT_LIST, await entryIndex(page, PRODUCT_LIST, 'Paint Box'));
      await page.click(ctl(PRODUCTS, 1040));
      await page.waitFor(METERING);
      assert.match(await page.text(CONDITION), /^is between\u25bc$/);
      await retype(page, ctl(METERING, 1006), 'Paint Box Deluxe');
      await shot('product-modify');
      await page.click(ctl(SHEET, 1));
      await page.waitGone(METERING);
      // Delete: another product, after the question.
      await clickEntry(page, PRODUCT_LIST, await entryIndex(page, PRODUCT_LIST, 'Card Index'));
      await page.click(ctl(PRODUCTS, 1041));
      await page.waitFor('.window[data-kind="messagebox"]');
      await shot('product-delete');
      await answer(page, IDYES);
      await page.until(([l]) => ![...document.querySelectorAll(l + ' .item')].some((i) => i.textContent.startsWith('Card Index')),
        [PRODUCT_LIST], 'the product gone from the list');
      await entryIndex(page, PRODUCT_LIST, 'Paint Box Deluxe');
      await page.click(ctl(PRODUCTS, 1));
      await page.waitGone(PRODUCTS);
      const saved = fs.readFileSync(path.join(net.dir, 'F', 'TARVELLE', 'TARVELL.PDT')).toString('latin1');
      assert.ok(saved.includes('Paint Box Deluxe'), 'the modified product is saved');
      assert.ok(!saved.includes('CARDS.EXE'), 'the deleted product is gone');

      // The software dictionary: an entry added by hand, found again with
      // the modeless Find dialog. The dictionary is written when the
      // library ends, with the console.
      await page.click(ctl(CONSOLE, 4903));
      const DICTIONARY = '.window[data-template="5017"]';
      await page.waitFor(DICTIONARY);
      await page.click(ctl(DICTIONARY, 154));
      const ITEM = '.window[data-template="5018"]';
      await page.waitFor(ITEM);
      const LONG_NAME = 'Browser Drawing Board for the Longest Descriptions of All';
      const NEW_VENDOR = 'Page Makers Limited';
      await page.click(ctl(ITEM, 219));
      await page.type(LONG_NAME);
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
      const WORDS = ctl(DICTIONARY, 365);
      // Modify: the new entry's vendor.
      const mine = await drawnIndex(page, 5017, 365, LONG_NAME);
      await clickEntry(page, WORDS, mine);
      await page.click(ctl(DICTIONARY, 155));
      await page.waitFor(ITEM);
      await retype(page, ctl(ITEM, 1003), NEW_VENDOR);
      await shot('dictionary-modify');
      await page.click(ctl(ITEM, 1));
      await page.waitGone(ITEM);
      await untilState(page, (s) => drawnText(stateControl(s, 5017, 365).items[mine]).endsWith(NEW_VENDOR), 'the entry modified');
      // Delete: another entry, after the question.
      await clickEntry(page, WORDS, await drawnIndex(page, 5017, 365, 'Card Index'));
      await page.click(ctl(DICTIONARY, 156));
      await page.waitFor('.window[data-kind="messagebox"]');
      await shot('dictionary-delete');
      await answer(page, IDYES);
      await untilState(page, (s) => stateControl(s, 5017, 365)?.items.length === 15, 'the entry deleted');
      // The long entry is scrolled into view with the horizontal bar: its
      // text (the page's font is as wide as the model's on average) ends
      // right of the list at first, inside it at last.
      const long = await drawnIndex(page, 5017, 365, LONG_NAME);
      const textEnd = (s) => {
        const c = stateControl(s, 5017, 365);
        const op = c.items[long].drawing.find((o) => o.op === 'text');
        return { end: op.rect[0] + op.text.length * op.font[1], width: c.client[2] - c.client[0], left: c.left };
      };
      let view = textEnd(await modelState(page));
      assert.ok(view.end > view.width, 'the long entry is cut at first');
      for (let i = 0; i < 8 && view.end > view.width; ++i) {
        await scrollRight(page, WORDS);
        await untilState(page, (s) => textEnd(s).left > view.left, 'the list scrolled sideways');
        view = textEnd(await modelState(page));
      }
      assert.ok(view.left > 0 && view.end > 0 && view.end <= view.width, 'the entry\'s end in view: ' + JSON.stringify(view));
      await page.waitFor(`${WORDS} .item[data-index="${long}"] canvas`);
      await shot('dictionary-scrolled');
      // Owner-drawn entries are drawn at the device's pixel ratio.
      assert.ok(await page.evaluate((l) => [...document.querySelectorAll(l + ' canvas')].every((c) =>
        c.width === Math.max(1, Math.round(parseFloat(c.style.width) * devicePixelRatio))), WORDS), 'entries drawn at the pixel ratio');
      await page.click(ctl(DICTIONARY, 157));
      await page.waitFor(FIND);
      await findInDictionary(page, 5017, 'recorder', 'Sound Recorder');
      await shot('dictionary-find');
      await page.click(ctl(FIND, 2));
      await page.waitGone(FIND);
      await page.click(ctl(DICTIONARY, 1));
      await page.waitGone(DICTIONARY);

      // Loading the database collected the agents' data: the not-used
      // events it raised are in the console's list, and so is what another
      // process logs to the event log meanwhile.
      const EVENT_LIST = ctl(CONSOLE, 4908);
      const time = Math.floor(Date.now() / 1000).toString(16).toUpperCase().padStart(8, '0');
      fs.appendFileSync(path.join(net.dir, 'events.log'), `01008|${time}||Browser Paint(Web)|WEBPC|WEBUSER|\n`);
      const logged = /^\d\d:\d\d:\d\d  Browser Paint\(Web\):Application started  WEBPC  WEBUSER$/;
      await untilState(page, (s) => stateControl(s, 4900, 4908)?.items.some((it) => logged.test(it.text)), 'the logged event in the list');
      await page.until(([l, re]) => [...document.querySelectorAll(l + ' .item')].some((i) => new RegExp(re).test(i.textContent)),
        [EVENT_LIST, logged.source], 'the logged event shown');
      const events = stateControl(await modelState(page), 4900, 4908);
      assert.ok(events.items.some((it) => /^\d\d:\d\d:\d\d  .+:Usage underflow/.test(it.text)), 'the broadcasts of the load');
      // Long lines scroll sideways.
      assert.ok(events.horizontal_extent > events.client[2] - events.client[0], 'lines longer than the list');
      await scrollRight(page, EVENT_LIST);
      await untilState(page, (s) => stateControl(s, 4900, 4908).left > 0, 'the event list scrolled sideways');
      await shot('console-events');

      // Close ends the console and the command.
      await page.click(ctl(CONSOLE, 2));
      const exit = await ended(admin, 15000);
      assert.equal(exit.code, 0, exit.stderr);
      assert.deepEqual(page.errors, []);
      const dictionary = fs.readFileSync(path.join(net.dir, 'F', 'TARVELLE', 'TVSOFT.DAT')).toString('latin1');
      assert.match(dictionary, /Browser Drawing Board/);
      assert.match(dictionary, /BDB\.EXE/);
      assert.match(dictionary, /Page Makers Limited/, 'the modified entry');
      assert.doesNotMatch(dictionary, /CARDS\.EXE/, 'the deleted entry');
      // The product added is saved with the condition string chosen, as the
      // report reads the definition file back.
      const report = JSON.parse(execFileSync(CLI, ['report', '--json'], {
        env: { ...process.env, TARVELLE_MACHINE: net.profile }, encoding: 'utf8' }));
      const product = report.products.find((p) => p.description === 'Paint Box Deluxe');
      // (The product string writes the end of the second day as "<… 23:59".)
      assert.equal(product?.definition, 'PAINT.EXE>=1995 01/02<1995 03/04 23:59');
      assert.ok(!report.products.some((p) => p.description === 'Card Index'), 'the deleted product');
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

// The page draws no state older than one it drew: a long poll's reply that
// brings a state taken before a click, arriving after the click's reply,
// leaves the page as the click left it.
test('a state older than the one drawn is not drawn', { skip: !found.includes('chromium') }, async (t) => {
  const { page } = await openConsole(t, 'chromium', 1);
  const older = await modelState(page);
  // Long polls from here on are held, then answered with the older state.
  let letGo;
  const held = new Promise((resolve) => { letGo = resolve; });
  let polls = 0;
  await page.page.route('**/api/wait*', async (route) => {
    ++polls;
    await held;
    await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ...older, version: 'older' }) });
  });
  const pollsReach = async (n) => {
    for (const end = Date.now() + 15000; polls < n;) {
      if (Date.now() > end) throw new Error('timed out waiting for ' + n + ' long polls');
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  // About...'s message box, drawn from the click's reply.
  await page.chord('Alt', 'a');
  const BOX = '.window[data-kind="messagebox"]';
  await page.waitFor(BOX);
  await pollsReach(1);
  letGo();
  // The page polls again only once it took the held reply in.
  await pollsReach(2);
  assert.equal(await page.count(BOX), 1, 'the box stays');
  await page.page.unroute('**/api/wait*');
  await page.press('Enter');
  await page.waitGone(BOX);
  assert.deepEqual(page.errors, []);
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
