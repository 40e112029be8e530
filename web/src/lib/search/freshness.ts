// Which chat messages ask for current information and are worth a web search before they go out.
// Word boundaries are letters of any alphabet: a word stands alone when no letter touches it.

const ALONE_BEFORE = '(?<!\\p{L})';
const ALONE_AFTER = '(?!\\p{L})';

function alone(words: string[]): RegExp {
  return new RegExp(`${ALONE_BEFORE}(?:${words.join('|')})${ALONE_AFTER}`, 'u');
}

/** A word starting with one of the stems; `more` says whether the stem must be continued. */
function stemmed(stems: string[], more: '+' | '*'): RegExp {
  return new RegExp(`${ALONE_BEFORE}(?:${stems.join('|')})[\\p{L}\\p{N}_]${more}`, 'u');
}

// A year-like number followed by a word: "в 2025 году", "2024 release".
const YEAR_THEN_WORD = /(?<!\p{N})20\p{Nd}{2}\s*(?=\p{L})[\p{sc=Latin}\p{sc=Cyrillic}]/u;

const FRESH_WORDS = alone(['latest', 'release', 'today', 'doc', 'docs', 'documentation', 'сегодня', 'релиз']);
const WHATS_NEW = new RegExp(`${ALONE_BEFORE}что\\s+нового${ALONE_AFTER}`, 'u');
const FRESH_STEMS = stemmed(['релиз', 'последн', 'актуальн', 'новост', 'документаци'], '+');

const NEW = alone(['новый', 'new']);
const NEW_WHAT = alone(['version', 'модель', 'model', 'plugin', 'плагин', 'сервис', 'service', 'api', 'feature', 'update']);
const NEW_WHAT_STEMS = stemmed(['верси', 'функци', 'обновлен'], '*');

export function needsFreshInformation(text: string): boolean {
  const t = text.toLowerCase();
  if (YEAR_THEN_WORD.test(t)) return true;
  if (FRESH_WORDS.test(t) || WHATS_NEW.test(t) || FRESH_STEMS.test(t)) return true;
  return NEW.test(t) && (NEW_WHAT.test(t) || NEW_WHAT_STEMS.test(t));
}
