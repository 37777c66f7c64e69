'use strict';
// lighttpd, Apache and nginx, each running the configuration of deploy/ as
// the README documents it: the program answers as it does from the command
// line, nothing else in its folder is served, and a CGI time-out during the
// export leaves neither the export file nor the exporter behind.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startSite, formData, urlPath } = require('./lib/site');
const { serverUser } = require('./lib/servers');

const HEADER = 'Content-Type: text/html\n\n';
const EXPORT_FILE = /^merolin-.*\.csv$/;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

for (const server of ['lighttpd', 'apache', 'nginx']) {
  describe(server, () => {
    let site;
    before(async () => { site = await startSite({ server }); });
    after(async () => { if (site) await site.stop(); });

    test('GET and POST give the bytes of the command line without its header', async (t) => {
      const c = site.cal;
      const cases = [
        ['the current day', `パパ${c.yyyymm}.sch`, c.sel(c.day)],
        ['the bundled example', 'パパ200212.sch', '2002/12/15'],
        ['a missing schedule', `ママ${c.yyyymm}.sch`, c.sel(c.day)],
      ];
      for (const [name, sch, sel] of cases) {
        await t.test(name, async () => {
          const cli = site.runCommandLine([sch, 'tolv.csv', sel]);
          assert.equal(cli.stdout.subarray(0, HEADER.length).toString('latin1'), HEADER);
          const page = cli.stdout.subarray(HEADER.length);
          const query = formData([['sch', sch], ['sel', sel]]);
          const answers = {
            GET: await site.request({ target: `${site.cgiPath}?${query}` }),
            POST: await site.request({ method: 'POST', target: site.cgiPath, body: query }),
          };
          for (const [method, res] of Object.entries(answers)) {
            assert.equal(res.status, 200, `${method}: ${res.body.toString('latin1').slice(0, 500)}\n${site.errorLog()}`);
            assert.match(res.headers['content-type'] ?? '', /^text\/html/, method);
            assert.ok(res.body.equals(page),
              `${method} differs from the command line:\n${res.body.toString('latin1').slice(0, 800)}`);
          }
          assert.deepEqual(site.listing(), site.initialListing, 'a file was left behind in the CGI folder');
        });
      }
    });

    test('only merolin.exe runs and only time_bar.gif is served; everything else is refused', async (t) => {
      const gif = await site.request({ target: '/cgi-bin/tolv/time_bar.gif' });
      assert.equal(gif.status, 200);
      assert.equal(gif.headers['content-type'], 'image/gif');
      assert.ok(gif.body.equals(site.readCgiFile('time_bar.gif')));

      const c = site.cal;
      // The exporter, schedules (the URL holds Shift_JIS bytes), the colour
      // file, CSV files in either case, a file nobody listed, the folder.
      const refused = ['kalvo.exe', `パパ${c.yyyymm}.sch`, 'パパ200212.sch', 'パパ.type', 'keep.csv', 'K.CSV',
        'merolin.exe.bak', ''];
      for (const name of refused) {
        await t.test(name === '' ? 'the folder' : name, async () => {
          const res = await site.request({ target: `/cgi-bin/tolv/${urlPath(name)}` });
          assert.equal(res.status, 403, res.body.toString('latin1').slice(0, 300));
        });
      }
      assert.deepEqual(site.listing(), site.initialListing);
    });

    // deploy/ caps a body for merolin.exe at 64 KB; the form posts well under
    // 1 KB, and a hostile body is refused before the program starts.
    test('a body up to 64 KB reaches the program and a larger one is refused', async () => {
      const query = formData([['sch', 'パパ200212.sch'], ['sel', '2002/12/15']]);
      const atCap = query + '&'.repeat(65536 - query.length);
      const ok = await site.request({ method: 'POST', target: site.cgiPath, body: atCap });
      assert.equal(ok.status, 200, site.errorLog());
      assert.match(ok.body.toString('latin1'), /<option value='15' selected>15\n/);
      const big = await site.request({ method: 'POST', target: site.cgiPath, body: atCap + '&' });
      console.log(`${server}: a body of 65537 bytes answered ${big.status}`);
      assert.equal(big.status, 413, big.body.toString('latin1').slice(0, 300));
      assert.deepEqual(site.listing(), site.initialListing);
    });

    // Apache hands a query without "=" to the program as its arguments. The
    // file it names belongs to the server's user, so only merolin itself
    // keeps it from being exported into and removed.
    test('a query without "=" never names a file to write or remove', async () => {
      const victim = path.join(site.cgiDir, 'theirs.csv');
      fs.writeFileSync(victim, 'precious\n');
      const user = serverUser();
      if (user) fs.chownSync(victim, user.uid, user.gid);
      try {
        const res = await site.request({ target: `${site.cgiPath}?${urlPath('パパ200212.sch')}+theirs.csv+2002/12/15` });
        assert.equal(res.status, 200);
        assert.equal(fs.readFileSync(victim, 'utf8'), 'precious\n');
      } finally {
        fs.rmSync(victim, { force: true });
      }
    });

    // lighttpd and Apache end a CGI that overruns their time-out with a
    // signal; the run must then stop its exporter (SIGKILL 2 s after SIGTERM
    // for one that ignores it) and remove the file before it ends.
    if (server === 'nginx') return;
    test('a CGI time-out during a slow export leaves no file and no exporter', async (t) => {
      const exporters = [
        ['an exporter that ends on SIGTERM', {}],
        ['an exporter that ignores SIGTERM', { KALVO_IGNORE_TERM: '1' }],
      ];
      for (const [name, env] of exporters) {
        await t.test(name, async () => {
          const slow = await startSite({ server, cgiTimeout: true, cgiEnv: { KALVO_DELAY_MS: '30000', ...env } });
          try {
            const initial = slow.listing();
            let exportSeen = false;
            const watch = setInterval(() => { exportSeen ||= slow.listing().some((n) => EXPORT_FILE.test(n)); }, 20);
            const started = Date.now();
            const res = await slow.request({ method: 'POST', target: slow.cgiPath, body: formData([['sch', 'パパ'], ['sel', 'today']]) });
            clearInterval(watch);
            console.log(`${server}, ${name}: the time-out answered ${res.status} after ${Date.now() - started} ms`);
            assert.ok(res.status >= 500, `the server ended the request (status ${res.status})`);
            assert.ok(exportSeen, 'the export file existed while the exporter ran');
            for (let waited = 0; waited < 10000; waited += 100) {
              if (slow.liveExporters().length === 0 && slow.listing().join('/') === initial.join('/')) break;
              await sleep(100);
            }
            assert.deepEqual(slow.liveExporters(), [], 'an exporter is still running');
            assert.deepEqual(slow.listing(), initial, 'the export file was left behind');
          } finally {
            await slow.stop();
          }
        });
      }
    });
  });
}
