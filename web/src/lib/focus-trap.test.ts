import { describe, expect, it } from 'vitest';
import { focusableIn, trappedFocusTarget } from './focus-trap';

describe('focus trap', () => {
  function dialog(html: string): HTMLElement {
    const el = document.createElement('div');
    el.innerHTML = html;
    document.body.append(el);
    return el;
  }

  it('counts enabled, visible, reachable controls only, in document order', () => {
    const el = dialog(`
      <button id="a">a</button>
      <button id="off" disabled>off</button>
      <input id="b">
      <input id="off2" disabled>
      <a id="c" href="#x">link</a>
      <a id="nolink">no address</a>
      <div id="d" tabindex="0">d</div>
      <div id="skip" tabindex="-1">skip</div>
      <select id="e"></select>
      <textarea id="f"></textarea>
      <button id="hidden" hidden>h</button>
      <div style="display:none"><button id="inhidden">x</button></div>
      <button id="invisible" style="visibility:hidden">v</button>
    `);
    expect(focusableIn(el).map((e) => e.id)).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
    el.remove();
  });

  it('wraps at both ends and pulls escaped focus back in', () => {
    const el = dialog('<button id="a"></button><button id="b"></button><button id="c"></button>');
    const list = focusableIn(el);
    const [a, b, c] = list;
    const outside = document.createElement('button');
    const id = (e: HTMLElement | null) => e?.id ?? null;
    expect(id(trappedFocusTarget(list, c!, false))).toBe('a');
    expect(id(trappedFocusTarget(list, a!, true))).toBe('c');
    expect(id(trappedFocusTarget(list, a!, false))).toBe('b');
    expect(id(trappedFocusTarget(list, b!, true))).toBe('a');
    expect(id(trappedFocusTarget(list, outside, true))).toBe('c');
    expect(id(trappedFocusTarget(list, document.body, false))).toBe('a');
    expect(id(trappedFocusTarget(list, null, true))).toBe('c');
    expect(trappedFocusTarget([], a!, false)).toBeNull();
    el.remove();
  });
});
