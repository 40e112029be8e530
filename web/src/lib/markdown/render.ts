// Markdown of model answers to safe HTML.
//
// Answers are untrusted text shown in a page that can call local commands, so
// rendering has two layers: the renderer never lets raw HTML through (it is
// shown as text) and builds only web links and inline images, and DOMPurify
// then cleans the result with a short allow-list. Either layer alone would
// stop the known tricks; both together leave no single point of failure.

import DOMPurify from 'dompurify';
import { Marked, type Token, type Tokens } from 'marked';

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

// Links may leave the page only for the web or mail; everything else
// (javascript:, data:, file:, app:, vbscript:, custom handlers) is dropped.
const SAFE_LINK = /^(?:(?:https?|mailto):|#)/i;
// Images are shown only when they carry their bytes with them: a remote
// address would let an answer make the page call any host it likes.
const SAFE_IMAGE = /^data:image\/(?:png|jpe?g|gif|webp);base64,/i;

const marked = new Marked({
  gfm: true,
  breaks: false,
  async: false,
  renderer: {
    html({ text }: Tokens.HTML | Tokens.Tag): string {
      return escapeHtml(text);
    },
    code({ text, lang }: Tokens.Code): string {
      const language = (lang ?? '').match(/^\S*/)?.[0] ?? '';
      const cls = language ? ` class="language-${escapeHtml(language)}"` : '';
      const body = text.replace(/\n$/, '');
      const copy =
        body.trim() === ''
          ? ''
          : '<button type="button" class="copy-code" data-copy-code="" aria-label="Copy code">Copy</button>';
      return `<div class="code-block">${copy}<pre><code${cls}>${escapeHtml(body)}\n</code></pre></div>\n`;
    },
    image({ href, text }: Tokens.Image): string {
      if (SAFE_IMAGE.test(href)) return `<img src="${escapeHtml(href)}" alt="${escapeHtml(text)}">`;
      // Shown as a plain link the user may follow, never fetched by the page.
      const label = `🖼 ${escapeHtml(text || href)}`;
      return SAFE_LINK.test(href.trim()) ? `<a href="${escapeHtml(href)}">${label}</a>` : label;
    },
  },
});

const PURIFY_CONFIG = {
  USE_PROFILES: { html: true },
  // DOMPurify checks every attribute value against this, not just addresses:
  // values without a scheme pass (type="checkbox"), and of the schemes only
  // the web and mail do. Links are held to the stricter SAFE_LINK in the hook.
  ALLOWED_URI_REGEXP: /^(?:(?:https?|mailto):|[^a-z]|[a-z+.\-]+(?:[^a-z+.\-:]|$))/i,
  FORBID_TAGS: ['style', 'form', 'textarea', 'select', 'option', 'iframe', 'object', 'embed', 'base', 'link', 'meta'],
  FORBID_ATTR: ['style', 'srcset', 'action', 'formaction', 'target'],
  ALLOW_DATA_ATTR: false,
  // Task-list boxes; the hook above turns any other input away.
  ADD_TAGS: ['input'],
  ADD_ATTR: ['data-copy-code'],
};

let configured = false;

// Set once: passing the configuration with every call makes DOMPurify rebuild
// its allow-lists each time, which doubles the cost of sanitising a short tail.
function configure(): void {
  if (configured) return;
  configured = true;
  DOMPurify.setConfig(PURIFY_CONFIG);
  DOMPurify.addHook('uponSanitizeAttribute', (node, data) => {
    const name = data.attrName;
    if (name === 'href' && !SAFE_LINK.test(data.attrValue.trim())) data.keepAttr = false;
    if (name === 'src' && !(node.nodeName === 'IMG' && SAFE_IMAGE.test(data.attrValue))) data.keepAttr = false;
  });
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    // Task-list boxes only; never an editable field.
    if (node.nodeName === 'INPUT') {
      if (node.getAttribute('type') !== 'checkbox') node.remove();
      else node.setAttribute('disabled', '');
    }
    if (node.nodeName === 'IMG' && !node.hasAttribute('src')) node.remove();
    // Wide tables and code scroll sideways inside the bubble; a keyboard must be able to reach them.
    if (node.nodeName === 'TABLE' || node.nodeName === 'PRE') node.setAttribute('tabindex', '0');
  });
}


export function sanitize(html: string): string {
  configure();
  return DOMPurify.sanitize(html) as string;
}

function renderTokens(tokens: Token[]): string {
  return marked.parser(tokens);
}

/** The whole text at once: what a finished, stored answer shows. */
export function renderMarkdown(text: string): string {
  return sanitize(renderTokens(marked.lexer(text)));
}

/** Characters looked through at most for a place to cut a backlog without the lexer. */
const QUICK_CUT_REACH = 16_000;

/**
 * Where a backlog of text can be cut into finished blocks without lexing it: the start of a line
 * after a blank line that begins with a letter or a heading's "#", where every block before has ended
 * whatever it was (a paragraph, a list, a quote, a table, indented code), outside fenced code. The
 * first such place at or after `from` is taken; -1 when there is none within reach, or when a line
 * starts an HTML block (some of those run over blank lines), and the lexer has to find the blocks.
 * A list item or ordered list after a blank line may belong to the list above, and is never a cut.
 */
function quickCut(text: string, from: number): number {
  const reach = Math.min(text.length, from + QUICK_CUT_REACH);
  let fence: string | null = null;
  let blank = false;
  for (let at = 0; at < reach; ) {
    const end = text.indexOf('\n', at);
    // The last line may still grow: nothing after it is known.
    if (end === -1) return -1;
    const line = text.slice(at, end);
    if (fence !== null) {
      const close = /^ {0,3}(`+|~+)\s*$/.exec(line);
      if (close && close[1]![0] === fence[0] && close[1]!.length >= fence.length) fence = null;
    } else if (line.trim() === '') {
      blank = true;
    } else {
      if (blank && at >= from && /^[\p{L}#]/u.test(line)) return at;
      blank = false;
      const open = /^ {0,3}(`{3,}|~{3,})/.exec(line);
      if (open) fence = open[1]!;
      else if (/^ {0,3}</.test(line)) return -1;
    }
    at = end + 1;
  }
  return -1;
}

export interface FinishedBlock {
  /** Where it starts in the answer: a stable key for the view. */
  id: number;
  /** Where it ends. */
  end: number;
}

/**
 * Renders a growing answer. Blocks the lexer has closed (something followed
 * them) are found once and kept; only the open tail is lexed and rendered
 * again on each update, so a long answer costs about as much as lexing it once,
 * whatever the number of fragments. A finished block is rendered and sanitised
 * only when it is asked for (`html`): a very long answer is mostly never shown.
 */
export class IncrementalMarkdown {
  /** The text the finished blocks were taken from, and how much of it they cover. */
  #source = '';
  #finishedLength = 0;
  /**
   * The last text found to extend the finished part. A backlog is taken on in many calls with the
   * same text: comparing it with the finished part each time would cost the answer's length per call.
   */
  #checked: string | null = null;
  #blocks: FinishedBlock[] = [];
  #tail = '';
  #behind = false;

  get blocks(): readonly FinishedBlock[] {
    return this.#blocks;
  }

  get tail(): string {
    return this.#tail;
  }

  /** The last update finished fewer blocks than it could; the tail waits for the rest. */
  get behind(): boolean {
    return this.#behind;
  }

  /** The text the blocks and the tail are of: while behind, a newer text waits (see `update`). */
  get text(): string {
    return this.#checked ?? '';
  }

  /** A finished block's safe HTML. */
  html(block: FinishedBlock): string {
    return sanitize(renderTokens(marked.lexer(this.#source.slice(block.id, block.end))));
  }

  /**
   * Sets the whole text; a text that does not extend the finished part starts
   * over. With a budget, about that many characters of the unfinished rest are
   * lexed and finished in one call, so a burst of text cannot stall the page:
   * when more is left, `behind` is set and the tail stays empty until later
   * calls catch up. Finishing blocks in a prefix of the rest is what streaming
   * does anyway, so the result is the same as without a budget. While behind, a
   * new text that may extend the old one waits until the old one's backlog is
   * done, so that it is compared with the finished part once, not once a call.
   */
  update(text: string, budget = Infinity): void {
    if (this.#behind && this.#checked !== null && text.length >= this.#finishedLength) text = this.#checked;
    // Only the finished part is compared, never re-lexed: the lexer sees the
    // unfinished rest alone, so an update costs what the tail costs.
    if (text !== this.#checked) {
      const done = this.#finishedLength;
      if (text.length < done || (done > 0 && !text.startsWith(this.#source.slice(0, done)))) {
        this.#finishedLength = 0;
        this.#blocks = [];
      }
      this.#checked = text;
      this.#source = text;
    }
    const start = this.#finishedLength;
    const rest = start === 0 ? text : text.slice(start);
    let capped = rest.length > budget;
    // A backlog: where it can be cut is found far quicker than by lexing it, and what is finished is
    // lexed only if it is drawn.
    const cut = capped ? quickCut(rest, budget) : -1;
    if (cut > 0 && cut < rest.length - budget) {
      this.#blocks.push({ id: start, end: start + cut });
      this.#finishedLength += cut;
      this.#behind = true;
      this.#tail = '';
      return;
    }
    let tokens = marked.lexer(capped ? rest.slice(0, budget) : rest);
    // The last real token may still grow, and so may anything after a
    // blank-line gap that has not been followed by text yet.
    const lastReal = () => {
      let i = tokens.length - 1;
      while (i >= 0 && tokens[i]!.type === 'space') i--;
      return i;
    };
    let last = lastReal();
    if (capped && last <= 0) {
      // One block longer than the budget: it cannot be split, so it is taken whole.
      capped = false;
      tokens = marked.lexer(rest);
      last = lastReal();
    }
    const links = tokens.links ?? {};
    this.#behind = false;
    if (last > 0) {
      let length = 0;
      for (let i = 0; i < last; i++) length += tokens[i]!.raw.length;
      // The lexer's raw pieces cover the text exactly; if they ever do not,
      // keep everything in the tail rather than cut at a wrong place.
      if (rest.startsWith(tokens.slice(0, last).map((t) => t.raw).join(''))) {
        this.#blocks.push({ id: start, end: start + length });
        this.#finishedLength += length;
        if (capped) {
          this.#behind = true;
          this.#tail = '';
          return;
        }
        this.#tail = sanitize(renderTokens(Object.assign(tokens.slice(last), { links })));
        return;
      }
    }
    this.#tail = sanitize(renderTokens(tokens));
  }
}
