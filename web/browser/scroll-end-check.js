// Scrolls every scrolling area of the page to its end and reports the areas whose last shown
// element then lies under the bottom navigation (or below the window when there is none). One
// function expression, run as layout-check.js is, by the browser and the real-window tests.
(function scrollEndReport() {
  const nav = document.querySelector('.bottom-nav');
  const limit = nav ? nav.getBoundingClientRect().top : window.innerHeight;
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
  };
  const hidden = [];
  let areas = 0;
  for (const area of document.querySelectorAll('*')) {
    const oy = getComputedStyle(area).overflowY;
    if (!(oy === 'auto' || oy === 'scroll') || area.scrollHeight <= area.clientHeight + 1 || !shown(area)) continue;
    // An area inside an answer (a code block) or a drop-down ends inside its own box, not at the bar.
    if (area.closest('.drop, .bubble, [role=dialog], [role=alertdialog]')) continue;
    areas += 1;
    area.scrollTop = area.scrollHeight;
    // Dialogs and menus laid over the page do not scroll with it.
    const laidOver = (el) => {
      for (let a = el; a && a !== area; a = a.parentElement) if (getComputedStyle(a).position === 'fixed') return true;
      return false;
    };
    const last = [...area.querySelectorAll('*')].filter((el) => shown(el) && !laidOver(el)).reduce(
      (low, el) => (el.getBoundingClientRect().bottom > (low ? low.getBoundingClientRect().bottom : -1) ? el : low), null);
    if (!last) continue;
    const bottom = last.getBoundingClientRect().bottom;
    if (bottom > limit + 0.5) {
      const name = `${last.tagName.toLowerCase()}.${String(last.className).split(' ')[0]} "${(last.textContent || '').trim().slice(0, 30)}"`;
      hidden.push(`${area.tagName.toLowerCase()}.${String(area.className).split(' ')[0]}: ${name} ends at ${Math.round(bottom)}, the bar starts at ${Math.round(limit)}`);
    }
  }
  return { areas, hidden };
});
