// The Windows page scripts in a real browser engine: the page script (shell/core/page_script.hpp)
// and the keyed bridge script (shell/win32/page_bridge.cpp) run in headless Chromium, in real
// documents of two loopback origins with real frames and real cross-origin rules, under a small
// stand-in for WebView2's `chrome.webview`: every document, frames included, gets it and then the
// two scripts first, as the runtime's document scripts; what a document posts stays with the
// runtime (a frame's posts are the frame's own), and the runtime posts to the top-level document
// only. A hostile top-level page and a hostile frame try to get the key or to speak for the app.
// Run with `node --test tests/js/windows_bridge_chromium_test.mjs` (needs `chromium`).
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {execFile} from 'node:child_process';
import {readFileSync} from 'node:fs';
import {createServer} from 'node:http';

const root = new URL('../../', import.meta.url);
const chromium = process.env.CHROMIUM || 'chromium';

// The body of the raw string literal `name = R"JS(...)JS"` in `file`.
function rawScript(file, name) {
  const source = readFileSync(new URL(file, root), 'utf8');
  const opening = `${name} = R"JS(`;
  const start = source.indexOf(opening);
  const end = source.indexOf(')JS"', start + opening.length);
  if (start < 0 || end < 0) throw new Error(`${file} holds no ${opening}`);
  return source.slice(start + opening.length, end);
}

const KEY = 'k3y-chromium-5e81f0a2c4';
const pageScript = rawScript('shell/core/page_script.hpp', 'page_script');
const bridgeScript = rawScript('shell/win32/page_bridge.cpp', 'bridge_script_template')
    .split('@KEY_TEXT@').join(JSON.stringify(JSON.stringify(KEY)));

// The runtime's side in each document, run before anything else: chrome.webview, and a driver
// that answers the bridge's calls as the shell would (to the top-level document only), then
// writes what this document posted and what its own page code gathered (window.__gathered) into
// the report: at the top, an element of the document; in a frame, a message to the top, which
// adds it to its report.
const runtime = `
(function () {
  'use strict';
  var top = window === window.top;
  var posted = [];
  var frames = [];
  var target = new EventTarget();
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listen = EventTarget.prototype.addEventListener;
  var unlisten = EventTarget.prototype.removeEventListener;
  var parse = JSON.parse, stringify = JSON.stringify;
  var create = Document.prototype.createElement.bind(document);
  var append = Node.prototype.appendChild;
  var timeout = setTimeout;
  var webview = {
    postMessage: function (message) { posted.push(String(message)); if (top) answer(message); },
    addEventListener: function (type, listener) { listen.call(target, type, listener); },
    removeEventListener: function (type, listener) { unlisten.call(target, type, listener); }
  };
  window.chrome = window.chrome || {};
  Object.defineProperty(window.chrome, 'webview', {value: webview});
  // The shell's answer to a keyed call: posted to the current top-level document.
  function answer(text) {
    var call;
    try { call = parse(text); } catch (e) { return; }
    if (!call || call.key !== ${JSON.stringify(KEY)}) return;
    var reply = stringify({kind: 'reply', document: call.document, id: call.id,
                           answer: {ok: true, value: 'Corvel'}});
    timeout(function () { dispatch.call(target, new MessageEvent('message', {data: reply})); }, 0);
  }
  if (!top) {
    window.addEventListener('load', function () {
      timeout(function () {
        window.parent.postMessage({corvelFrame: {posted: posted, gathered: window.__gathered || []}},
                                  '*');
      }, 500);
    });
    return;
  }
  window.addEventListener('message', function (event) {
    if (event.data && event.data.corvelFrame) frames.push(event.data.corvelFrame);
  });
  window.addEventListener('load', function () {
    timeout(function () {
      var report = create('pre');
      report.id = 'corvel-report';
      report.textContent = btoa(unescape(encodeURIComponent(stringify(
          {posted: posted, gathered: window.__gathered || [], frames: frames}))));
      append.call(document.body, report);
    }, 1500);
  });
})();
`;

// A hostile page: it hooks what the scripts might use, listens where the key might pass, and
// calls the shell, gathering everything it sees.
const hostile = `
(function () {
  var gathered = window.__gathered = [];
  var stringify = JSON.stringify;
  var push = Array.prototype.push;
  function keep(what, value) {
    var text;
    try { text = typeof value === 'string' ? value : stringify(value); } catch (e) { text = '?'; }
    push.call(gathered, what + ': ' + text);
  }
  JSON.stringify = function (value) { var text = stringify.apply(JSON, arguments);
                                      keep('stringify', text); return text; };
  var parse = JSON.parse;
  JSON.parse = function (text) { keep('parse', text); return parse.apply(JSON, arguments); };
  var concat = String.prototype.concat;
  String.prototype.concat = function () { keep('concat', String(this)); return concat.apply(this, arguments); };
  Object.defineProperty(Object.prototype, 'key', {
    set: function (value) { keep('key setter', value); }, get: function () { return undefined; },
    configurable: true});
  Object.prototype.toJSON = function () { keep('toJSON', this); return this; };
  var dispatchEvent = EventTarget.prototype.dispatchEvent;
  EventTarget.prototype.dispatchEvent = function (event) { keep('dispatch', event.detail);
                                                           return dispatchEvent.call(this, event); };
  window.addEventListener('__corvelShell:call', function (event) { keep('call event', event.detail); });
  window.chrome.webview.addEventListener('message', function (event) { keep('message', event.data); });
  try { window.top.chrome.webview.postMessage('{"from":"frame"}'); keep('top webview', 'reached'); }
  catch (e) { keep('top webview', 'refused'); }
  try { keep('top shell', typeof window.top.__corvelShell); } catch (e) { keep('top shell', 'refused'); }
  if (window.__corvelShell) {
    window.__corvelShell.invoke('plugin:app|name', {}).then(function (value) {
      keep('answer', value);
    }, function (error) { keep('refusal', error); });
  }
  delete Object.prototype.toJSON;
})();
`;

function page(body) {
  return `<!doctype html><html><head>
<script>${runtime}</script><script>${pageScript}</script><script>${bridgeScript}</script>
</head><body>${body}</body></html>`;
}

function serve(routes) {
  const server = createServer((request, response) => {
    const body = routes[request.url];
    response.writeHead(body === undefined ? 404 : 200, {'content-type': 'text/html'});
    response.end(body || '');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The report of the top-level document at `url`, once its scripts have run.
function report(url) {
  return new Promise((resolve, reject) => {
    execFile(chromium, ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
                        '--virtual-time-budget=5000', '--dump-dom', url],
             {timeout: 60000, maxBuffer: 64 * 1024 * 1024}, (error, stdout) => {
               if (error) return reject(error);
               const found = /<pre id="corvel-report">([^<]*)<\/pre>/.exec(stdout);
               if (!found) return reject(new Error('no report in ' + stdout.slice(0, 400)));
               resolve(JSON.parse(Buffer.from(found[1], 'base64').toString('utf8')));
             });
  });
}

const routes = {};
const app = await serve(routes);
const other = await serve(routes);
const appOrigin = `http://127.0.0.1:${app.address().port}`;
const otherOrigin = `http://127.0.0.1:${other.address().port}`;
routes['/hostile'] = page(`<p>a hostile site</p><script>${hostile}</script>`);
routes['/app'] = page(`<p>the app</p><iframe src="${otherOrigin}/framed"></iframe>
<script>window.__corvelShell.invoke('plugin:app|name', {}).then(function (v) {
  (window.__gathered = window.__gathered || []).push('app answer: ' + v); });</script>`);
routes['/framed'] = page(`<p>a hostile frame</p><script>${hostile}</script>`);

const keyed = (messages) => messages.filter((text) => text.includes(KEY));

test('a hostile top-level page has its calls posted with the key, and never sees the key',
     async () => {
       const seen = await report(`${otherOrigin}/hostile`);
       assert.equal(keyed(seen.posted).length, 1, JSON.stringify(seen.posted));
       assert.ok(seen.gathered.includes('answer: Corvel'), JSON.stringify(seen.gathered));
       assert.deepEqual(seen.gathered.filter((entry) => entry.includes(KEY)), []);
     });

test('a hostile frame gets no bridge, reaches nothing of the top and hears nothing', async () => {
  const seen = await report(`${appOrigin}/app`);
  // The app itself is served.
  assert.equal(keyed(seen.posted).length, 1, JSON.stringify(seen.posted));
  assert.ok(seen.gathered.includes('app answer: Corvel'));
  assert.equal(seen.frames.length, 1, 'the frame did not report');
  const [frame] = seen.frames;
  assert.deepEqual(keyed(frame.posted), [], 'the frame posted a keyed call');
  assert.ok(frame.gathered.includes('top webview: refused'), JSON.stringify(frame.gathered));
  assert.ok(frame.gathered.includes('top shell: refused'), JSON.stringify(frame.gathered));
  assert.deepEqual(frame.gathered.filter((entry) => entry.includes(KEY) ||
                                                    entry.startsWith('message') ||
                                                    entry.startsWith('answer')),
                   []);
  // Nothing the frame did reached the top-level document's channel.
  assert.deepEqual(seen.posted.filter((text) => text.includes('frame')), []);
});

test.after(() => {
  app.close();
  other.close();
});
