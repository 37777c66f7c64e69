'use strict';
// The Linux merolin with the scheduler's Windows exporter: lighttpd runs the
// Linux program, and the kalvo.exe beside it is deploy/wine/kalvo.exe, which
// starts the Windows stand-in under Wine, in a prefix and with a locale made
// as that file's notes say, as the server's user. Run by the Windows suite,
// which builds the stand-in (KALVO_STUB) and a Linux merolin (MEROLIN_BINARY).

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const { spawnSync } = require('node:child_process');
const { startSite, sjis, bytes, formData } = require('./lib/site');
const { serverUser } = require('./lib/servers');

const WINE = '/usr/lib/wine/wine64';
const WINESERVER = '/usr/lib/wine/wineserver';
const SCRIPT = path.join(__dirname, '..', '..', 'deploy', 'wine', 'kalvo.exe');
const HEADER = 'Content-Type: text/html\n\n';

let site;
let wine;  // the folder of the Windows program, the prefix and the locale

// A file or folder the server's user owns (when we are root).
function own(file, user) {
  if (user) fs.chownSync(file, user.uid, user.gid);
}

// As the server's user: a program with just the given environment.
function asServer(user, program, args, { env = {}, cwd } = {}) {
  const run = spawnSync(program, args, {
    cwd, env: { PATH: '/usr/bin:/bin', ...env }, timeout: 120000,
    ...(user ? { uid: user.uid, gid: user.gid } : {}),
  });
  if (run.error) throw run.error;
  return run;
}

// The script of deploy/, with its two settings pointing at the test's tree.
function deployScript(exporter, prefix) {
  const text = fs.readFileSync(SCRIPT, 'latin1');
  const settings = [[/^exporter=.*$/m, `exporter=${exporter}`], [/^prefix=.*$/m, `prefix=${prefix}`]];
  for (const [line] of settings) {
    if (!line.test(text)) throw new Error(`deploy/wine/kalvo.exe has no line ${line}: adjust this test`);
  }
  return settings.reduce((t, [line, value]) => t.replace(line, value), text);
}

before(async () => {
  for (const name of ['MEROLIN_BINARY', 'KALVO_STUB', 'TIME_BAR_GIF']) {
    if (!process.env[name] || !fs.existsSync(process.env[name])) {
      throw new Error(`${name} must name an existing file; run scripts/test --windows`);
    }
  }
  if (!fs.existsSync(WINE)) throw new Error(`${WINE} is missing: run scripts/test --windows`);
  const user = serverUser();
  wine = { root: fs.mkdtempSync(path.join(os.tmpdir(), 'merolin-wine-exporter-')), user };
  fs.chmodSync(wine.root, 0o755);
  wine.exporter = path.join(wine.root, 'kalvo', 'kalvo.exe');
  fs.mkdirSync(path.dirname(wine.exporter));
  fs.copyFileSync(process.env.KALVO_STUB, wine.exporter);
  // The locale, as the script's notes make it, into a folder of the test's
  // own instead of the system's archive; LOCPATH leads the runs to it.
  wine.locales = path.join(wine.root, 'locale');
  fs.mkdirSync(wine.locales);
  const charmap = spawnSync('/bin/sh', ['-c',
    "zcat /usr/share/i18n/charmaps/WINDOWS-31J.gz | sed 's/^<code_set_name> .*/<code_set_name> CP932/' " +
    `| localedef -f /dev/stdin -i ja_JP --no-warnings=ascii ${wine.locales}/ja_JP.CP932`]);
  assert.equal(charmap.status, 0, `localedef: ${charmap.stderr}`);
  // The prefix, the server's user's own, made as the notes say.
  wine.prefix = path.join(wine.root, 'prefix');
  fs.mkdirSync(wine.prefix, { mode: 0o700 });
  own(wine.prefix, user);
  wine.env = { LOCPATH: wine.locales };
  const boot = asServer(user, WINE, ['wineboot', '-i'], {
    env: { ...wine.env, LANG: 'ja_JP.CP932', WINEPREFIX: wine.prefix, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=' },
  });
  assert.equal(boot.status, 0, `wineboot: ${boot.stderr}`);
  const script = path.join(wine.root, 'kalvo.exe');
  fs.writeFileSync(script, deployScript(wine.exporter, wine.prefix), { encoding: 'latin1', mode: 0o755 });
  // What the Windows program was given, as it saw it, in code page 932.
  wine.logs = path.join(wine.root, 'logs');
  fs.mkdirSync(wine.logs);
  own(wine.logs, user);
  wine.argsLog = path.join(wine.logs, 'args.log');
  site = await startSite({ exporter: script, cgiEnv: { ...wine.env, KALVO_ARGS_LOG: wine.argsLog } });
});

after(async () => {
  if (site) await site.stop();
  if (!wine) return;
  if (wine.prefix && fs.existsSync(path.join(wine.prefix, 'drive_c'))) {
    asServer(wine.user, WINESERVER, ['-k'], { env: { WINEPREFIX: wine.prefix } });
    // The server's socket folder is named after the prefix's device and inode.
    const st = fs.statSync(wine.prefix);
    const name = `server-${st.dev.toString(16)}-${st.ino.toString(16)}`;
    const uid = wine.user ? wine.user.uid : process.getuid();
    fs.rmSync(path.join('/tmp', `.wine-${uid}`, name), { recursive: true, force: true });
  }
  if (process.env.MEROLIN_WEB_KEEP) console.log(`Wine tree kept in ${wine.root}`);
  else fs.rmSync(wine.root, { recursive: true, force: true });
});

const readLog = () => (fs.existsSync(wine.argsLog) ? fs.readFileSync(wine.argsLog, 'latin1') : '');
const names = (log) => log.split('\n\n').filter(Boolean).map((entry) => entry.split('\n').at(-1));

test("GET and POST through the Wine exporter give the command line's page, Shift_JIS names intact", async (t) => {
  const c = site.cal;
  const cases = [
    ['the current day', `パパ${c.yyyymm}.sch`, c.sel(c.day), '山田太郎'],
    ['the bundled example', 'パパ200212.sch', '2002/12/15', '開発作業'],
  ];
  for (const [name, sch, sel, shown] of cases) {
    await t.test(name, async () => {
      const cli = site.runCommandLine([sch, 'tolv.csv', sel], { env: wine.env, asServerUser: true });
      assert.equal(cli.stdout.subarray(0, HEADER.length).toString('latin1'), HEADER);
      const page = cli.stdout.subarray(HEADER.length);
      assert.ok(page.toString('latin1').includes(bytes(shown)),
        `the command line's page is a day page with ${shown}:\n${page.toString('latin1').slice(0, 600)}`);
      fs.rmSync(wine.argsLog, { force: true });
      const query = formData([['sch', sch], ['sel', sel]]);
      const answers = {
        GET: await site.request({ target: `${site.cgiPath}?${query}` }),
        POST: await site.request({ method: 'POST', target: site.cgiPath, body: query }),
      };
      for (const [method, res] of Object.entries(answers)) {
        assert.equal(res.status, 200, `${method}: ${site.errorLog()}`);
        assert.ok(res.body.equals(page), `${method} differs from the command line:\n${res.body.toString('latin1').slice(0, 600)}`);
      }
      console.log(`${name}: GET and POST pages equal the command line's (${page.length} bytes, with ${shown})`);
      // The Windows program got the schedule's name as code page 932 text,
      // not U+FFFD for every lead byte, and its own private export file.
      const exported = names(readLog());
      const expected = new RegExp(`^${bytes(sch).replace(/[.]/g, '\\.')},merolin-[^,]+\\.csv$`);
      assert.equal(exported.length, 2, readLog());
      for (const line of exported) assert.match(line, expected);
      assert.deepEqual(site.listing(), site.initialListing, 'a file was left behind in the CGI folder');
    });
  }
});

test('the script passes its arguments on byte for byte and the exit status back', () => {
  // node cannot put bytes that are not UTF-8 into argv: a shell makes each
  // argument from octal escapes.
  const octal = (arg) => [...sjis(arg)].map((b) => '\\' + b.toString(8).padStart(3, '0')).join('');
  const script = 'for a; do set -- "$@" "$(printf "$a")"; shift; done; exec ./kalvo.exe "$@"';
  const run = (args, env = wine.env) => asServer(wine.user, '/bin/sh', ['-c', script, 'sh', ...args.map(octal)],
    { cwd: site.cgiDir, env: { ...env, KALVO_ARGS_LOG: wine.argsLog } });
  const c = site.cal;
  fs.rmSync(wine.argsLog, { force: true });
  // 表 and ソ end in 0x5C, a backslash in ASCII.
  const cases = [
    [['/export', `パパ${c.yyyymm}.sch,wine-test.csv`], 0],
    [['/export', '表ソ.sch,wine-test-2.csv'], 1],  // no such schedule
    [['/import'], 2],
  ];
  for (const [args, status] of cases) {
    const res = run(args);
    assert.equal(res.status, status, `${args.join(' ')}: ${res.stderr}`);
  }
  const output = path.join(site.cgiDir, 'wine-test.csv');
  try {
    assert.ok(fs.readFileSync(output).equals(site.readCgiFile(sjis(`パパ${c.yyyymm}.sch`))), 'the export is the schedule');
  } finally {
    fs.rmSync(output, { force: true });
  }
  assert.deepEqual(names(readLog()), [`パパ${c.yyyymm}.sch,wine-test.csv`, '表ソ.sch,wine-test-2.csv', '/import']
    .map(bytes));
  // Without the locale it refuses, and says why, instead of mangling names.
  const bare = run(['/export', `パパ${c.yyyymm}.sch,wine-test.csv`], { LOCPATH: path.join(wine.root, 'logs') });
  assert.equal(bare.status, 1);
  assert.match(bare.stderr.toString(), /locale ja_JP\.CP932 is missing/);
  assert.ok(!fs.existsSync(output));
  assert.deepEqual(site.listing(), site.initialListing);
});
