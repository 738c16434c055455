// The browsers the console is tested in: Debian's Chromium through
// playwright-core and Debian's Firefox ESR through puppeteer-core (over
// WebDriver BiDi), both started from their installed executables; nothing is
// downloaded. Each is wrapped in the same few calls, so that one scenario
// runs in both.
'use strict';

const fs = require('node:fs');

const CHROMIUM = process.env.TARVELLE_CHROMIUM || '/usr/bin/chromium';
const FIREFOX = process.env.TARVELLE_FIREFOX || '/usr/bin/firefox-esr';

// Chromium's sandbox needs user namespaces that root does not get; it is
// switched off only then.
const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;

function available() {
  const found = [];
  if (fs.existsSync(CHROMIUM)) found.push('chromium');
  if (fs.existsSync(FIREFOX)) found.push('firefox');
  return found;
}

// A page of one browser at a zoom (1 or 2), with the calls the scenarios use.
class Page {
  constructor(kind, browser, page) {
    this.kind = kind;
    this.browser = browser;
    this.page = page;
    this.errors = [];
    const note = (e) => this.errors.push(String(e && e.message ? e.message : e));
    page.on('pageerror', note);
  }

  goto(url) { return this.page.goto(url); }
  // The page draws the windows again after every change, so elements are
  // found and clicked at their place in one go, not held across a redraw.
  async centre(selector) {
    const at = await this.until((s) => {
      const e = document.querySelector(s);
      if (!e) return null;
      // At 200% the desktop is larger than the window: scroll to it first.
      e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const r = e.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }, selector, selector);
    return at;
  }
  async click(selector) {
    const { x, y } = await this.centre(selector);
    await this.page.mouse.click(x, y);
  }
  async rightclick(selector) {
    const { x, y } = await this.centre(selector);
    await this.page.mouse.click(x, y, { button: 'right' });
  }
  // Clicks at a point of the window (CSS pixels of the viewport).
  clickAt(x, y) { return this.page.mouse.click(x, y); }
  async dblclick(selector) {
    const { x, y } = await this.centre(selector);
    await this.page.mouse.click(x, y, { clickCount: 2, count: 2 });
  }
  async hover(selector) {
    const { x, y } = await this.centre(selector);
    await this.page.mouse.move(x, y);
  }
  type(text) { return this.page.keyboard.type(text); }
  press(key) { return this.page.keyboard.press(key); }
  async chord(modifier, key) {
    await this.page.keyboard.down(modifier);
    await this.page.keyboard.press(key);
    await this.page.keyboard.up(modifier);
  }
  evaluate(fn, arg) { return this.page.evaluate(fn, arg); }
  // The whole desktop, also where it is larger than the window (200%).
  screenshot(path) { return this.page.screenshot({ path, fullPage: true }); }
  count(selector) { return this.page.evaluate((s) => document.querySelectorAll(s).length, selector); }
  text(selector) {
    return this.page.evaluate((s) => {
      const e = document.querySelector(s);
      return e ? e.textContent : null;
    }, selector);
  }
  attribute(selector, name) {
    return this.page.evaluate(([s, n]) => {
      const e = document.querySelector(s);
      return e ? e.getAttribute(n) : null;
    }, [selector, name]);
  }
  // Waits until fn (run in the page) returns something true; its value.
  async until(fn, arg, what, timeout = 15000) {
    const end = Date.now() + timeout;
    for (;;) {
      // A navigation in between replaces the page's context: ask again.
      const v = await this.page.evaluate(fn, arg).catch((e) => {
        if (/context was destroyed|navigat/i.test(String(e && e.message))) return null;
        throw e;
      });
      if (v) return v;
      if (Date.now() > end) throw new Error('timed out waiting for ' + (what || String(fn)));
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  waitFor(selector, timeout) {
    return this.until((s) => document.querySelector(s) !== null, selector, selector, timeout);
  }
  waitGone(selector, timeout) {
    return this.until((s) => document.querySelector(s) === null, selector, 'no ' + selector, timeout);
  }
  close() { return this.browser.close(); }
}

async function open(kind, zoom) {
  const viewport = { width: Math.round(1280 / zoom), height: Math.round(800 / zoom) };
  if (kind === 'chromium') {
    const { chromium } = require('playwright-core');
    const browser = await chromium.launch({
      executablePath: CHROMIUM,
      args: asRoot ? ['--no-sandbox'] : [],
    });
    const context = await browser.newContext({ viewport, deviceScaleFactor: zoom });
    return new Page(kind, browser, await context.newPage());
  }
  const puppeteer = require('puppeteer-core');
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: FIREFOX,
    headless: true,
    defaultViewport: { ...viewport, deviceScaleFactor: zoom },
  });
  const page = await browser.newPage();
  return new Page(kind, browser, page);
}

module.exports = { available, open };
