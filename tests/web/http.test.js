'use strict';
// merolin as CGI under lighttpd, asked over plain HTTP; pages are compared as
// bytes through a latin1 view, Japanese texts as their code page 932 bytes.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSite, bytes, formData, pagePairs, two } = require('./lib/site');

let site;
before(async () => { site = await startSite(); });
after(async () => { if (site) await site.stop(); });

// Every request leaves the CGI folder as it found it: the export goes into a
// file of the run's own, removed before the response is complete.
async function ask(options) {
  const res = await site.request(options);
  assert.deepEqual(site.listing(), site.initialListing, `a file was left behind in the CGI folder by ${options.target} ${options.body ?? ''}`);
  return { ...res, page: res.body.toString('latin1') };
}

const post = (pairs) => ask({ method: 'POST', target: site.cgiPath, body: formData(pairs) });

const escapeRegExp = (s) => s.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&');

// A bar cell of the given background whose label is the whole message.
function barCell(colour, message) {
  return new RegExp(`<td width='\\d+' height='15' bgcolor='${colour}'><font color='#[0-9a-f]{6}'>${escapeRegExp(bytes(message))}  </font></td>`);
}

function assertPageFrame(res) {
  assert.equal(res.status, 200);
  assert.match(res.headers['content-type'] ?? '', /^text\/html/);
  // The server takes the CGI header off; nothing, not even the exporter's
  // chatter, may come before the page.
  assert.ok(res.page.startsWith('<html>\n'), `page starts with ${JSON.stringify(res.page.slice(0, 40))}`);
  assert.ok(res.page.endsWith('</html>\n'), 'page is complete');
}

function assertDayPage(res, { day, members, absent = [] }) {
  assertPageFrame(res);
  assert.ok(res.page.includes("<form name='TOLV'"), `a day page, not an error page:\n${res.body.toString('latin1').slice(0, 2000)}`);
  assert.ok(res.page.includes(`<option value='${two(day)}' selected>`), `day ${day} is marked`);
  assert.ok(res.page.includes(`<input type='input' name='grp' value='${bytes('パパ')}'`), 'group field holds パパ');
  for (const name of members) assert.ok(res.page.includes(bytes(name)), `${name} has a row`);
  for (const name of absent) assert.ok(!res.page.includes(bytes(name)), `${name} has no row`);
}

function assertErrorPage(res, message) {
  assertPageFrame(res);
  assert.ok(!res.page.includes("<form name='TOLV'"), 'an error page, not a day page');
  assert.ok(res.page.includes(`<font color='#ff0000'><b>${bytes(message)}`),
    `error page says ${message}:\n${res.page.slice(res.page.indexOf('<pre>'), res.page.indexOf('<pre>') + 300)}`);
}

const todaysMembers = ['山田太郎', '佐藤花子', '鈴木一郎'];

test('the link of the usage text gives the day page of the schedule', async () => {
  const c = site.cal;
  const query = `sch=%83p%83p${c.yyyymm}.sch&sel=${c.year}%2F${two(c.month)}%2F${two(c.day)}&csv=tolv.csv&disp=D&mode=B&msg=Y`;
  const res = await ask({ target: `${site.cgiPath}?${query}` });
  assertDayPage(res, { day: c.day, members: todaysMembers, absent: ['田中次郎', '高橋三郎'] });
  assert.ok(res.page.includes("<img src='time_bar.gif' height='18' width='720'>"));
  // Colours come from パパ.type, found from the group name.
  assert.match(res.page, barCell('#e63c3c', '定例会議'));
  assert.match(res.page, barCell('#4682e6', '資料作成'));  // overlaps 定例会議
  assert.match(res.page, barCell('#00a05a', '出張'));
  assert.match(res.page, new RegExp(`<td>[^<]*${escapeRegExp(bytes('朝練'))}</td>`), 'the 07:00 entry is a text line');
});

test("the page's own form, posted in Shift_JIS, gives the day it names", async () => {
  const c = site.cal;
  const pairs = pagePairs(c, c.other);
  assert.ok(formData(pairs).includes(`sch=%83p%83p${c.yyyymm}.sch`));
  const res = await post(pairs);
  assertDayPage(res, { day: c.other, members: ['鈴木一郎', '佐藤花子'], absent: ['山田太郎', '田中次郎'] });
  assert.match(res.page, barCell('#e63c3c', '打合せ'));
  assert.match(res.page, barCell('#4682e6', '研修'));
});

test('a group name alone is completed to the current month', async () => {
  const res = await post([['sch', 'パパ'], ['sel', 'today']]);
  assertDayPage(res, { day: site.cal.day, members: todaysMembers });
});

test('file names that leave the CGI folder are refused', async (t) => {
  const c = site.cal;
  const month = `パパ${c.yyyymm}.sch`;
  // Each schedule named here exists, so only the refusal explains the error.
  const cases = [
    ['a ".." component', [['sch', `../tolv/${month}`], ['sel', 'today']],
      `スケジュールファイル *.sch (../tolv/${month})がありません。`],
    ['an absolute schedule', [['sch', `${site.cgiDir}/${month}`], ['sel', 'today']],
      `スケジュールファイル *.sch (${site.cgiDir}/${month})がありません。`],
    ['a group with ".." checked after completion', [['sch', '../tolv/パパ'], ['sel', 'today']],
      `スケジュールファイル *.sch (../tolv/${month})がありません。`],
    ['an absolute csv', [['sch', 'non'], ['csv', '/etc/hostname'], ['sel', 'today']],
      'CSV 入力 ファイル(/etc/hostname)がありません。'],
    ['a csv with ".."', [['sch', 'non'], ['csv', '../tolv/keep.csv'], ['sel', 'today']],
      'CSV 入力 ファイル(../tolv/keep.csv)がありません。'],
  ];
  for (const [name, pairs, message] of cases) {
    await t.test(name, async () => assertErrorPage(await post(pairs), message));
  }
});

test('a refused colour file name counts as no colour file', async () => {
  const base = [['sch', 'パパ'], ['sel', 'today']];
  const named = await post([...base, ['type', 'パパ.type']]);
  assert.match(named.page, barCell('#e63c3c', '定例会議'));
  // The same file reached through "..": not opened, yet the page is whole.
  const refused = await post([...base, ['type', '../tolv/パパ.type']]);
  assertDayPage(refused, { day: site.cal.day, members: todaysMembers });
  assert.ok(!refused.page.includes("bgcolor='#e63c3c'"), 'no colour from the refused file');
});

test("a request's csv is never written: the export goes elsewhere", async () => {
  const exported = await post([['sch', 'パパ'], ['sel', 'today'], ['csv', 'keep.csv']]);
  assertDayPage(exported, { day: site.cal.day, members: todaysMembers, absent: ['高橋三郎'] });
  assert.deepEqual(site.readCgiFile('keep.csv'), site.keepCsv, 'keep.csv unchanged');

  // With "non" the request's csv is read as it is, and left in place.
  const read = await post([['sch', 'non'], ['sel', 'today'], ['csv', 'keep.csv'], ['type', 'パパ.type']]);
  assertPageFrame(read);
  assert.ok(read.page.includes(bytes('高橋三郎')));
  assert.ok(!read.page.includes(bytes('山田太郎')));
  assert.deepEqual(site.readCgiFile('keep.csv'), site.keepCsv, 'keep.csv unchanged');
});
