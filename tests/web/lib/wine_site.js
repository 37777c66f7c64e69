'use strict';
// The site of lib/site.js for the Windows build: lighttpd runs merolin.exe
// through Wine, with the Windows stand-in exporter beside it. The Wine prefix
// is the one scripts/test --windows made for its run (MEROLIN_WINEPREFIX); it
// belongs to the user lighttpd runs as, which is ours.

const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const {
  requireProgram, sjis, calendar, fixture, bundled, startLighttpd, stopProcess, request, CGI_PATH,
} = require('./site');

const WINE = '/usr/lib/wine/wine64';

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

function wineConfig(root, port, prefix) {
  // lighttpd hands a CGI no environment of its own, so Wine's settings come
  // by setenv; the interpreter turns off address-space randomisation, without
  // which about one Wine start in a thousand fails under parallel load.
  const env = {
    WINEPREFIX: prefix, HOME: process.env.HOME || os.homedir(), WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml=', LANG: 'C.UTF-8',
  };
  if (process.env.TZ) env.TZ = process.env.TZ;
  const pairs = Object.entries(env).map(([k, v]) => `"${k}" => "${v}"`).join(', ');
  return [
    `server.document-root = "${root}"`,
    'server.bind = "127.0.0.1"',
    `server.port = ${port}`,
    'server.modules = ( "mod_cgi", "mod_setenv" )',
    `server.errorlog = "${path.join(root, 'lighttpd-error.log')}"`,
    'mimetype.assign = ( ".gif" => "image/gif", ".html" => "text/html" )',
    `$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ( "/merolin.exe" => "${path.join(root, 'wine-cgi')}" ) }`,
    `setenv.add-environment = ( ${pairs} )`,
  ].join('\n') + '\n';
}

async function startWineSite() {
  const built = requireInputs();
  const lighttpd = requireProgram('lighttpd');
  const cal = calendar();
  const example = calendar(new Date(2002, 11, 15));
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'merolin-wine-web-'));
  const cgiDir = path.join(root, 'cgi-bin', 'tolv');
  fs.mkdirSync(cgiDir, { recursive: true });
  fs.writeFileSync(path.join(root, 'wine-cgi'), `#!/bin/sh\nexec /usr/bin/setarch x86_64 -R ${WINE} "$@"\n`, { mode: 0o755 });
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
    server = await startLighttpd(root, lighttpd, (r, port) => wineConfig(r, port, built.MEROLIN_WINEPREFIX));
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
      await stopProcess(server.child);
      if (process.env.MEROLIN_WEB_KEEP) console.log(`site kept in ${root}`);
      else fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

module.exports = { startWineSite, sjis };
