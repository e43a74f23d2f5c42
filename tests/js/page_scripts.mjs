// The Windows page scripts as the window adds them to every document: the page script
// (shell/include/shell/backend/page_script.hpp) and the keyed script (the core's template,
// shell/include/shell/backend/keyed_script.hpp, with the transport of
// shell/win32/page_transport.cpp),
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
const keyedTemplate =
    rawScript('shell/include/shell/backend/keyed_script.hpp', 'keyed_script_template');
const transport = rawScript('shell/win32/page_transport.cpp', 'transport_script');

// What keyed_script(key) makes: @TRANSPORT@ becomes the Windows transport, then @KEY_TEXT@ a
// string literal whose value is the key as JSON text.
export function keyedScript(key) {
  const slots = keyedTemplate.split('@TRANSPORT@');
  if (slots.length !== 2) throw new Error('the keyed script must hold @TRANSPORT@ exactly once');
  const pieces = (slots[0] + transport + slots[1]).split('@KEY_TEXT@');
  if (pieces.length !== 2) throw new Error('the keyed script must hold @KEY_TEXT@ exactly once');
  return pieces[0] + JSON.stringify(JSON.stringify(key)) + pieces[1];
}
