// The caret of an answer still arriving: shown half a second, hidden half a second.
//
// A timer flips it rather than a CSS animation. An animation keeps the engine producing a frame of
// the page on its main thread at every display refresh while it runs (measured in chromium with the
// caret blinking by visibility and by opacity alike), although the caret changes only twice a second;
// during a stream those frames cost more than drawing the answer itself.

export const BLINK_MS = 500;

/** Svelte action: blinks the element for as long as it exists. */
export function blink(node: HTMLElement): { destroy: () => void } {
  const timer = setInterval(() => node.classList.toggle('off'), BLINK_MS);
  return { destroy: () => clearInterval(timer) };
}
