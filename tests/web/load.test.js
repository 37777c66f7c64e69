'use strict';
// Concurrent POSTs of the day page's form from wrk, through each of the
// three servers in turn, so that their figures stand side by side in one
// run. The Lua script compares every response body with the page the
// command line gives; the figures go to the test log.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { startSite, requireProgram, formData, pagePairs } = require('./lib/site');

const REQUESTS = 300;
const CONNECTIONS = 16;  // and as many wrk threads: one connection each
const BOUND_S = 150;     // a hang bound, not a speed goal

let wrk;
before(() => { wrk = requireProgram('wrk'); });

// Runs wrk until every thread has sent its share, or the bound runs out.
function runWrk(site, body, expectFile) {
  return new Promise((resolve, reject) => {
    const child = spawn(wrk, [
      `-t${CONNECTIONS}`, `-c${CONNECTIONS}`, `-d${BOUND_S}s`, '--timeout', '60s', '--latency',
      '-s', path.join(__dirname, 'load.lua'), `${site.baseUrl}${site.cgiPath}`,
    ], {
      env: {
        ...process.env, MEROLIN_LOAD_BODY: body, MEROLIN_LOAD_EXPECT: expectFile,
        MEROLIN_LOAD_REQUESTS: String(REQUESTS), MEROLIN_LOAD_THREADS: String(CONNECTIONS),
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    let interrupted = false;
    child.stdout.on('data', (d) => {
      stdout += d;
      if (!interrupted && (stdout.match(/^merolin-load: thread done$/gm) ?? []).length === CONNECTIONS) {
        interrupted = true;
        child.kill('SIGINT');
      }
    });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), (BOUND_S + 60) * 1000);
    child.once('error', reject);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ stdout, stderr, code, signal });
    });
  });
}

const rows = [];
after(() => {
  if (rows.length === 0) return;
  const columns = ['server', 'requests', 'seconds', 'req/s', 'p50 ms', 'p90 ms', 'p99 ms', 'max ms', 'files left'];
  const fixed = (digits) => (value) => (value === undefined ? '-' : value.toFixed(digits));
  const table = [columns, ...rows.map((r) => [r.server, String(r.checked), fixed(3)(r.seconds), fixed(1)(r.req_per_s),
    ...[r.p50_ms, r.p90_ms, r.p99_ms, r.max_ms].map(fixed(2)), String(r.filesLeft)])];
  const widths = columns.map((_, i) => Math.max(...table.map((row) => row[i].length)));
  console.log(`${REQUESTS} POSTs at concurrency ${CONNECTIONS}, each server in turn:`);
  for (const row of table) console.log(row.map((cell, i) => cell.padEnd(widths[i])).join('  ').trimEnd());
});

for (const server of ['lighttpd', 'apache', 'nginx']) {
  test(`${server}: ${REQUESTS} POSTs at concurrency ${CONNECTIONS} all give the same whole page and leave no file`, async () => {
    const site = await startSite({ server });
    try {
      const c = site.cal;
      // The form as the page posts it, with csv and type left to their defaults.
      const body = formData(pagePairs(c, c.day).filter(([name]) => name !== 'csv' && name !== 'type'));
      const cli = site.runCommandLine([`パパ${c.yyyymm}.sch`, 'tolv.csv', c.sel(c.day)]);
      assert.equal(cli.status, 0);
      const expectFile = path.join(site.root, 'expected.html');
      fs.writeFileSync(expectFile, cli.stdout.subarray(cli.stdout.indexOf('\n\n') + 2));

      const run = await runWrk(site, body, expectFile);
      const figures = {};
      for (const [, name, value] of run.stdout.matchAll(/(\w+)=([\d.]+)/g)) figures[name] = Number(value);
      const filesLeft = site.listing().filter((n) => !site.initialListing.includes(n));
      rows.push({ server, ...figures, filesLeft: filesLeft.length });
      console.log(`${server}:\n${run.stdout.trimEnd().split('\n')
        .filter((l) => !/thread done|requests in|Requests\/sec|Transfer\/sec/.test(l)).join('\n')}`);

      assert.equal(run.stderr, '', 'wrk complained');
      assert.deepEqual(
        { checked: figures.checked, not_ok: figures.not_ok, differing: figures.differing, socket_errors: figures.socket_errors },
        { checked: REQUESTS, not_ok: 0, differing: 0, socket_errors: 0 },
        `not every request came back as the page within ${BOUND_S} s`);
      // Each run removes its export file before it answers.
      assert.deepEqual(filesLeft, [], 'a file was left behind in the CGI folder');
    } finally {
      await site.stop();
    }
  });
}
