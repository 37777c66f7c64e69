'use strict';
// The site of lib/site.js for the Windows build: lighttpd, configured by
// deploy/lighttpd.conf, runs merolin.exe through Wine, with the Windows
// stand-in exporter beside it. The Wine prefix is the one scripts/test
// --windows made for its run (MEROLIN_WINEPREFIX); Wine wants a prefix that
// belongs to the user it runs as, so lighttpd runs as we do.

const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const { spawn } = require('node:child_process');
const { requireProgram, calendar, fixture, bundled, request, CGI_PATH } = require('./site');
const { freePort, answers } = require('./servers');

const WINE = '/usr/lib/wine/wine64';
const DEPLOY = path.join(__dirname, '..', '..', '..', 'deploy', 'lighttpd.conf');

function requireInputs() {
  const values = {};
  for (const name of ['MEROLIN_BINARY', 'KALVO_STUB', 'TIME_BAR_GIF', 'MEROLIN_WINEPREFIX']) {
    const value = process.env[name];
    if (!value || !fs.existsSync(value)) {
      throw new Error(`${name} must name an existing path (got ${JSON.stringify(value)}); run scripts/test --windows`);
    }
    values[name] = value;
  }
  if (!fs.existsSync(WINE)) throw new Error(`${WINE} is missing: run scripts/test --windows`);
  return values;
}

// deploy/lighttpd.conf for the test's tree, with merolin.exe run by Wine.
function deployFragment(prefix, wrapper) {
  const cgi = 'cgi.assign = ( "/merolin.exe" => "" )';
  const text = fs.readFileSync(DEPLOY, 'utf8');
  if (!text.includes('/srv/merolin') || !text.includes(cgi)) {
    throw new Error(`${DEPLOY} changed: adjust lib/wine_site.js`);
  }
  return text.replaceAll('/srv/merolin', prefix).replace(cgi, `cgi.assign = ( "/merolin.exe" => "${wrapper}" )`);
}

function lighttpdConfig(dir, docroot, port, prefix) {
  // A CGI gets none of the server's environment: Wine's settings come by
  // setenv. The wrapper turns off address-space randomisation, without
  // which about one Wine start in a thousand fails under parallel load.
  const env = {
    WINEPREFIX: prefix, HOME: process.env.HOME || os.homedir(), WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml=', LANG: 'C.UTF-8',
  };
  if (process.env.TZ) env.TZ = process.env.TZ;
  return [
    `server.document-root = "${docroot}"`,
    'server.bind = "127.0.0.1"',
    `server.port = ${port}`,
    `server.errorlog = "${dir}/error.log"`,
    'server.modules = ( "mod_setenv" )',
    `setenv.add-environment = ( ${Object.entries(env).map(([k, v]) => `"${k}" => "${v}"`).join(', ')} )`,
    `include "${dir}/merolin.conf"`,
  ].join('\n') + '\n';
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function startLighttpd(dir, docroot, prefix) {
  const program = requireProgram('lighttpd');
  for (let attempt = 1; ; ++attempt) {
    const port = await freePort();
    const conf = path.join(dir, 'lighttpd.conf');
    fs.writeFileSync(conf, lighttpdConfig(dir, docroot, port, prefix));
    const log = fs.openSync(path.join(dir, 'stderr.log'), 'a');
    // -i: it ends itself after a minute without requests, should we not.
    const child = spawn(program, ['-D', '-f', conf, '-i', '60'], { stdio: ['ignore', log, log] });
    fs.closeSync(log);
    let exited = false;
    child.once('exit', () => { exited = true; });
    for (const deadline = Date.now() + 10000; !exited && Date.now() < deadline; await sleep(50)) {
      if (await answers(port)) return { child, port };
    }
    if (!exited) child.kill('SIGKILL');
    // Another process may have taken the port between our probe and its bind.
    if (attempt === 3) {
      const logs = ['error.log', 'stderr.log']
        .map((f) => { try { return fs.readFileSync(path.join(dir, f), 'utf8'); } catch { return ''; } }).join('');
      throw new Error(`lighttpd did not come up on 127.0.0.1:${port}:\n${logs}`);
    }
  }
}

function stop(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => { clearTimeout(timer); resolve(); });
    process.kill(child.pid, 'SIGTERM');
  });
}

async function startWineSite() {
  const built = requireInputs();
  const now = new Date();
  const cal = calendar(now.getFullYear(), now.getMonth() + 1, now.getDate());
  const example = calendar(2002, 12, 15);
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'merolin-web-wine-'));
  const prefix = path.join(root, 'srv');
  const cgiDir = path.join(prefix, 'cgi-bin', 'tolv');
  fs.mkdirSync(cgiDir, { recursive: true });
  const docroot = path.join(root, 'htdocs');
  fs.mkdirSync(docroot);
  const wrapper = path.join(root, 'wine-cgi');
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec /usr/bin/setarch x86_64 -R ${WINE} "$@"\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(root, 'merolin.conf'), deployFragment(prefix, wrapper));
  fs.copyFileSync(built.MEROLIN_BINARY, path.join(cgiDir, 'merolin.exe'));
  fs.copyFileSync(built.KALVO_STUB, path.join(cgiDir, 'kalvo.exe'));
  fs.copyFileSync(built.TIME_BAR_GIF, path.join(cgiDir, 'time_bar.gif'));
  // Wine keeps wide file names as UTF-8 on the Linux disk: パパ written here
  // as UTF-8 is the file merolin opens by its code page 932 name.
  fs.writeFileSync(path.join(cgiDir, `パパ${cal.yyyymm}.sch`), fixture('schedule.csv', cal));
  fs.writeFileSync(path.join(cgiDir, 'パパ200212.sch'), bundled('papa200212.csv'));
  fs.writeFileSync(path.join(cgiDir, 'パパ.type'), bundled('papa.type'));
  fs.writeFileSync(path.join(cgiDir, 'keep.csv'), fixture('keep.csv', cal));

  let server;
  try {
    server = await startLighttpd(root, docroot, built.MEROLIN_WINEPREFIX);
  } catch (e) {
    fs.rmSync(root, { recursive: true, force: true });
    throw e;
  }
  const onExit = () => { try { process.kill(server.child.pid, 'SIGKILL'); } catch {} };
  process.once('exit', onExit);
  const listing = () => fs.readdirSync(cgiDir).sort();
  return {
    root, cgiDir, cal, example,
    port: server.port,
    baseUrl: `http://127.0.0.1:${server.port}`,
    cgiPath: CGI_PATH,
    initialListing: listing(),
    listing,
    request: (options) => request(server.port, options),
    async stop() {
      process.removeListener('exit', onExit);
      await stop(server.child);
      if (process.env.MEROLIN_WEB_KEEP) console.log(`site kept in ${root}`);
      else fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

module.exports = { startWineSite };
