'use strict';
// The day page as a person sees it: Debian's Chromium, headless, driven by
// playwright-core, loads it through lighttpd and uses its form.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startSite, requireProgram, requireNodePackage, two } = require('./lib/site');

let site;
let browser;
let page;

before(async () => {
  const { chromium } = requireNodePackage('playwright-core');
  const executablePath = requireProgram('chromium');
  site = await startSite();
  // A profile, home and temporary folder of its own, so that the browser
  // writes nothing outside the site's folder.
  const dir = (name) => {
    const folder = path.join(site.root, name);
    fs.mkdirSync(folder);
    return folder;
  };
  browser = await chromium.launchPersistentContext(dir('profile'), {
    executablePath,
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
    env: { ...process.env, HOME: dir('home'), TMPDIR: dir('tmp') },
    viewport: { width: 1100, height: 500 },
    timeout: 60000,
  });
  page = browser.pages()[0] ?? await browser.newPage();
});

after(async () => {
  if (browser) await browser.close();
  if (site) await site.stop();
});

async function screenshot(name) {
  const file = path.join(site.root, name);
  await page.screenshot({ path: file, fullPage: true });
  console.log(`screenshot: ${file}`);
}

const dayLink = (c, day) =>
  `${site.baseUrl}${site.cgiPath}?sch=%83p%83p${c.yyyymm}.sch&sel=${c.year}%2F${two(c.month)}%2F${two(day)}` +
  '&csv=tolv.csv&disp=D&mode=B&msg=Y';

// The bar cells with a label, as [background, label] pairs.
const bars = () => page.$$eval('td[bgcolor] > font', (fonts) =>
  fonts.filter((f) => f.textContent.trim() !== '').map((f) => [f.parentElement.getAttribute('bgcolor'), f.textContent.trim()]));

test("the current month's page decodes as Shift_JIS and shows its axis and bars", async () => {
  const c = site.cal;
  const res = await page.goto(dayLink(c, c.day));
  assert.equal(res.status(), 200);
  assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
  const text = await page.evaluate(() => document.body.innerText);
  for (const label of ['グループ：', '名前', '山田太郎', '佐藤花子', '鈴木一郎', '07:00 ～ 7:45 朝練']) {
    assert.ok(text.includes(label), `${label} in the page text`);
  }
  const axis = await page.$eval("img[src='time_bar.gif']", (img) => ({ complete: img.complete, width: img.naturalWidth }));
  assert.deepEqual(axis, { complete: true, width: 720 });
  assert.deepEqual((await bars()).filter(([, label]) => label === '定例会議'), [['#e63c3c', '定例会議']]);
  assert.equal(await page.inputValue('input[name=grp]'), 'パパ');
  await screenshot('current-month.png');
});

test('the bundled example shows its bars', async () => {
  const c = site.example;  // パパ on 15 December 2002, the demo's page
  await page.goto(dayLink(c, c.day));
  assert.equal(await page.$eval('select[name=dd]', (s) => s.value), two(c.day));
  const example = await bars();
  for (const bar of [['#e63c3c', '定例会議'], ['#ffc800', '来客対'], ['#4682e6', '開発作業'], ['#00a05a', '外出（横浜）'],
                     ['#aaaaaa', '休暇']]) {
    assert.ok(example.some(([colour, label]) => colour === bar[0] && label === bar[1]), `${bar} among ${example}`);
  }
});

test("choosing another day on the current month's page lands on that day of this year", async () => {
  const c = site.cal;
  await page.goto(dayLink(c, c.day));
  // The selects show the page's own day, this year included.
  const shown = await page.$$eval('select', (selects) => selects.map((s) => s.value));
  assert.deepEqual(shown, [String(c.year), two(c.month), two(c.day)]);

  // The select's onchange runs tolv_view(), which fills sch and sel and submits.
  const [posted] = await Promise.all([
    page.waitForRequest((r) => r.method() === 'POST'),
    page.waitForNavigation(),
    page.selectOption('select[name=dd]', two(c.other)),
  ]);
  const body = posted.postDataBuffer().toString('latin1');
  for (const pair of ['grp=%83p%83p', `sch=%83p%83p${c.yyyymm}.sch`, `sel=${c.year}%2F${two(c.month)}%2F${two(c.other)}`]) {
    assert.ok(body.includes(pair), `${pair} in the posted form: ${body}`);
  }

  assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
  const marked = await page.$$eval('select option[selected]', (options) => options.map((o) => o.value));
  assert.deepEqual(marked, [String(c.year), two(c.month), two(c.other)]);
  assert.equal(await page.inputValue('input[name=grp]'), 'パパ');
  assert.deepEqual((await bars()).sort(), [['#4682e6', '研修'], ['#e63c3c', '打合せ']]);
  assert.deepEqual(site.listing(), site.initialListing, 'a file was left behind in the CGI folder');
  await screenshot('other-day.png');
});

test('a link that sets path to a script or another host gives a form that posts to the program', async () => {
  const c = site.example;
  let dialogs = 0;
  const onDialog = (d) => { dialogs += 1; d.dismiss(); };
  page.on('dialog', onDialog);
  try {
    for (const crafted of ['javascript:alert(document.domain)//', '+JaVaScRiPt:alert(1)//',
      'http://elsewhere.invalid/x', '%2F%5Celsewhere.invalid/x']) {
      await page.goto(`${dayLink(c, c.day)}&path=${crafted}`);
      assert.equal(await page.$eval('form', (f) => f.getAttribute('action')), site.cgiPath, crafted);
      const [posted] = await Promise.all([
        page.waitForRequest((r) => r.method() === 'POST'),
        page.waitForNavigation(),
        page.selectOption('select[name=dd]', two(c.other)),
      ]);
      assert.equal(posted.url(), `${site.baseUrl}${site.cgiPath}`, crafted);
      assert.equal(await page.$eval('select[name=dd]', (s) => s.value), two(c.other), crafted);
    }
  } finally {
    page.off('dialog', onDialog);
  }
  assert.equal(dialogs, 0, 'a script of the link ran');
});
