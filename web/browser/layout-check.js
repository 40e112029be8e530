// What a person would notice at a glance, measured in the page: controls that
// lie outside the window, a page that scrolls sideways, touch targets that are
// too small, and icons drawn as the missing-glyph box. One function expression,
// so the browser tests (page.evaluate) and the real-window tests (WebDriver's
// execute) run the same code: `(${source})(options)`.
(function layoutReport(options) {
  const minTarget = (options && options.minTarget) || 0;
  const width = window.innerWidth;
  const height = window.innerHeight;
  const describe = (el) => {
    const label = el.getAttribute('aria-label') || el.getAttribute('title') || el.textContent || el.getAttribute('placeholder') || '';
    return `${el.tagName.toLowerCase()}${el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/)[0] : ''} "${label.trim().slice(0, 30)}"`;
  };
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return false;
    const style = getComputedStyle(el);
    return style.visibility !== 'hidden' && style.display !== 'none';
  };
  // Wide tables and code blocks scroll sideways by design; what is inside them may lie outside.
  const scrollsByDesign = (el) => el.closest('table, pre');
  const scrolledAway = (el) => {
    for (let a = el.parentElement; a; a = a.parentElement) {
      const oy = getComputedStyle(a).overflowY;
      if ((oy === 'auto' || oy === 'scroll') && a.scrollHeight > a.clientHeight + 1) return true;
    }
    return false;
  };

  const outside = [];
  const small = [];
  const interactive = document.querySelectorAll(
    'button, a[href], input, select, textarea, [role=button], [role=option], [role=menuitem], [tabindex]:not([tabindex="-1"])',
  );
  for (const el of interactive) {
    if (!shown(el) || scrollsByDesign(el)) continue;
    const r = el.getBoundingClientRect();
    const across = r.left < -0.5 || r.right > width + 0.5;
    const down = !scrolledAway(el) && (r.top < -0.5 || r.bottom > height + 0.5);
    if (across || down) outside.push(`${describe(el)} at ${Math.round(r.left)},${Math.round(r.top)}–${Math.round(r.right)},${Math.round(r.bottom)}`);
    if (minTarget && el.closest('.composer') && (r.width < minTarget - 0.5 || r.height < minTarget - 0.5)) {
      small.push(`${describe(el)} ${Math.round(r.width)}x${Math.round(r.height)}`);
    }
  }

  const sideways = [];
  const root = document.scrollingElement || document.documentElement;
  if (root.scrollWidth > width + 1) sideways.push(`document ${root.scrollWidth} > ${width}`);
  for (const el of document.querySelectorAll('body *')) {
    if (scrollsByDesign(el) || el.matches('table, pre')) continue;
    const ox = getComputedStyle(el).overflowX;
    if ((ox === 'auto' || ox === 'scroll') && el.scrollWidth > el.clientWidth + 1) {
      sideways.push(`${describe(el)} ${el.scrollWidth} > ${el.clientWidth}`);
    }
  }

  // Every symbol on screen is drawn on a canvas in the font of the element that shows it and
  // compared with a character no font has: the same pixels mean the missing-glyph box.
  const canvas = document.createElement('canvas');
  canvas.width = 48;
  canvas.height = 48;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const draw = (text, font) => {
    ctx.clearRect(0, 0, 48, 48);
    ctx.font = `32px ${font}`;
    ctx.textBaseline = 'middle';
    ctx.fillStyle = '#000';
    ctx.fillText(text, 4, 24);
    return ctx.getImageData(0, 0, 48, 48).data;
  };
  const boxes = new Map();
  const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
  const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  const symbol = /[\p{Extended_Pictographic}\p{So}]/u;
  const missing = new Set();
  const checked = new Set();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!el || !shown(el)) continue;
    const font = getComputedStyle(el).fontFamily;
    if (!boxes.has(font)) boxes.set(font, draw('\u0378', font));
    for (const { segment } of segmenter.segment(node.data)) {
      if (!symbol.test(segment) || checked.has(segment + font)) continue;
      checked.add(segment + font);
      if (same(draw(segment, font), boxes.get(font))) missing.add(segment);
    }
  }

  return { width, height, outside, small, sideways, missingGlyphs: [...missing], symbolsChecked: checked.size };
});
