'use strict';
// A throw-away web site for one test file: merolin installed as CGI under a
// lighttpd of its own on 127.0.0.1, with the stand-in exporter beside it and
// a schedule of the group パパ for the current month.

const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const net = require('node:net');
const http = require('node:http');
const { spawn, execFileSync } = require('node:child_process');

const HINT = 'run scripts/install-test-deps (as root it installs what is missing)';
const FIXTURES = path.join(__dirname, '..', 'fixtures');
const CGI_PATH = '/cgi-bin/tolv/merolin.exe';

// Looks a program up on PATH and in the sbin folders a non-root PATH lacks.
function findProgram(name) {
  const dirs = (process.env.PATH || '').split(':').filter(Boolean);
  for (const dir of [...dirs, '/usr/sbin', '/sbin', '/usr/local/sbin']) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

// Missing tools fail the test; an end-to-end test never passes by skipping.
function requireProgram(name) {
  const found = findProgram(name);
  if (!found) throw new Error(`${name} not found: ${HINT}`);
  return found;
}

function requireBuildOutputs() {
  const names = ['MEROLIN_BINARY', 'KALVO_STUB', 'TIME_BAR_GIF'];
  const values = {};
  for (const name of names) {
    const value = process.env[name];
    if (!value || !fs.existsSync(value)) {
      throw new Error(`${name} must name an existing file (got ${JSON.stringify(value)}); run these tests through ctest`);
    }
    values[name] = value;
  }
  return values;
}

function requireNodePackage(name) {
  try {
    return require(name);
  } catch {
    throw new Error(`node package ${name} is missing in tests/web: ${HINT}`);
  }
}

// Code page 932 bytes of a text, by the same converter a person would use.
const sjisCache = new Map();
function sjis(text) {
  if (!sjisCache.has(text)) {
    sjisCache.set(text, text === '' ? Buffer.alloc(0)
      : execFileSync('iconv', ['-f', 'UTF-8', '-t', 'CP932'], { input: text }));
  }
  return sjisCache.get(text);
}

// A text as the one-char-per-byte string that a latin1 view of a page uses,
// so pages can be searched and matched bytewise.
function bytes(text) {
  return sjis(text).toString('latin1');
}

// application/x-www-form-urlencoded as a browser sends it from a Shift_JIS
// page: パパ becomes %83p%83p and a blank becomes "+".
function percent(buffer) {
  let out = '';
  for (const b of buffer) {
    const c = String.fromCharCode(b);
    if (/[A-Za-z0-9*\-._]/.test(c)) out += c;
    else if (b === 0x20) out += '+';
    else out += '%' + b.toString(16).toUpperCase().padStart(2, '0');
  }
  return out;
}

function formData(pairs) {
  return pairs.map(([name, value]) => `${percent(sjis(name))}=${percent(sjis(value))}`).join('&');
}

// The fields of the day page's form as the browser posts them for a day of
// the month of `cal`, after tolv_view() has filled sch and sel.
function pagePairs(cal, day) {
  return [
    ['yy', String(cal.year)], ['mm', two(cal.month)], ['dd', two(day)], ['grp', 'パパ'],
    ['path', CGI_PATH], ['sch', `パパ${cal.yyyymm}.sch`], ['sel', cal.sel(day)], ['type', ''],
    ['csv', 'tolv.csv'], ['disp', 'D'], ['mode', 'B'], ['msg', 'Y'],
  ];
}

function two(n) {
  return String(n).padStart(2, '0');
}

// The day the site's fixture centres on, and two other days of the month.
function calendar(now = new Date()) {
  const year = now.getFullYear();
  const month = now.getMonth() + 1;
  const day = now.getDate();
  const other = day <= 14 ? day + 7 : day - 7;
  const third = day <= 14 ? day + 3 : day - 3;
  const csvDate = (d) => `${year}/${month}/${d}`;  // as the exporter writes dates
  return {
    year, month, day, other, third, csvDate,
    yyyymm: `${year}${two(month)}`,
    sel: (d) => `${year}/${two(month)}/${two(d)}`,
  };
}

function fillDates(template, cal) {
  return template
    .replaceAll('{today}', cal.csvDate(cal.day))
    .replaceAll('{other}', cal.csvDate(cal.other))
    .replaceAll('{third}', cal.csvDate(cal.third));
}

function fixture(name, cal) {
  return sjis(fillDates(fs.readFileSync(path.join(FIXTURES, name), 'utf8'), cal));
}

function bundled(name) {
  return sjis(fs.readFileSync(path.join(__dirname, '..', '..', '..', 'examples', name), 'utf8'));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function lighttpdConfig(root, port) {
  const lines = [
    `server.document-root = "${root}"`,
    'server.bind = "127.0.0.1"',
    `server.port = ${port}`,
    'server.modules = ( "mod_cgi", "mod_setenv" )',
    `server.errorlog = "${path.join(root, 'lighttpd-error.log')}"`,
    'mimetype.assign = ( ".gif" => "image/gif", ".html" => "text/html" )',
    '$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ( "/merolin.exe" => "" ) }',
  ];
  // The CGI gets no environment of ours; hand on the zone so that its
  // "today" is the test's.
  if (process.env.TZ) lines.push(`setenv.add-environment = ( "TZ" => "${process.env.TZ}" )`);
  return lines.join('\n') + '\n';
}

// makeConfig(root, port) gives the configuration; the Linux site's by default.
async function startLighttpd(root, lighttpd, makeConfig = lighttpdConfig) {
  for (let attempt = 1; ; ++attempt) {
    const port = await freePort();
    const conf = path.join(root, 'lighttpd.conf');
    fs.writeFileSync(conf, makeConfig(root, port));
    const log = fs.openSync(path.join(root, 'lighttpd-stderr.log'), 'a');
    // -i: it ends itself after a minute without requests, should we not.
    const child = spawn(lighttpd, ['-D', '-f', conf, '-i', '60'], { stdio: ['ignore', log, log] });
    fs.closeSync(log);
    let exited = false;
    child.once('exit', () => { exited = true; });
    const deadline = Date.now() + 10000;
    while (!exited && Date.now() < deadline) {
      if (await portAnswers(port)) return { child, port };
      await sleep(50);
    }
    if (!exited) child.kill('SIGKILL');
    // Another process may have taken the port between our probe and its bind.
    if (attempt === 3) {
      const errors = ['lighttpd-error.log', 'lighttpd-stderr.log']
        .map((f) => { try { return fs.readFileSync(path.join(root, f), 'utf8'); } catch { return ''; } })
        .join('');
      throw new Error(`lighttpd did not come up on 127.0.0.1:${port}:\n${errors}`);
    }
  }
}

function stopProcess(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => { clearTimeout(timer); resolve(); });
    process.kill(child.pid, 'SIGTERM');
  });
}

// One HTTP exchange on a fresh connection; the body comes back as bytes.
function request(port, { method = 'GET', target, body, headers = {} }) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : Buffer.from(body, 'latin1');
    const req = http.request({
      host: '127.0.0.1', port, method, path: target, agent: false,
      headers: data === undefined ? headers : {
        'Content-Type': 'application/x-www-form-urlencoded',
        'Content-Length': data.length,
        ...headers,
      },
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.setTimeout(30000, () => req.destroy(new Error(`no answer to ${method} ${target}`)));
    req.end(data);
  });
}

async function startSite() {
  const built = requireBuildOutputs();
  const lighttpd = requireProgram('lighttpd');
  const cal = calendar();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'merolin-web-'));
  const cgiDir = path.join(root, 'cgi-bin', 'tolv');
  fs.mkdirSync(cgiDir, { recursive: true });
  const inCgi = (name) => Buffer.concat([Buffer.from(cgiDir + '/'), Buffer.isBuffer(name) ? name : Buffer.from(name)]);

  fs.copyFileSync(built.MEROLIN_BINARY, path.join(cgiDir, 'merolin.exe'));
  fs.copyFileSync(built.KALVO_STUB, path.join(cgiDir, 'kalvo.exe'));
  fs.chmodSync(path.join(cgiDir, 'merolin.exe'), 0o755);
  fs.chmodSync(path.join(cgiDir, 'kalvo.exe'), 0o755);
  fs.copyFileSync(built.TIME_BAR_GIF, path.join(cgiDir, 'time_bar.gif'));
  // The stand-in exporter copies the schedule's bytes, so the schedule
  // fixture is the CSV text the real exporter would write. Besides the
  // current month, the month of the usage text's example: the page's year
  // select offers only 2002 to 2011, so its form can post no other years.
  // December 2002 is the bundled example of the demo, with its colour file.
  const example = calendar(new Date(2002, 11, 15));
  fs.writeFileSync(inCgi(Buffer.concat([sjis('パパ'), Buffer.from(`${cal.yyyymm}.sch`)])), fixture('schedule.csv', cal));
  fs.writeFileSync(inCgi(Buffer.concat([sjis('パパ'), Buffer.from('200212.sch')])), bundled('papa200212.csv'));
  fs.writeFileSync(inCgi(Buffer.concat([sjis('パパ'), Buffer.from('.type')])), bundled('papa.type'));
  const keepCsv = fixture('keep.csv', cal);
  fs.writeFileSync(inCgi('keep.csv'), keepCsv);

  let server;
  try {
    server = await startLighttpd(root, lighttpd);
  } catch (e) {
    fs.rmSync(root, { recursive: true, force: true });
    throw e;
  }
  const onExit = () => { try { process.kill(server.child.pid, 'SIGKILL'); } catch {} };
  process.once('exit', onExit);

  const listing = () => fs.readdirSync(cgiDir, { encoding: 'buffer' }).map((n) => n.toString('latin1')).sort();
  return {
    root, cgiDir, cal, example, keepCsv, lighttpd,
    port: server.port,
    pid: server.child.pid,
    baseUrl: `http://127.0.0.1:${server.port}`,
    cgiPath: CGI_PATH,
    initialListing: listing(),
    listing,
    readCgiFile: (name) => fs.readFileSync(inCgi(name)),
    request: (options) => request(server.port, options),
    errorLog: () => { try { return fs.readFileSync(path.join(root, 'lighttpd-error.log'), 'utf8'); } catch { return ''; } },
    async stop() {
      process.removeListener('exit', onExit);
      await stopProcess(server.child);
      if (process.env.MEROLIN_WEB_KEEP) console.log(`site kept in ${root}`);
      else fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

module.exports = {
  startSite, findProgram, requireProgram, requireNodePackage, sjis, bytes, formData, pagePairs, calendar, two, HINT,
  // For sites of other builds (lib/wine_site.js).
  fixture, bundled, startLighttpd, stopProcess, request, CGI_PATH,
};
