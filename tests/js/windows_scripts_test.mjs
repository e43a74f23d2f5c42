// The Windows call bridge as the page meets it: the page script and the keyed script with
// the Windows transport (see page_scripts.mjs), taken from their sources and run in a modelled
// WebView2 document. Run with `node --test tests/js/windows_scripts_test.mjs`.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import {webcrypto} from 'node:crypto';
import {types} from 'node:util';

import {keyedScript, pageScript} from './page_scripts.mjs';

const KEY = 'k3y-9f2c41d07be5a6';

// Runs inside the document's own realm, before any other script, so that what the page changes
// (Object.prototype, EventTarget.prototype...) reaches exactly what it would in a browser. The
// window is the global object and an EventTarget; chrome.webview records what is posted, and the
// runtime's messages are dispatched to it with internal, untouchable means. Listener errors are
// kept, as a browser reports them, instead of reaching the dispatcher.
function documentModel(randomFill, options) {
  'use strict';
  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const makeTable = Object.create;
  const weakGet = WeakMap.prototype.get;
  const weakSet = WeakMap.prototype.set;
  const splice = Array.prototype.splice;
  const errors = [];
  const posted = [];
  const registry = new WeakMap();

  function listenersOf(target, type) {
    let byType = apply(weakGet, registry, [target]);
    if (byType === undefined) {
      byType = makeTable(null);
      apply(weakSet, registry, [target, byType]);
    }
    if (byType[type] === undefined) byType[type] = [];
    return byType[type];
  }

  class Event {
    constructor(type, init) {
      if (arguments.length === 0) throw new TypeError('an event needs a type');
      const dictionary = init === undefined || init === null ? makeTable(null) : init;
      define(this, 'type', {value: String(type), enumerable: true});
      define(this, 'bubbles', {value: Boolean(dictionary.bubbles), enumerable: true});
      define(this, 'cancelable', {value: Boolean(dictionary.cancelable), enumerable: true});
      define(this, 'composed', {value: Boolean(dictionary.composed), enumerable: true});
    }
  }
  class CustomEvent extends Event {
    constructor(type, init) {
      super(type, init);
      const detail = init === undefined || init === null ? undefined : init.detail;
      define(this, 'detail', {value: detail === undefined ? null : detail, enumerable: true});
    }
  }
  class MessageEvent extends Event {
    constructor(type, init) {
      super(type, init);
      const data = init === undefined || init === null ? undefined : init.data;
      define(this, 'data', {value: data === undefined ? null : data, enumerable: true});
    }
  }
  class EventTarget {
    addEventListener(type, listener) {
      if (typeof listener !== 'function') return;
      const list = listenersOf(this, String(type));
      for (let i = 0; i < list.length; i++) if (list[i] === listener) return;
      list[list.length] = listener;
    }
    removeEventListener(type, listener) {
      const list = listenersOf(this, String(type));
      for (let i = 0; i < list.length; i++) {
        if (list[i] === listener) {
          apply(splice, list, [i, 1]);
          return;
        }
      }
    }
    dispatchEvent(event) {
      if (!(event instanceof Event)) throw new TypeError('dispatchEvent takes an Event');
      const list = listenersOf(this, event.type);
      const snapshot = [];
      for (let i = 0; i < list.length; i++) snapshot[i] = list[i];
      for (let i = 0; i < snapshot.length; i++) {
        try {
          apply(snapshot[i], this, [event]);
        } catch (error) {
          errors[errors.length] = error;
        }
      }
      return true;
    }
  }
  class WebView extends EventTarget {
    postMessage(message) {
      posted[posted.length] = message;
    }
  }

  Object.setPrototypeOf(globalThis, EventTarget.prototype);
  const classes = {EventTarget, Event, CustomEvent, MessageEvent};
  for (const name of Object.keys(classes)) {
    define(globalThis, name, {value: classes[name], writable: true, configurable: true});
  }
  define(globalThis, 'window', {value: globalThis, enumerable: true});
  const top = options.frame ? new EventTarget() : globalThis;
  define(globalThis, 'top', {value: top, enumerable: true});
  define(globalThis, 'crypto', {
    value: {getRandomValues(array) { randomFill(array); return array; }},
    enumerable: true, configurable: true,
  });
  const webview = options.webview ? new WebView() : null;
  if (webview) {
    define(globalThis, 'chrome',
        {value: {webview}, writable: true, enumerable: true, configurable: true});
  }
  const dispatch = EventTarget.prototype.dispatchEvent;
  return {
    posted,
    errors,
    deliver(data) {
      if (webview) apply(dispatch, webview, [new MessageEvent('message', {data})]);
    },
  };
}

// A new document: the model, then the two document-start scripts in the order the window adds them.
function openDocument({key = KEY, frame = false, webview = true} = {}) {
  const context = vm.createContext({});
  const model = vm.runInContext(`(${documentModel})`, context)(
      (array) => webcrypto.getRandomValues(array), {frame, webview});
  vm.runInContext(pageScript, context, {filename: 'page_script.js'});
  vm.runInContext(keyedScript(key), context, {filename: 'keyed_script.js'});
  const run = (source) => vm.runInContext(source, context);
  return {
    run,
    window: run('window'),
    shell: run('window.__corvelShell'),
    // Every posted message, each read as the shell reads it.
    posts() {
      return Array.from(model.posted, (message) => {
        assert.equal(typeof message, 'string', 'a posted message is text');
        return JSON.parse(message);
      });
    },
    deliver(data) { model.deliver(data); },
    reply(call, answer, document = call.document) {
      model.deliver(JSON.stringify({kind: 'reply', document, id: call.id, answer}));
    },
    event(document, handler, event, id, payload) {
      model.deliver(JSON.stringify({kind: 'event', document, handler, event, id, payload}));
    },
    errors() { return Array.from(model.errors, String); },
  };
}

// Everything queued behind the current task has run once this settles.
const drain = () => new Promise((resolve) => setImmediate(resolve));

function track(promise) {
  const state = {settled: false};
  promise.then(
      (value) => Object.assign(state, {settled: true, ok: true, value}),
      (error) => Object.assign(state, {settled: true, ok: false, error}));
  return state;
}

// Values made in the document's realm, compared as plain data.
const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

// A rejection from the page script is a TypeError of the document's realm.
function assertTypeError(state) {
  assert.equal(state.settled, true, 'the call is settled');
  assert.equal(state.ok, false, 'the call is rejected');
  assert.equal(state.error?.name, 'TypeError', `rejected with ${state.error}`);
}

// Where `needle` shows in anything reachable from `start` through own properties (read without
// running getters), prototypes, map and set entries and the source text of functions; or null.
function findText(start, needle) {
  const visited = new Set();
  const pending = [[start, 'start']];
  const push = (value, where) => pending.push([value, where]);
  while (pending.length > 0) {
    const [value, where] = pending.pop();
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
    if (typeof value === 'function') {
      let source = '';
      try {
        source = Function.prototype.toString.call(value);
      } catch {
        // A function with no text of its own.
      }
      if (source.includes(needle)) return `${where} (function text)`;
    }
    if (types.isMap(value)) {
      Map.prototype.forEach.call(value, (item, name) => {
        push(name, `${where} key`);
        push(item, `${where} entry`);
      });
    } else if (types.isSet(value)) {
      Set.prototype.forEach.call(value, (item) => push(item, `${where} entry`));
    }
    push(Object.getPrototypeOf(value), `${where}.[[Prototype]]`);
    for (const name of Reflect.ownKeys(value)) {
      const label = `${where}.${String(name)}`;
      push(name, `${label} (name)`);
      const property = Reflect.getOwnPropertyDescriptor(value, name);
      if (property === undefined) continue;
      push(property.value, label);
      push(property.get, `${label} getter`);
      push(property.set, `${label} setter`);
    }
  }
  return null;
}

describe('a call', () => {
  const keys = [
    ['a plain key', KEY],
    ['a key with quotes and backslashes', 'k"e\\y\\"\'`${x}'],
    ['a key beyond ASCII, with a line separator and an end tag', 'clé-✓-\u2028-</script>-😀'],
  ];
  for (const [name, key] of keys) {
    test(`is posted once, with ${name}`, () => {
      const doc = openDocument({key});
      const args = {path: 'a/b', nested: {list: [1, true, null, 'x']}};
      doc.shell.invoke('plugin:app|version', args);
      const posts = doc.posts();
      assert.equal(posts.length, 1);
      const [call] = posts;
      assert.match(call.document, /^[0-9a-f]{32}$/);
      assert.equal(typeof call.id, 'number');
      assert.deepEqual(call, {
        key, origin: '', url: '', document: call.document, id: call.id,
        command: 'plugin:app|version', args,
      });
      assert.deepEqual(doc.errors(), []);
    });
  }

  test('without arguments is posted with an empty object', () => {
    const doc = openDocument();
    doc.shell.invoke('plugin:app|name');
    assert.deepEqual(doc.posts().map((call) => call.args), [{}]);
  });

  test('is settled by the reply to its document and id, in any order', async () => {
    const doc = openDocument();
    // The shell's answer, and how the page sees it: a value, or a rejection with the error text.
    const answers = [
      {ok: true, value: {name: 'Corvel', list: [1, null, 'x']}},
      {ok: true, value: false},
      {ok: false, error: 'plugin:app|secret not allowed'},
    ];
    const states = answers.map((_, i) => track(doc.shell.invoke(`plugin:test|c${i}`, {})));
    const calls = doc.posts();
    assert.equal(new Set(calls.map((call) => call.id)).size, answers.length, 'one id per call');
    for (let i = answers.length - 1; i >= 0; i--) doc.reply(calls[i], answers[i]);
    await drain();
    answers.forEach((answer, i) => {
      const {settled, ok, value, error} = states[i];
      assert.equal(settled, true, `call ${i} is settled`);
      assert.deepEqual(ok ? {ok, value: plain(value)} : {ok, error}, answer);
    });
    assert.deepEqual(doc.errors(), []);
  });
});

describe('a reply that is not for the call', () => {
  test('from another document does not settle a call with the same id', async () => {
    const first = openDocument();
    const second = openDocument();
    const firstCall = track(first.shell.invoke('plugin:app|version', {}));
    const secondCall = track(second.shell.invoke('plugin:app|version', {}));
    const [a] = first.posts();
    const [b] = second.posts();
    assert.equal(a.id, b.id, 'both documents number their first call alike');
    assert.notEqual(a.document, b.document);

    second.reply(b, {ok: true, value: 'for the first'}, a.document);
    await drain();
    assert.equal(secondCall.settled, false);

    second.reply(b, {ok: true, value: 'for the second'});
    first.reply(a, {ok: true, value: 'for the first'});
    await drain();
    assert.deepEqual([firstCall.value, secondCall.value], ['for the first', 'for the second']);
  });

  // The right reply to `call`, with `changes` made (a member set to undefined is left out).
  const replyTo = (call, changes) => JSON.stringify({
    kind: 'reply', document: call.document, id: call.id, answer: {ok: true, value: 1}, ...changes,
  });
  const ignored = [
    ['text that is not JSON', () => '{"kind":"reply",'],
    ['JSON null', () => 'null'],
    ['a JSON number', () => '42'],
    ['a JSON string', () => '"reply"'],
    ['a JSON array', () => '[]'],
    ['an object rather than text', (call) => JSON.parse(replyTo(call, {}))],
    ['a reply with no document', (call) => replyTo(call, {document: undefined})],
    ['a reply to another document', (call) => replyTo(call, {document: 'f'.repeat(32)})],
    ['a reply to an unknown id', (call) => replyTo(call, {id: call.id + 1})],
    ['a reply whose id is text', (call) => replyTo(call, {id: String(call.id)})],
    ['a reply with no answer', (call) => replyTo(call, {answer: undefined})],
    ['a reply whose answer is null', (call) => replyTo(call, {answer: null})],
    ['a reply whose answer is text', (call) => replyTo(call, {answer: '{"ok":true}'})],
    ['a reply whose ok is not a boolean', (call) => replyTo(call, {answer: {ok: 'true'}})],
    ['a message of another kind', (call) => replyTo(call, {kind: 'answer'})],
  ];
  for (const [name, message] of ignored) {
    test(`is ignored: ${name}`, async () => {
      const doc = openDocument();
      const state = track(doc.shell.invoke('plugin:app|version', {}));
      const [call] = doc.posts();
      doc.deliver(message(call));
      await drain();
      assert.equal(state.settled, false);
      assert.deepEqual(doc.errors(), []);

      doc.reply(call, {ok: true, value: 'still answered'});
      await drain();
      assert.deepEqual(state, {settled: true, ok: true, value: 'still answered'});
    });
  }
});

// Page code with every hook it could hope to catch the key with; all it sees goes to `notes`.
function hostilePage() {
  var notes = [];
  window.notes = notes;
  window.heard = [];
  function note(hook, self, args) {
    notes.push({hook: hook, self: self, args: Array.prototype.slice.call(args)});
  }
  function spy(owner, name, hook) {
    var original = owner[name];
    owner[name] = function () {
      note(hook, this, arguments);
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
  ['key', 'bubbles', 'cancelable', 'composed'].forEach(function (name) {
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
}

describe('the key', () => {
  test('never reaches page code, which still has its calls posted and answered', async () => {
    const doc = openDocument();
    doc.run(`(${hostilePage})()`);
    const [version, listening, denied] = doc.run(`[
      window.__corvelShell.invoke('plugin:app|version', {probe: {list: ['x', 1]}}),
      window.__corvelShell.listen('tick', function (event) { heard.push(event); }),
      window.__corvelShell.invoke('plugin:app|secret', {}),
    ]`).map(track);
    const [versionCall, listenCall, deniedCall] = doc.posts();
    assert.deepEqual([versionCall, listenCall, deniedCall].map((call) => [call.key, call.command]),
        [[KEY, 'plugin:app|version'], [KEY, 'plugin:event|listen'], [KEY, 'plugin:app|secret']],
        'every call went out through the original postMessage');
    doc.reply(versionCall, {ok: true, value: '1.0.0'});
    doc.reply(listenCall, {ok: true, value: 3});
    doc.reply(deniedCall, {ok: false, error: 'not allowed'});
    doc.event(versionCall.document, listenCall.args.handler, 'tick', 3, {n: 1});
    await drain();
    assert.deepEqual([version.value, typeof listening.value, denied.error],
        ['1.0.0', 'function', 'not allowed']);
    assert.equal(doc.run('heard.length'), 1);

    const notes = doc.run('notes');
    const hooks = new Set(Array.from(notes, (entry) => entry.hook));
    const travelled = ['toJSON', 'JSON.stringify', 'JSON.parse', 'Map.prototype.set',
      'dispatchEvent', 'Array.isArray', '__corvelShell:call', '__corvelShell:reply',
      '__corvelShell:event', 'message'];
    for (const hook of travelled) assert.ok(hooks.has(hook), `page code saw calls through ${hook}`);
    assert.ok(!hooks.has('postMessage'), 'the page\'s postMessage is never used');
    assert.equal(findText(notes, KEY), null, 'nothing page code saw holds the key');
    assert.equal(findText(doc.window, KEY), null, 'nothing reachable from window holds the key');
    assert.deepEqual(doc.errors(), []);
  });

  test('stays out of every global, and window.__corvelShell cannot be replaced', () => {
    const doc = openDocument();
    doc.shell.invoke('plugin:app|version', {});
    for (const name of Object.getOwnPropertyNames(doc.window)) {
      assert.equal(findText(doc.window[name], KEY), null, `window.${name} holds no key`);
    }
    const property = Object.getOwnPropertyDescriptor(doc.window, '__corvelShell');
    assert.deepEqual([property.writable, property.configurable], [false, false]);
    assert.ok(Object.isFrozen(doc.shell));
    doc.run("window.__corvelShell = {invoke: function () {}}; window.__corvelShell.invoke = null;");
    assert.equal(doc.run('window.__corvelShell'), doc.shell);
    assert.equal(typeof doc.shell.invoke, 'function');
  });
});

describe('a document without a bridge', () => {
  const documents = [
    ['a frame', {frame: true}],
    ['a top-level document without window.chrome.webview', {webview: false}],
  ];
  const calls = [
    ['invoke', (shell) => shell.invoke('plugin:app|version', {})],
    ['listen', (shell) => shell.listen('tick', () => {})],
  ];
  for (const [where, options] of documents) {
    for (const [name, call] of calls) {
      test(`posts nothing for ${name} in ${where}`, async () => {
        const doc = openDocument(options);
        assert.equal(typeof doc.shell?.invoke, 'function', 'the page script is there all the same');
        const state = track(call(doc.shell));
        await drain();
        assert.deepEqual(doc.posts(), []);
        assert.equal(state.settled, false);
        assert.deepEqual(doc.errors(), []);
      });
    }
  }
});

describe('listen', () => {
  // A listen call: what its handler hears, its state, and the call as posted.
  function listening(doc, event) {
    const heard = [];
    const state = track(doc.shell.listen(event, (message) => heard.push(plain(message))));
    return {heard, state, call: doc.posts().at(-1)};
  }

  test('routes events by document and handler, and stops after unlisten', async () => {
    const doc = openDocument();
    const tick = listening(doc, 'tick');
    const tock = listening(doc, 'tock');
    const handler = tick.call.args.handler;
    assert.equal(tick.call.command, 'plugin:event|listen');
    assert.deepEqual(tick.call.args, {event: 'tick', target: {kind: 'Any'}, handler});
    assert.equal(typeof handler, 'number');
    assert.notEqual(handler, tock.call.args.handler);
    doc.reply(tick.call, {ok: true, value: 11});
    doc.reply(tock.call, {ok: true, value: 12});
    await drain();
    assert.equal(typeof tick.state.value, 'function');

    const document = tick.call.document;
    doc.event(document, handler, 'tick', 11, {n: 1});
    doc.event('0'.repeat(32), handler, 'tick', 11, {n: 2});
    doc.event(document, tock.call.args.handler, 'tock', 12, null);
    doc.event(document, 999, 'tick', 11, {n: 3});
    assert.deepEqual(tick.heard, [{event: 'tick', id: 11, payload: {n: 1}}]);
    assert.deepEqual(tock.heard, [{event: 'tock', id: 12, payload: null}]);

    const unlistened = track(tick.state.value());
    const unlisten = doc.posts().at(-1);
    assert.deepEqual([unlisten.command, unlisten.args],
        ['plugin:event|unlisten', {event: 'tick', eventId: 11}]);
    doc.event(document, handler, 'tick', 11, {n: 4});
    assert.equal(tick.heard.length, 1, 'an unlistened handler hears nothing more');
    doc.reply(unlisten, {ok: true, value: null});
    await drain();
    assert.deepEqual(unlistened, {settled: true, ok: true, value: null});
    assert.deepEqual(doc.errors(), []);
  });

  test('that the shell refuses rejects, and its handler hears nothing', async () => {
    const doc = openDocument();
    const refused = listening(doc, 'tick');
    doc.reply(refused.call, {ok: false, error: 'event tick not allowed'});
    await drain();
    assert.deepEqual([refused.state.ok, refused.state.error], [false, 'event tick not allowed']);
    doc.event(refused.call.document, refused.call.args.handler, 'tick', 1, {});
    assert.deepEqual(refused.heard, []);
  });

  test('without a function for a handler rejects and posts nothing', async () => {
    const doc = openDocument();
    const state = track(doc.shell.listen('tick', 'not a function'));
    await drain();
    assertTypeError(state);
    assert.deepEqual(doc.posts(), []);
  });
});

describe('a call the page script refuses', () => {
  const hasIsWellFormed = typeof ''.isWellFormed === 'function';
  const illFormed = [
    ['a command name', 'plugin:app|\uD800', {}],
    ['an argument value', 'plugin:app|version', {name: 'a\uDC00b'}],
    ['an argument name', 'plugin:app|version', {['\uD83D']: 1}],
    ['a value deep in the arguments', 'plugin:app|version', {list: [{deep: ['x', 'y\uDFFF']}]}],
  ];
  for (const [name, command, args] of illFormed) {
    const skip = !hasIsWellFormed && 'the engine has no String.prototype.isWellFormed';
    test(`holds a lone surrogate in ${name}`, {skip}, async () => {
      const doc = openDocument();
      const state = track(doc.shell.invoke(command, args));
      await drain();
      assertTypeError(state);
      assert.deepEqual(doc.posts(), []);
    });
  }

  test('does not refuse a surrogate pair', () => {
    const doc = openDocument();
    doc.shell.invoke('plugin:app|😀', {'😀': 'x\uD83D\uDE00y'});
    assert.deepEqual(doc.posts().map((call) => [call.command, call.args]),
        [['plugin:app|😀', {'😀': 'x😀y'}]]);
  });

  const notObjects = [
    ['null', null], ['a number', 42], ['text', '{}'], ['a boolean', true],
    ['an array', [1, 2]], ['a function', () => ({})],
    // Objects that JSON writes as something else: the keyed script drops such a call.
    ['a Date, written as text', new Date(0)],
    ['a String object', new String('x')],
    ['an object whose toJSON gives an array', {toJSON: () => []}],
  ];
  for (const [name, args] of notObjects) {
    test(`has ${name} for arguments`, async () => {
      const doc = openDocument();
      const state = track(doc.shell.invoke('plugin:app|version', args));
      await drain();
      assertTypeError(state);
      assert.deepEqual(doc.posts(), []);
    });
  }

  for (const [name, command] of [['a number', 7], ['undefined', undefined], ['an object', {}]]) {
    test(`has ${name} for a command name`, async () => {
      const doc = openDocument();
      const state = track(doc.shell.invoke(command, {}));
      await drain();
      assertTypeError(state);
      assert.deepEqual(doc.posts(), []);
    });
  }
});
