// The Windows page scripts as the window adds them to every document: the page script
// (shell/include/shell/backend/page_script.hpp) and the keyed bridge script (shell/win32/page_bridge.cpp), taken
// taken from their sources, for the tests that run them (under Node and in Chromium).
import {readFileSync} from 'node:fs';

const root = new URL('../../', import.meta.url);

// The body of the raw string literal `name = R"JS(...)JS"` in `file`.
export function rawScript(file, name) {
  const source = readFileSync(new URL(file, root), 'utf8');
  const opening = `${name} = R"JS(`;
  const start = source.indexOf(opening);
  if (start < 0) throw new Error(`${file} holds no ${opening}`);
  const end = source.indexOf(')JS"', start + opening.length);
  if (end < 0) throw new Error(`${file}: ${name} has no closing )JS"`);
  return source.slice(start + opening.length, end);
}

export const pageScript = rawScript('shell/include/shell/backend/page_script.hpp', 'page_script');
const bridgeTemplate = rawScript('shell/win32/page_bridge.cpp', 'bridge_script_template');

// What bridge_script(key) makes: @KEY_TEXT@ becomes a string literal whose value is the key as
// JSON text.
export function bridgeScript(key) {
  const pieces = bridgeTemplate.split('@KEY_TEXT@');
  if (pieces.length !== 2) throw new Error('the bridge script must hold @KEY_TEXT@ exactly once');
  return pieces[0] + JSON.stringify(JSON.stringify(key)) + pieces[1];
}
