'use strict';
// Concurrent POSTs of the day page's form through lighttpd, from wrk. The
// Lua script looks at every response body; the figures go to the test log.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');
const { startSite, requireProgram, formData, pagePairs } = require('./lib/site');

const THREADS = 4;
const CONNECTIONS = 16;
const PER_THREAD = 64;  // 256 requests in all
const SECONDS = 20;     // the other bound; wrk always runs this long

let site;
let wrk;
before(async () => {
  wrk = requireProgram('wrk');
  site = await startSite();
});
after(async () => { if (site) await site.stop(); });

test('every response under concurrent load is a whole day page, and no file stays behind', async () => {
  const c = site.cal;
  // The form as the page posts it, with csv and type left to their defaults.
  const body = formData(pagePairs(c, c.day).filter(([name]) => name !== 'csv' && name !== 'type'));
  const { stdout } = await promisify(execFile)(wrk, [
    `-t${THREADS}`, `-c${CONNECTIONS}`, `-d${SECONDS}s`, '--timeout', '10s', '--latency',
    '-s', path.join(__dirname, 'load.lua'), `${site.baseUrl}${site.cgiPath}`,
  ], {
    env: { ...process.env, MEROLIN_LOAD_BODY: body, MEROLIN_LOAD_PER_THREAD: String(PER_THREAD) },
    timeout: (SECONDS + 30) * 1000,
  });
  // wrk's own rate divides by the whole -d, also after every thread stopped
  // at its cap; the script's req_per_s runs from first start to last response.
  console.log(stdout.trimEnd().split('\n').filter((l) => !/requests in|Requests\/sec|Transfer\/sec/.test(l)).join('\n'));

  const figures = {};
  for (const [, name, value] of stdout.matchAll(/(\w+)=([\d.]+)/g)) figures[name] = Number(value);
  assert.ok(figures.checked >= 200, `only ${figures.checked} responses came back within ${SECONDS} s`);
  assert.deepEqual(
    { not_ok: figures.not_ok, incomplete: figures.incomplete, error_pages: figures.error_pages,
      unbarred: figures.unbarred, socket_errors: figures.socket_errors },
    { not_ok: 0, incomplete: 0, error_pages: 0, unbarred: 0, socket_errors: 0 });
  // Requests still running when wrk's time ran out finish on their own (the
  // server lets a CGI run to its end), so give their files time to go.
  for (let waited = 0; waited < 30000 && site.listing().length !== site.initialListing.length; waited += 100) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.deepEqual(site.listing(), site.initialListing, 'a file was left behind in the CGI folder');
});
