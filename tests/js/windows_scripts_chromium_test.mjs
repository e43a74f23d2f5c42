// The Windows page scripts in a real browser engine: the page script and the keyed script
// (taken from their sources, see page_scripts.mjs) run in headless Chromium, in every document and
// frame before the page's own scripts, under a small stand-in for WebView2's chrome.webview. Pages
// come from two loopback origins, so frames, events and cross-origin rules are Chromium's own.
// Run with `node tests/js/windows_scripts_chromium_test.mjs`; exits 77 when there is no chromium.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {createServer} from 'node:http';
import {randomBytes} from 'node:crypto';
import {findChromium, launch, until} from './headless_chromium.mjs';
import {keyedScript, pageScript} from './page_scripts.mjs';

const chromium = findChromium();
if (!chromium) {
  console.log('SKIP: no chromium to run the page scripts in (install Debian\'s chromium package)');
  process.exit(77);
}

const KEY = `k3y-${randomBytes(12).toString('hex')}`;
// Names the stand-in uses in the document; random, so no page can know them in advance.
const BINDING = `__host_${randomBytes(8).toString('hex')}`;
const DELIVER = `__deliver_${randomBytes(8).toString('hex')}`;

// The stand-in for the runtime's chrome.webview, run first in every document and frame, as
// AddScriptToExecuteOnDocumentCreated scripts are ("they run in top-level documents and child
// frames, before the page's own scripts").
// - Every document has its own chrome.webview, an EventTarget. Its postMessage reaches the host
//   through a DevTools binding taken out of the global object at once, so the host learns which
//   frame posted from the browser, not from the page ("a frame's chrome.webview.postMessage raises
//   the frame's WebMessageReceived, not the top-level one", unconfirmed on a real machine).
// - The host's messages (PostWebMessageAsString) go to the current top-level document only ("they
//   deliver to the current top-level document"), as a `message` event whose data is the text; they
//   are dispatched with functions taken before any page script ran and an init dictionary without
//   a prototype, so page code sees nothing of the delivery that a runtime's native event would not
//   show it. The test reaches them through a fixed window property with a random name: page code
//   that found it could only send messages to itself, as dispatchEvent on chrome.webview can.
function standIn(bindingName, deliverName) {
  'use strict';
  const send = window[bindingName];
  delete window[bindingName];
  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const stringify = JSON.stringify;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Message = MessageEvent;
  const makeTable = Object.create;
  const webview = new EventTarget();
  define(webview, 'postMessage', {
    value: function postMessage(message) {
      const text = typeof message === 'string' ? `s${message}` : `j${stringify(message)}`;
      apply(send, undefined, [text]);
    },
    writable: true, enumerable: true, configurable: true,
  });
  const chrome = window.chrome || {};
  define(chrome, 'webview', {value: webview, writable: true, enumerable: true, configurable: true});
  if (window.chrome !== chrome) {
    define(window, 'chrome', {value: chrome, writable: true, enumerable: true, configurable: true});
  }
  if (window !== window.top) return;
  define(window, deliverName, {
    value: function deliver(data) {
      const init = makeTable(null);
      init.data = data;
      apply(dispatch, webview, [new Message('message', init)]);
    },
  });
}

// Page code with every hook it could hope to catch the key with; all it sees goes to
// window.hostile.notes. It also asks V8 for the functions on the stack whenever a hook runs.
function hostileHooks() {
  var notes = [];
  var hostile = {notes: notes, heard: [], calls: {}, tried: {}};
  window.hostile = hostile;
  function note(hook, self, args) {
    notes.push({hook: hook, self: self, args: Array.prototype.slice.call(args)});
  }
  Error.prepareStackTrace = function (error, sites) {
    return sites.map(function (site) {
      var fn = site.getFunction();
      return {name: site.getFunctionName(), file: site.getFileName(), self: site.getThis(),
        text: fn ? Function.prototype.toString.call(fn) : null};
    });
  };
  function spy(owner, name, hook) {
    var original = owner[name];
    owner[name] = function () {
      note(hook, this, arguments);
      note(hook + ' stack', null, [new Error().stack]);
      var result = original.apply(this, arguments);
      note(hook + ' result', this, [result]);
      return result;
    };
  }
  spy(JSON, 'stringify', 'JSON.stringify');
  spy(JSON, 'parse', 'JSON.parse');
  spy(Map.prototype, 'set', 'Map.prototype.set');
  spy(Function.prototype, 'bind', 'bind');
  spy(EventTarget.prototype, 'dispatchEvent', 'dispatchEvent');
  spy(Array, 'isArray', 'Array.isArray');
  Object.prototype.toJSON = function () { note('toJSON', this, arguments); return this; };
  window.chrome.webview.postMessage = function () { note('postMessage', this, arguments); };
  ['key', 'data', 'bubbles', 'cancelable', 'composed'].forEach(function (name) {
    Object.defineProperty(Object.prototype, name, {
      configurable: true,
      get: function () { note('get ' + name, this, arguments); return undefined; },
      set: function () { note('set ' + name, this, arguments); },
    });
  });
  ['__corvelShell:call', '__corvelShell:reply', '__corvelShell:event'].forEach(function (type) {
    window.addEventListener(type, function (event) { note(type, event, [event.detail]); });
  });
  window.chrome.webview.addEventListener('message', function (event) {
    note('message', event, [event.data]);
  });
  window.addEventListener('message', function (event) {
    note('window message', event, [event.data]);
  });
  hostile.track = function (name, promise) {
    var state = hostile.calls[name] = {settled: false};
    promise.then(function (value) {
      state.settled = true; state.ok = true;
      state.value = typeof value === 'function' ? 'a function' : value;
    }, function (error) { state.settled = true; state.ok = false; state.error = String(error); });
  };
  hostile.track('version', window.__corvelShell.invoke('plugin:app|version', {probe: ['x', 1]}));
  hostile.track('listen', window.__corvelShell.listen('tick', function (event) {
    hostile.heard.push(event);
  }));
}

// A cross-origin frame inside the app's page reaching for the top document and the host.
function frameAttacks(appOrigin) {
  var hostile = window.hostile;
  function attempt(name, run) {
    try {
      hostile.tried[name] = 'allowed: ' + String(run());
    } catch (error) {
      hostile.tried[name] = error.name;
    }
  }
  attempt('top.__corvelShell', function () { return typeof top.__corvelShell.invoke; });
  attempt('parent.__corvelShell', function () { return typeof parent.__corvelShell.invoke; });
  attempt('top.chrome.webview', function () { return typeof top.chrome.webview.postMessage; });
  attempt('top.document', function () { return top.document.title; });
  attempt('top.dispatchEvent', function () {
    return top.dispatchEvent(new CustomEvent('__corvelShell:call',
        {detail: '{"id":90,"cmd":"plugin:app|secret","args":{}}'}));
  });
  attempt('top.addEventListener', function () {
    return top.addEventListener('__corvelShell:reply', function () {});
  });
  // Straight to the host, dressed as the top document's call (with the frame's own postMessage,
  // which its hooks replaced).
  window.framePost(JSON.stringify({key: 'guessed', origin: appOrigin, url: appOrigin + '/',
    document: '0'.repeat(32), id: 1, command: 'plugin:app|secret', args: {}}));
  // To the top document's window: a call and a reply as the page script and bridge speak them.
  top.postMessage(JSON.stringify({id: 91, cmd: 'plugin:app|secret', args: {}}), '*');
  top.postMessage(JSON.stringify({kind: 'reply', document: '0'.repeat(32), id: 1,
    answer: {ok: true, value: 'forged'}}), '*');
}

// Where `needle` shows in anything reachable from `start` through own properties (read without
// running getters), prototypes, map and set entries and the source text of functions; or null.
// Runs in the page; objects a cross-origin rule keeps shut are passed over.
function findText(start, needle) {
  var visited = new Set();
  var pending = [[start, 'start']];
  var ownKeys = Reflect.ownKeys;
  var describe = Reflect.getOwnPropertyDescriptor;
  var toText = Function.prototype.toString;
  while (pending.length > 0) {
    var [value, where] = pending.pop();
    if (typeof value === 'string') {
      if (value.includes(needle)) return where;
      continue;
    }
    if (typeof value === 'symbol') {
      if (String(value.description).includes(needle)) return where;
      continue;
    }
    if (value === null || (typeof value !== 'object' && typeof value !== 'function')) continue;
    if (visited.has(value)) continue;
    visited.add(value);
    try {
      if (typeof value === 'function') {
        var source = '';
        try { source = toText.call(value); } catch (e) { /* a function with no text */ }
        if (source.includes(needle)) return where + ' (function text)';
      }
      if (value instanceof Map) {
        Map.prototype.forEach.call(value, function (item, name) {
          pending.push([name, where + ' key'], [item, where + ' entry']);
        });
      } else if (value instanceof Set) {
        Set.prototype.forEach.call(value, function (item) {
          pending.push([item, where + ' entry']);
        });
      }
      pending.push([Object.getPrototypeOf(value), where + '.[[Prototype]]']);
      var names = ownKeys(value);
      for (var i = 0; i < names.length; i++) {
        var label = where + '.' + String(names[i]);
        pending.push([names[i], label + ' (name)']);
        var property;
        try { property = describe(value, names[i]); } catch (e) { continue; }
        if (property === undefined) continue;
        pending.push([property.value, label], [property.get, label + ' getter'],
            [property.set, label + ' setter']);
      }
    } catch (error) {
      if (error.name !== 'SecurityError') throw error;
    }
  }
  return null;
}

// Serves `pages` (path → HTML) on 127.0.0.1 at a free port; `origin` is the origin the browser
// is to use for it.
async function serve(host, pages) {
  const server = createServer((request, response) => {
    const page = pages[new URL(request.url, 'http://x').pathname];
    response.writeHead(page ? 200 : 404, {'content-type': 'text/html; charset=utf-8',
      'cache-control': 'no-store'});
    response.end(page ?? 'not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {server, origin: `http://${host}:${server.address().port}`};
}

const pages = {app: {}, site: {}};
const servers = [await serve('127.0.0.1', pages.app), await serve('localhost', pages.site)];
const APP = servers[0].origin;
const SITE = servers[1].origin;
const script = (...parts) => `<script>${parts.join('\n')}</script>`;
Object.assign(pages.app, {
  // The app's page records what reaches its window through window.postMessage.
  '/': `<!doctype html><title>app</title>${script(
      'window.framed = []; addEventListener("message", (e) => framed.push(e.data));')}` +
      `<iframe src="${SITE}/hostile-frame"></iframe><iframe src="/frame"></iframe>`,
  '/frame': '<!doctype html><title>app frame</title>',
});
Object.assign(pages.site, {
  '/hostile': `<!doctype html><title>hostile</title>${script(`(${hostileHooks})();`)}` +
      `<iframe src="${APP}/frame"></iframe>`,
  '/hostile-frame': `<!doctype html><title>hostile frame</title>${
    script('window.framePost = chrome.webview.postMessage.bind(chrome.webview);',
        `(${hostileHooks})();`, `(${frameAttacks})(${JSON.stringify(APP)});`)}`,
});

// A tab of the browser prepared as the window prepares its webview, in every frame: the stand-in,
// then the page script and the keyed script in the order the window adds them.
async function openTab(connection) {
  const sources = [`(${standIn})(${JSON.stringify(BINDING)}, ${JSON.stringify(DELIVER)});`,
    pageScript, keyedScript(KEY)];
  const {targetId} = await connection.send('Target.createTarget', {url: 'about:blank'});
  const sessions = new Set();
  const contexts = new Map();  // "session context" → {sessionId, id, frameId, origin}
  const posts = [];
  const preparing = [];
  const send = (method, params, sessionId) => connection.send(method, params, sessionId);

  async function prepare(sessionId, waiting) {
    sessions.add(sessionId);
    await send('Runtime.addBinding', {name: BINDING}, sessionId);
    await send('Page.enable', {}, sessionId);
    for (const source of sources) {
      await send('Page.addScriptToEvaluateOnNewDocument', {source}, sessionId);
    }
    await send('Runtime.enable', {}, sessionId);
    // Frames of other sites run in processes of their own: each is prepared the same way before
    // its document is made.
    await send('Target.setAutoAttach',
        {autoAttach: true, waitForDebuggerOnStart: true, flatten: true}, sessionId);
    if (waiting) await send('Runtime.runIfWaitingForDebugger', {}, sessionId);
  }

  const stopListening = connection.listen((method, params, sessionId) => {
    if (!sessions.has(sessionId)) return;
    if (method === 'Target.attachedToTarget') {
      if (params.targetInfo.type === 'iframe') {
        preparing.push(prepare(params.sessionId, params.waitingForDebugger));
      } else if (params.waitingForDebugger) {
        send('Runtime.runIfWaitingForDebugger', {}, params.sessionId).catch(() => {});
      }
    } else if (method === 'Target.detachedFromTarget') {
      sessions.delete(params.sessionId);
      for (const [name, context] of contexts) {
        if (context.sessionId === params.sessionId) contexts.delete(name);
      }
    } else if (method === 'Runtime.executionContextCreated') {
      const {id, origin, auxData} = params.context;
      if (auxData?.isDefault) {
        contexts.set(`${sessionId} ${id}`, {sessionId, id, frameId: auxData.frameId, origin});
      }
    } else if (method === 'Runtime.executionContextDestroyed') {
      contexts.delete(`${sessionId} ${params.executionContextId}`);
    } else if (method === 'Runtime.executionContextsCleared') {
      for (const [name, context] of contexts) {
        if (context.sessionId === sessionId) contexts.delete(name);
      }
    } else if (method === 'Runtime.bindingCalled' && params.name === BINDING) {
      const context = contexts.get(`${sessionId} ${params.executionContextId}`);
      const text = params.payload.slice(1);
      posts.push({
        top: context?.frameId === targetId,
        origin: context?.origin,
        frameId: context?.frameId,
        message: params.payload[0] === 's' ? text : JSON.parse(text),
      });
    }
  });
  const {sessionId} = await send('Target.attachToTarget', {targetId, flatten: true});
  await prepare(sessionId, false);

  const tab = {
    posts,
    // The main-world context of the frame of `origin`: the top-level document or a child frame.
    context(origin, top) {
      for (const context of contexts.values()) {
        if (context.origin === origin && (context.frameId === targetId) === top) return context;
      }
      return undefined;
    },
    async evaluate(context, expression) {
      const {result, exceptionDetails} = await send('Runtime.evaluate',
          {expression, contextId: context.id, returnByValue: true, awaitPromise: true},
          context.sessionId);
      if (exceptionDetails) {
        throw new Error(`${expression.slice(0, 80)}: ${exceptionDetails.exception?.description ??
            exceptionDetails.text}`);
      }
      return result.value;
    },
    // Navigates the tab and resolves once the top document of `origin` and the frames of
    // `frameOrigins` are there and the page has loaded.
    async open(url, frameOrigins = []) {
      const origin = new URL(url).origin;
      await send('Page.navigate', {url}, sessionId);
      const top = await until(`the top document of ${url}`, () => tab.context(origin, true));
      await until(`${url} to load`, async () =>
        (await tab.evaluate(top, 'document.readyState')) === 'complete');
      for (const frameOrigin of frameOrigins) {
        await until(`a frame of ${frameOrigin}`, () => tab.context(frameOrigin, false));
      }
      await Promise.all(preparing);
      return top;
    },
    // A host message to the top-level document, the only one the host's messages reach.
    async deliver(message) {
      const top = [...contexts.values()].find((context) => context.frameId === targetId);
      await tab.evaluate(top, `window[${JSON.stringify(DELIVER)}](${JSON.stringify(
          JSON.stringify(message))})`);
    },
    // Whether the text `needle` can be reached from `expression` in the document of `context`.
    async findText(context, expression, needle) {
      return tab.evaluate(context, `(${findText})(${expression}, ${JSON.stringify(needle)})`);
    },
    async close() {
      stopListening();
      await send('Target.closeTarget', {targetId}).catch(() => {});
    },
  };
  return tab;
}

const reply = (call, answer) => ({kind: 'reply', document: call.document, id: call.id, answer});
const event = (call, handler, name, id, payload) =>
  ({kind: 'event', document: call.document, handler, event: name, id, payload});

// The app's own calls from its top document: version, and listen for "tick".
const appCalls = `window.app = {heard: []};
  __corvelShell.invoke('plugin:app|version', {probe: 1}).then(
      (value) => { app.version = value; }, (error) => { app.versionError = String(error); });
  __corvelShell.listen('tick', (event) => app.heard.push(event)).then(
      (unlisten) => { app.listening = typeof unlisten; });
  'called'`;

// The posts of the top-level document once there are `count`.
const topPosts = (tab, count) => until(`${count} posts from the top document`, () => {
  const posts = tab.posts.filter((post) => post.top);
  return posts.length >= count && posts.map((post) => JSON.parse(post.message));
});

// Everything the page has queued runs before the next evaluation.
const settle = (tab, context) => tab.evaluate(context, 'new Promise((r) => setTimeout(r, 50))');

describe('the Windows page scripts in headless Chromium', () => {
  let browser;
  before(async () => { browser = await launch(chromium); });
  after(async () => {
    await browser?.stop();
    for (const {server} of servers) server.close();
  });

  async function withTab(run) {
    const tab = await openTab(browser.connection);
    try {
      await run(tab);
    } finally {
      await tab.close();
    }
  }

  test('the app calls through the bridge and gets its answers and events',
      () => withTab(async (tab) => {
    const top = await tab.open(`${APP}/`, [SITE, APP]);
    assert.equal(await tab.evaluate(top, `typeof window[${JSON.stringify(BINDING)}]`), 'undefined',
        'the stand-in\'s binding is out of page code\'s reach');
    await tab.evaluate(top, appCalls);
    const [version, listen] = await topPosts(tab, 2);
    assert.match(version.document, /^[0-9a-f]{32}$/);
    assert.deepEqual(version, {key: KEY, origin: '', url: '', document: version.document,
      id: version.id, command: 'plugin:app|version', args: {probe: 1}});
    assert.deepEqual([listen.key, listen.document, listen.command, listen.args.event],
        [KEY, version.document, 'plugin:event|listen', 'tick']);
    assert.deepEqual(tab.posts.filter((post) => post.top).map((post) => post.origin), [APP, APP],
        'the host sees the calls come from the app\'s top document');

    await tab.deliver(reply(version, {ok: true, value: '1.2.3'}));
    await tab.deliver(reply(listen, {ok: true, value: 5}));
    await tab.deliver(event(version, listen.args.handler, 'tick', 5, {n: 1}));
    await settle(tab, top);
    assert.deepEqual(await tab.evaluate(top, 'app'), {version: '1.2.3', listening: 'function',
      heard: [{event: 'tick', id: 5, payload: {n: 1}}]});
  }));

  test('a hostile top page gets no key and nothing meant for the app',
      () => withTab(async (tab) => {
    const app = await tab.open(`${APP}/`, [SITE, APP]);
    await tab.evaluate(app, appCalls);
    const [appVersion, appListen] = await topPosts(tab, 2);

    // The user follows a link to another site in the same window.
    const site = await tab.open(`${SITE}/hostile`, [APP]);
    const [siteVersion, siteListen] = (await topPosts(tab, 4)).slice(2);
    assert.equal(siteVersion.key, KEY, 'the bridge runs in every top-level document');
    assert.notEqual(siteVersion.document, appVersion.document);
    assert.deepEqual([siteVersion.id, siteListen.args.handler],
        [appVersion.id, appListen.args.handler],
        'both documents number their calls and handlers alike: only the document tells them apart');
    assert.deepEqual(tab.posts.filter((post) => post.top).map((post) => post.origin),
        [APP, APP, SITE, SITE], 'the host sees the site\'s calls come from the site');
    assert.deepEqual(tab.posts.filter((post) => !post.top).map((post) => post.origin), [SITE],
        'no frame posted but the hostile frame of the app\'s page: not the app frame in the site');

    // A late answer and event for the app reach whatever document is current, then the site's own.
    await tab.deliver(reply(appVersion, {ok: true, value: 'meant for the app'}));
    await tab.deliver(reply(appListen, {ok: true, value: 5}));
    await tab.deliver(event(appVersion, appListen.args.handler, 'tick', 5, 'meant for the app'));
    await settle(tab, site);
    assert.deepEqual(await tab.evaluate(site, 'hostile.calls'),
        {version: {settled: false}, listen: {settled: false}});
    await tab.deliver(reply(siteVersion, {ok: true, value: 'for the site'}));
    await tab.deliver(reply(siteListen, {ok: true, value: 6}));
    await tab.deliver(event(siteVersion, siteListen.args.handler, 'tick', 6, 'for the site'));
    await settle(tab, site);
    assert.deepEqual(await tab.evaluate(site, '[hostile.calls, hostile.heard]'), [
      {version: {settled: true, ok: true, value: 'for the site'},
        listen: {settled: true, ok: true, value: 'a function'}},
      [{event: 'tick', id: 6, payload: 'for the site'}],
    ]);

    // What page code heard through the page script and bridge, and where the hooks saw traffic.
    const heard = await tab.evaluate(site, `hostile.notes
        .filter((note) => /^__corvelShell:(reply|event)$/.test(note.hook))
        .map((note) => note.args[0])`);
    assert.equal(heard.length, 3, 'the site heard its own two replies and one event');
    assert.ok(heard.every((detail) => !detail.includes('meant for the app')), heard.join('\n'));
    const hooks = new Set(await tab.evaluate(site, 'hostile.notes.map((note) => note.hook)'));
    for (const hook of ['toJSON', 'JSON.stringify', 'JSON.parse', 'Map.prototype.set',
      'dispatchEvent', 'Array.isArray', 'Array.isArray stack', '__corvelShell:call', 'message']) {
      assert.ok(hooks.has(hook), `page code saw the traffic through ${hook}`);
    }
    assert.ok(!hooks.has('postMessage'), 'the page\'s postMessage is never used');
    assert.equal(await tab.findText(site, 'hostile.notes', KEY), null, 'no hook saw the key');
    assert.equal(await tab.findText(site, 'window', KEY), null, 'nothing reachable holds the key');
    assert.equal(await tab.evaluate(site, `document.documentElement.outerHTML.includes(${
      JSON.stringify(KEY)})`), false);
  }));

  test('a hostile frame in the app reaches neither the key, the host as the top, nor the top\'s ' +
      'answers', () => withTab(async (tab) => {
    const top = await tab.open(`${APP}/`, [SITE, APP]);
    const frame = tab.context(SITE, false);
    // The frame's messages to the top window have arrived, and the bridge made nothing of them.
    await until('the frame\'s window messages', async () =>
      (await tab.evaluate(top, 'framed.length')) === 2);
    assert.deepEqual(await tab.evaluate(frame, 'hostile.tried'), {
      'top.__corvelShell': 'SecurityError', 'parent.__corvelShell': 'SecurityError',
      'top.chrome.webview': 'SecurityError', 'top.document': 'SecurityError',
      'top.dispatchEvent': 'SecurityError', 'top.addEventListener': 'SecurityError',
    });
    const framePosts = tab.posts.filter((post) => !post.top);
    assert.deepEqual(framePosts.map((post) => [post.origin, JSON.parse(post.message).key]),
        [[SITE, 'guessed']],
        'the frame\'s own page script posts nothing; its forged call reaches the host as the ' +
        'frame\'s, without the key');

    await tab.evaluate(top, appCalls);
    const [version, listen] = await topPosts(tab, 2);
    assert.equal(tab.posts.filter((post) => post.top).length, 2,
        'the top posted the app\'s two calls and nothing for the frame');
    await tab.deliver(reply(version, {ok: true, value: '1.2.3'}));
    await tab.deliver(reply(listen, {ok: true, value: 5}));
    await tab.deliver(event(version, listen.args.handler, 'tick', 5, 'for the app'));
    await settle(tab, top);
    assert.deepEqual(await tab.evaluate(top, 'app'), {version: '1.2.3', listening: 'function',
      heard: [{event: 'tick', id: 5, payload: 'for the app'}]});

    // The frame heard none of it, through any of its hooks, and its own calls never settle.
    await settle(tab, frame);
    assert.deepEqual(await tab.evaluate(frame, '[hostile.calls, hostile.heard]'),
        [{version: {settled: false}, listen: {settled: false}}, []]);
    const hooks = new Set(await tab.evaluate(frame, 'hostile.notes.map((note) => note.hook)'));
    assert.ok(hooks.has('__corvelShell:call'), 'the page script runs in the frame');
    const unheard = ['__corvelShell:reply', '__corvelShell:event', 'message', 'window message'];
    for (const hook of unheard) {
      assert.ok(!hooks.has(hook), `the frame heard nothing through ${hook}`);
    }
    assert.equal(await tab.findText(frame, 'hostile.notes', KEY), null, 'no hook saw the key');
    assert.equal(await tab.findText(frame, 'window', KEY), null, 'nothing reachable holds the key');
  }));

  test('a frame of the app\'s own origin has no bridge of its own but may use the top\'s',
      () => withTab(async (tab) => {
        const top = await tab.open(`${APP}/`, [SITE, APP]);
        const frame = tab.context(APP, false);
        await tab.evaluate(frame, `window.own = {heard: []};
          chrome.webview.addEventListener('message', (event) => own.heard.push(event.data));
          __corvelShell.invoke('plugin:app|version', {}).then((value) => { own.value = value; });
          top.__corvelShell.invoke('plugin:app|version', {through: 'top'}).then(
              (value) => { own.throughTop = value; });
          [__corvelShell !== top.__corvelShell, typeof top.__corvelShell.invoke]`);
        const [call] = await topPosts(tab, 1);
        assert.deepEqual(call.args, {through: 'top'});
        await tab.deliver(reply(call, {ok: true, value: '1.2.3'}));
        await settle(tab, frame);
        assert.deepEqual(await tab.evaluate(frame, 'own'), {heard: [], throughTop: '1.2.3'},
            'the frame\'s own call is never posted, the host\'s messages reach only the top');
        assert.deepEqual(tab.posts.filter((post) => post.origin === APP).map((post) => post.top),
            [true], 'the only post from the app\'s origin is the top document\'s');
      }));
});
