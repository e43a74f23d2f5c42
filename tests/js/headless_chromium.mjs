// Headless Chromium driven over the DevTools protocol through --remote-debugging-pipe (messages
// are JSON texts ended by a NUL byte, written to the browser's descriptor 3 and read from its
// descriptor 4): no port, no WebSocket client, no dependency.
import {spawn} from 'node:child_process';
import {mkdtempSync, rmSync, accessSync, constants} from 'node:fs';
import {tmpdir} from 'node:os';
import {delimiter, join} from 'node:path';

// The browser to run: CORVEL_CHROMIUM, or `chromium` on PATH; null when there is none.
export function findChromium() {
  const named = process.env.CORVEL_CHROMIUM;
  const candidates = named ? [named] :
      (process.env.PATH ?? '').split(delimiter).filter(Boolean).map((dir) => join(dir, 'chromium'));
  for (const candidate of candidates) {
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // Not this one.
    }
  }
  return null;
}

class Connection {
  #write;
  #nextId = 1;
  #pending = new Map();
  #listeners = new Set();
  #closed = null;

  constructor(input, output) {
    this.#write = (text) => input.write(`${text}\0`);
    let buffer = '';
    output.setEncoding('utf8');
    output.on('data', (chunk) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        this.#receive(message);
      }
    });
    output.on('close', () => this.close(new Error('the browser closed its end of the pipe')));
    input.on('error', (error) => this.close(error));
  }

  #receive(message) {
    if (message.id !== undefined) {
      const waiting = this.#pending.get(message.id);
      if (!waiting) return;
      this.#pending.delete(message.id);
      if (message.error) {
        waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
      } else {
        waiting.resolve(message.result);
      }
      return;
    }
    for (const listener of this.#listeners) {
      listener(message.method, message.params, message.sessionId);
    }
  }

  send(method, params = {}, sessionId = undefined) {
    if (this.#closed) return Promise.reject(this.#closed);
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, {resolve, reject, method});
      this.#write(JSON.stringify({id, method, params, ...(sessionId ? {sessionId} : {})}));
    });
  }

  // listener(method, params, sessionId) for every event; returns what removes it.
  listen(listener) {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  close(error) {
    if (this.#closed) return;
    this.#closed = error;
    for (const waiting of this.#pending.values()) waiting.reject(error);
    this.#pending.clear();
  }
}

// Starts the browser; `stop()` kills it (and is safe to call more than once).
export async function launch(binary) {
  const profile = mkdtempSync(join(tmpdir(), 'corvel-chromium-'));
  const args = [
    '--headless=new', `--user-data-dir=${profile}`, '--remote-debugging-pipe',
    '--no-first-run', '--no-default-browser-check', '--disable-gpu', '--disable-extensions',
    '--disable-sync', '--disable-background-networking', '--disable-component-update',
    '--disable-default-apps', '--disable-domain-reliability', '--no-pings',
    // Nothing but the test's own loopback servers is ever reached.
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1',
    'about:blank',
  ];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid?.() === 0) args.unshift('--no-sandbox');
  // A process group of its own, so that stopping it ends every process it started.
  const child = spawn(binary, args,
      {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'], detached: true});
  let errorText = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { errorText = (errorText + chunk).slice(-8000); });
  const exited = new Promise((resolve) => {
    child.once('exit', resolve);
    child.once('error', (error) => { errorText += String(error); resolve(null); });
  });
  const connection = new Connection(child.stdio[3], child.stdio[4]);
  let stopped = false;
  const stop = async () => {
    if (stopped) return;
    stopped = true;
    if (child.exitCode === null && child.signalCode === null) {
      // Asked first, so that it ends its own processes; killed if it has not gone in 5 s.
      connection.send('Browser.close').catch(() => {});
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    }
    connection.close(new Error('the browser was stopped'));
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // No process of the group is left.
    }
    rmSync(profile, {recursive: true, force: true, maxRetries: 10, retryDelay: 100});
  };
  try {
    let timer;
    const version = await Promise.race([
      connection.send('Browser.getVersion'),
      exited.then((code) => { throw new Error(`chromium exited (${code}): ${errorText}`); }),
      new Promise((resolve, reject) => {
        timer = setTimeout(() => reject(new Error(`chromium did not answer: ${errorText}`)), 60000);
      }),
    ]).finally(() => clearTimeout(timer));
    return {connection, version, stop, errors: () => errorText};
  } catch (error) {
    await stop();
    throw error;
  }
}

// Resolves once `check()` gives something other than undefined/false; fails after `limit` ms.
export async function until(what, check, limit = 30000) {
  const end = Date.now() + limit;
  for (;;) {
    const value = await check();
    if (value !== undefined && value !== false) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}
