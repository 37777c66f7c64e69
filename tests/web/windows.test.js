'use strict';
// The Windows build under a real web server: lighttpd, configured by
// deploy/lighttpd.conf, runs merolin.exe through Wine (lib/wine_site.js). The same checks as for the Linux build —
// the page, Chromium's form post, nothing left behind — plus concurrent
// POSTs. Each request costs two Wine processes, merolin and the exporter.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startWineSite } = require('./lib/wine_site');
const { requireProgram, requireNodePackage, bytes, formData, pagePairs, two } = require('./lib/site');

let site;
before(async () => { site = await startWineSite(); });
after(async () => { if (site) await site.stop(); });

const escapeRegExp = (s) => s.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&');
const barCell = (colour, message) => new RegExp(
  `<td width='\\d+' height='15' bgcolor='${colour}'><font color='#[0-9a-f]{6}'>${escapeRegExp(bytes(message))}  </font></td>`);

async function ask(options) {
  const res = await site.request(options);
  assert.deepEqual(site.listing(), site.initialListing, `a file was left behind by ${options.method ?? 'GET'} ${options.target}`);
  return { ...res, page: res.body.toString('latin1') };
}

function assertDayPage(res, day) {
  assert.equal(res.status, 200);
  assert.match(res.headers['content-type'] ?? '', /^text\/html/);
  // Standard output is in text mode: every line of the page ends in CR LF.
  assert.ok(res.page.startsWith('<html>\r\n'), `page starts with ${JSON.stringify(res.page.slice(0, 40))}`);
  assert.ok(res.page.endsWith('</html>\r\n'), 'page is complete');
  assert.equal(res.page.split('\n').length, res.page.split('\r\n').length, 'no line feed without its CR');
  assert.ok(res.page.includes("<form name='TOLV'"), `a day page, not an error page:\n${res.page.slice(0, 1500)}`);
  assert.ok(res.page.includes(`<option value='${two(day)}' selected>`), `day ${day} is marked`);
  assert.ok(res.page.includes(`name='grp' value='${bytes('パパ')}'`), 'group field holds パパ');
}

test('the link of the usage text gives the day page, coloured, with nothing left behind', async () => {
  const c = site.cal;
  const query = `sch=%83p%83p${c.yyyymm}.sch&sel=${c.year}%2F${two(c.month)}%2F${two(c.day)}&csv=tolv.csv&disp=D&mode=B&msg=Y`;
  const res = await ask({ target: `${site.cgiPath}?${query}` });
  assertDayPage(res, c.day);
  for (const name of ['山田太郎', '佐藤花子', '鈴木一郎']) assert.ok(res.page.includes(bytes(name)), `${name} has a row`);
  assert.match(res.page, barCell('#e63c3c', '定例会議'));
  assert.match(res.page, barCell('#00a05a', '出張'));
  const image = await site.request({ target: '/cgi-bin/tolv/time_bar.gif' });
  assert.equal(image.status, 200);
  // deploy/lighttpd.conf serves nothing else of the folder.
  for (const name of ['kalvo.exe', 'keep.csv', '%E3%83%91%E3%83%91.type', `%E3%83%91%E3%83%91${c.yyyymm}.sch`]) {
    const res = await ask({ target: `/cgi-bin/tolv/${name}` });
    assert.equal(res.status, 403, name);
  }
});

test("Chromium posts the page's form and gets the day it chose", async () => {
  const { chromium } = requireNodePackage('playwright-core');
  const dir = (name) => {
    const folder = path.join(site.root, name);
    fs.mkdirSync(folder);
    return folder;
  };
  const browser = await chromium.launchPersistentContext(dir('profile'), {
    executablePath: requireProgram('chromium'),
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
    env: { ...process.env, HOME: dir('home'), TMPDIR: dir('tmp') },
    timeout: 60000,
  });
  try {
    const page = browser.pages()[0] ?? await browser.newPage();
    const c = site.example;  // パパ on 15 December 2002, the bundled example
    await page.goto(`${site.baseUrl}${site.cgiPath}?sch=%83p%83p${c.yyyymm}.sch&sel=${c.year}%2F${two(c.month)}%2F${two(c.day)}`);
    assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
    assert.equal(await page.inputValue('input[name=grp]'), 'パパ');
    const [posted] = await Promise.all([
      page.waitForRequest((r) => r.method() === 'POST'),
      page.waitForNavigation(),
      page.selectOption('select[name=dd]', '16'),
    ]);
    const body = posted.postDataBuffer().toString('latin1');
    assert.ok(body.includes(`sch=%83p%83p${c.yyyymm}.sch`), body);
    const marked = await page.$$eval('select option[selected]', (options) => options.map((o) => o.value));
    assert.deepEqual(marked, [String(c.year), two(c.month), '16']);
    const bars = await page.$$eval('td[bgcolor] > font', (fonts) =>
      fonts.filter((f) => f.textContent.trim() !== '').map((f) => [f.parentElement.getAttribute('bgcolor'), f.textContent.trim()]));
    assert.deepEqual(bars, [['#e63c3c', '翌日の']]);
    assert.deepEqual(site.listing(), site.initialListing, 'a file was left behind');
  } finally {
    await browser.close();
  }
});

test('50 POSTs, four at a time, all give the same complete page', async () => {
  const c = site.cal;
  const body = formData(pagePairs(c, c.day).filter(([name]) => name !== 'csv' && name !== 'type'));
  const pages = [];
  let next = 0;
  const started = Date.now();
  await Promise.all(Array.from({ length: 4 }, async () => {
    while (next < 50) {
      next += 1;
      const res = await site.request({ method: 'POST', target: site.cgiPath, body });
      pages.push({ status: res.status, page: res.body.toString('latin1') });
    }
  }));
  const seconds = (Date.now() - started) / 1000;
  console.log(`50 POSTs at concurrency 4 in ${seconds.toFixed(1)} s (${(50 / seconds).toFixed(1)} requests/s)`);
  assert.equal(pages.length, 50);
  assertDayPage({ ...pages[0], headers: { 'content-type': 'text/html' } }, c.day);
  assert.match(pages[0].page, barCell('#e63c3c', '定例会議'));
  for (const p of pages) {
    assert.equal(p.status, 200);
    assert.equal(p.page, pages[0].page);
  }
  assert.deepEqual(site.listing(), site.initialListing, 'a file was left behind');
});
