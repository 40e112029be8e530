// The conversation as the chat keeps and stores it, and its conversion into
// the messages of a model request.

import type { RoutingDecision } from '../types';

export type RoutingMode = 'CodeEdit' | 'Vision' | 'QuickAnswer' | 'Reasoning' | 'Default';
export const ROUTING_MODES: readonly RoutingMode[] = ['CodeEdit', 'Vision', 'QuickAnswer', 'Reasoning', 'Default'];

export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  ts: number;
  streaming?: boolean;
  imageBase64?: string;
  imageCaption?: string;
  attachmentCaption?: string;
  attachmentImageDataUrl?: string;
  attachmentTextSnippet?: string;
  attachmentPath?: string;
  searchContext?: string;
  searchQuery?: string;
  routing?: RoutingDecision;
  routingMode?: RoutingMode;
  /** The model that answered (assistant messages). */
  model?: string;
}

export type RequestContent = string | [{ type: 'text'; text: string }, ImagePart];
interface ImagePart {
  type: 'image_url';
  image_url: { url: string; detail: 'auto' };
}

export interface RequestMessage {
  role: 'system' | 'user' | 'assistant';
  content: RequestContent;
}

export function newMessageId(now: number = Date.now(), random: () => number = Math.random): string {
  let tail = '';
  while (tail.length < 6) tail += Math.floor(random() * 36).toString(36);
  return `${now}-${tail}`;
}

export const GREETING_TEXT =
  'Привет! Я **Tarvik** — компактная панель справа. Чат с LLM, поиск по Хабру, скриншоты, файлы и голосовой ввод — все вкладки сверху. Подробности — в README.';

const PAGE_STARTED = Date.now();

export function greeting(): ChatMessage {
  return { id: 'seed-1', role: 'assistant', content: GREETING_TEXT, ts: PAGE_STARTED - 60_000 };
}

export const SYSTEM_PROMPT = [
  'Ты Tarvik, дружелюбный AI-ассистент. Отвечай кратко, 2-4 предложения. На русском если юзер на русском. С эмодзи но умеренно.',
  '',
  'Если в сообщении юзера есть блок <search_results ...>...</search_results> — это реальные результаты web-поиска. Используй заголовки и url\'ы из него, не выдумывай факты. В конце ответа добавь блок "🔍 Источники:" со списком (макс. 3) в формате:',
  '🔍 Источники:',
  '- [точная фраза title](url)',
  '- [точная фраза title](url)',
  'Title бери из результатов, не перефразируй. Если результатов нет (offline) — не добавляй блок источников.',
].join('\n');

const FENCE = '```';

function imageOf(m: ChatMessage): string | null {
  if (m.imageBase64) return `data:image/png;base64,${m.imageBase64}`;
  return m.attachmentImageDataUrl || null;
}

function fileLabel(m: ChatMessage, hasImage: boolean): string {
  if (m.attachmentTextSnippet) {
    const name = m.attachmentCaption || m.attachmentPath || '';
    return `[Файл: ${name}]\n${FENCE}\n${m.attachmentTextSnippet}\n${FENCE}`;
  }
  if (m.attachmentCaption && !hasImage) return `[Файл: ${m.attachmentCaption}]`;
  return '';
}

/** One stored message as the model server sees it, or null when it is skipped. */
export function toRequestMessage(m: ChatMessage): RequestMessage | null {
  if (m.streaming && m.content === '') return null;
  const image = imageOf(m);
  const shotLabel = m.imageCaption ? `[Скриншот: ${m.imageCaption}]` : '';
  const file = fileLabel(m, image !== null);
  if (image !== null) {
    const labels = [shotLabel, file].join('\n\n');
    const text = [labels, m.content].join('\n\n').trim() || 'Что на изображении?';
    return {
      role: m.role,
      content: [
        { type: 'text', text },
        { type: 'image_url', image_url: { url: image, detail: 'auto' } },
      ],
    };
  }
  const prefix = [m.searchContext ?? '', shotLabel, file].filter((p) => p !== '').join('\n\n');
  return { role: m.role, content: prefix ? `${prefix}\n\n${m.content}`.trim() : m.content };
}

/** The system prompt followed by every message that goes out. */
export function buildRequestMessages(history: readonly ChatMessage[]): RequestMessage[] {
  const out: RequestMessage[] = [{ role: 'system', content: SYSTEM_PROMPT }];
  for (const m of history) {
    const converted = toRequestMessage(m);
    if (converted) out.push(converted);
  }
  return out;
}

export function modeOf(preferredModel: string): RoutingMode {
  switch (preferredModel) {
    case 'code':
      return 'CodeEdit';
    case 'vision':
      return 'Vision';
    case 'fast':
      return 'QuickAnswer';
    case 'large':
      return 'Reasoning';
    default:
      return 'Default';
  }
}

export function isRoutingMode(value: unknown): value is RoutingMode {
  return typeof value === 'string' && (ROUTING_MODES as readonly string[]).includes(value);
}

export type Outcome = 'stop' | 'length' | 'cancelled' | 'error' | 'cut';

export const STOPPED_NOTE = '_⏹ остановлено_';
export const CUT_NOTE = '_…ответ обрезан (лимит токенов)_';
export const EMPTY_NOTE = '_(пустой ответ от LLM)_';
export const cutNote = (reason: string) => `⚠ Ответ оборван: ${reason}`;
export const EARLY_CLOSE = 'соединение закрыто до конца ответа';
export const PANEL_CLOSED = 'панель была закрыта во время ответа';

/** A code block left open by a cut answer is closed, so the note under it is not drawn as code. */
function closeOpenFence(content: string): string {
  const fences = content.split('\n').filter((line) => /^ {0,3}(```|~~~)/.test(line)).length;
  return fences % 2 === 1 ? `${content}\n${FENCE}` : content;
}

/**
 * The answer's final text once the request is over. `detail` is the error of an error, the reason of
 * a cut (an answer that stopped arriving part-way: every fragment that came is kept).
 */
export function finishedContent(content: string, outcome: Outcome, detail = ''): string {
  switch (outcome) {
    case 'cut':
      return content === '' ? cutNote(detail) : `${closeOpenFence(content)}\n\n${cutNote(detail)}`;
    case 'cancelled':
      return `${content}\n\n${STOPPED_NOTE}`.trim();
    case 'length':
      return `${content}\n\n${CUT_NOTE}`;
    case 'error':
      return `⚠ ${detail}`;
    case 'stop':
      return content === '' ? EMPTY_NOTE : content;
  }
}

export const NEW_CHAT_TITLE = 'Новый чат';

/** The title a chat takes from its first user message, while it has the default one. */
export function autoTitle(current: string, messages: readonly ChatMessage[]): string {
  if (current !== NEW_CHAT_TITLE) return current;
  const first = messages.find((m) => m.role === 'user' && m.content.trim() !== '');
  if (!first) return current;
  return cut(first.content.trim(), 50);
}

/** At most `max` characters: longer texts keep max-1, lose trailing blanks and gain "…". */
export function cut(text: string, max: number, trimEnd = true): string {
  const chars = Array.from(text);
  if (chars.length <= max) return text;
  const kept = chars.slice(0, max - 1).join('');
  return `${trimEnd ? kept.trimEnd() : kept}…`;
}
