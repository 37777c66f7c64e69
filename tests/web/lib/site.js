'use strict';
// A throw-away web site for one test file: merolin installed as the deploy/
// folder documents it, under a lighttpd, Apache or nginx of its own on
// 127.0.0.1 (lib/servers.js), with the stand-in exporter beside it and a
// schedule of the group パパ for the current month.

const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const http = require('node:http');
const { execFileSync, spawnSync } = require('node:child_process');
const { startServer, serverUser, findProgram, requireProgram, HINT } = require('./servers');

const FIXTURES = path.join(__dirname, '..', 'fixtures');
const CGI_PATH = '/cgi-bin/tolv/merolin.exe';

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

// A text as it stands in a URL's path, a byte each escape.
function urlPath(text) {
  return percent(sjis(text));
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

// The test and every run of merolin it starts (through the server or from
// the command line) share one zone, chosen so that it is about noon there
// when the site is set up: "today" then stays the day the fixtures were
// written for during the next eleven hours, also when the machine's own
// midnight or month's end falls within the run.
function noonZone(now = Date.now()) {
  const hours = 12 - new Date(now).getUTCHours();  // -11 to 12
  // POSIX counts zones west of Greenwich positive: <+09>-9 is nine hours ahead.
  const tz = `<${hours < 0 ? '-' : '+'}${two(Math.abs(hours))}>${hours === 0 ? 0 : -hours}`;
  const local = new Date(now + hours * 3600 * 1000);
  return { tz, today: [local.getUTCFullYear(), local.getUTCMonth() + 1, local.getUTCDate()] };
}

// A day and two other days of its month, as the fixtures use them.
function calendar(year, month, day) {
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
    req.setTimeout(60000, () => req.destroy(new Error(`no answer to ${method} ${target}`)));
    req.end(data);
  });
}

// Debian's Chromium, headless, with a profile, home and temporary folder
// inside `root`, so that it writes nothing outside the test's folder.
async function openBrowser(root) {
  const { chromium } = requireNodePackage('playwright-core');
  const dir = fs.mkdtempSync(path.join(root, 'browser-'));
  const sub = (name) => {
    const folder = path.join(dir, name);
    fs.mkdirSync(folder);
    return folder;
  };
  return chromium.launchPersistentContext(sub('profile'), {
    executablePath: requireProgram('chromium'),
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
    env: { ...process.env, HOME: sub('home'), TMPDIR: sub('tmp') },
    timeout: 60000,
  });
}

// The installed tree, as `cmake --install` lays it out under a prefix, with
// what the deployment adds to the CGI folder: the exporter, schedules and
// colour files, and files nobody meant to publish.
function installTree(prefix, built, cal, user, exporter) {
  const cgiDir = path.join(prefix, 'cgi-bin', 'tolv');
  fs.mkdirSync(cgiDir, { recursive: true, mode: 0o755 });
  const inCgi = (name) => Buffer.concat([Buffer.from(cgiDir + '/'), Buffer.isBuffer(name) ? name : Buffer.from(name)]);

  for (const [from, to] of [[built.MEROLIN_BINARY, 'merolin.exe'], [exporter ?? built.KALVO_STUB, 'kalvo.exe']]) {
    fs.copyFileSync(from, path.join(cgiDir, to));
    fs.chmodSync(path.join(cgiDir, to), 0o755);
  }
  fs.copyFileSync(built.TIME_BAR_GIF, path.join(cgiDir, 'time_bar.gif'));
  // The stand-in exporter copies the schedule's bytes, so the schedule
  // fixture is the CSV text the real exporter would write. Besides the
  // current month, December 2002, the bundled example of the demo.
  const keepCsv = fixture('keep.csv', cal);
  const files = [
    [`パパ${cal.yyyymm}.sch`, fixture('schedule.csv', cal)],
    ['パパ200212.sch', bundled('papa200212.csv')],
    ['パパ.type', bundled('papa.type')],
    ['keep.csv', keepCsv],
    // An export someone saved by hand, and a leftover copy of the program.
    ['K.CSV', keepCsv],
    ['merolin.exe.bak', Buffer.from('#!/bin/sh\necho not for running\n')],
  ];
  for (const [name, content] of files) fs.writeFileSync(inCgi(sjis(name)), content);
  // Each run writes its export into the folder, as the server's user; as the
  // README advises, root keeps the folder and the sticky bit keeps that user
  // from replacing what root put there.
  if (user) {
    fs.chownSync(cgiDir, 0, user.gid);
    fs.chmodSync(cgiDir, 0o1775);
  }
  return { cgiDir, inCgi, keepCsv };
}

// options.server: 'lighttpd' (the default), 'apache' or 'nginx';
// options.cgiTimeout: the server ends a CGI that has sent nothing for a
// second; options.cgiEnv: more variables for the CGI's environment;
// options.exporter: the file installed as kalvo.exe (the stand-in if not).
async function startSite(options = {}) {
  const built = requireBuildOutputs();
  const serverName = options.server ?? 'lighttpd';
  const zone = noonZone();
  const cal = calendar(...zone.today);
  const example = calendar(2002, 12, 15);
  const user = serverUser();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `merolin-web-${serverName}-`));
  // The server's user must reach the tree, which stands for /srv/merolin.
  fs.chmodSync(root, 0o755);
  const prefix = path.join(root, 'srv');
  const { cgiDir, inCgi, keepCsv } = installTree(prefix, built, cal, user, options.exporter);
  const docroot = path.join(root, 'htdocs');
  fs.mkdirSync(docroot);

  let server;
  try {
    server = await startServer(serverName, {
      root, prefix, docroot, user,
      cgiEnv: { TZ: zone.tz, ...options.cgiEnv },
      cgiTimeout: Boolean(options.cgiTimeout),
    });
  } catch (e) {
    fs.rmSync(root, { recursive: true, force: true });
    throw e;
  }

  const listing = () => fs.readdirSync(cgiDir, { encoding: 'buffer' }).map((n) => n.toString('latin1')).sort();
  // Exporters (and runs of merolin) still running from this site's folder,
  // whoever started them.
  const liveProcesses = (name) => fs.readdirSync('/proc').filter((pid) => {
    if (!/^\d+$/.test(pid)) return false;
    try { return fs.readlinkSync(`/proc/${pid}/exe`) === path.join(cgiDir, name); } catch { return false; }
  });
  const liveExporters = () => liveProcesses('kalvo.exe');
  const liveRuns = () => liveProcesses('merolin.exe');

  return {
    root, cgiDir, cal, example, keepCsv, tz: zone.tz, user,
    server: serverName,
    port: server.port,
    baseUrl: `http://127.0.0.1:${server.port}`,
    cgiPath: CGI_PATH,
    initialListing: listing(),
    listing,
    liveExporters,
    liveRuns,
    readCgiFile: (name) => fs.readFileSync(inCgi(name)),
    request: (opts) => request(server.port, opts),
    errorLog: () => server.logs(),
    // merolin from the command line in its installed folder, as a person
    // runs it there; args are texts, given to it in code page 932. With
    // asServerUser it runs as the server's user, with env added.
    runCommandLine(args, { env = {}, asServerUser = false } = {}) {
      // node cannot put bytes that are not UTF-8 into argv, so a shell makes
      // each argument from octal escapes.
      const octal = (arg) => [...sjis(arg)].map((b) => '\\' + b.toString(8).padStart(3, '0')).join('');
      const script = 'for a; do set -- "$@" "$(printf "$a")"; shift; done; exec ./merolin.exe "$@"';
      const run = spawnSync('/bin/sh', ['-c', script, 'sh', ...args.map(octal)], {
        cwd: cgiDir, env: { PATH: '/usr/bin:/bin', TZ: zone.tz, ...env }, timeout: 60000,
        ...(asServerUser && user ? { uid: user.uid, gid: user.gid } : {}),
      });
      if (run.error) throw run.error;
      return { status: run.status, stdout: run.stdout };
    },
    async stop() {
      await server.stop();
      if (process.env.MEROLIN_WEB_KEEP) console.log(`site kept in ${root}`);
      else fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

module.exports = {
  startSite, openBrowser, findProgram, requireProgram, requireNodePackage, sjis, bytes, urlPath, formData, pagePairs, calendar, two, HINT,
  // For the site of the Windows build (lib/wine_site.js).
  fixture, bundled, request, CGI_PATH,
};
