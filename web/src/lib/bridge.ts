// The one place that talks to the desktop shell.
//
// Inside the program on Linux the shell installs a WebKit script message handler
// named "tarvik": postMessage({ command, args }) returns a promise for the
// command's JSON result, rejected with the command's error text. On Windows
// WebView2 offers only a one-way channel (window.chrome.webview): each call
// carries a number and the shell's answer, { id, result } or { id, error },
// comes back as a message event with that number. Events arrive through
// window.__tarvik.emit(name, payload), which re-dispatches them as window
// events named "tarvik:<name>". Opened in an ordinary browser (npm run dev)
// there is no handler, and every call answers the neutral value it was given.

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface EventHub {
  emit(name: string, payload: unknown): void;
  /** Events already sent, oldest first, so a late subscriber still hears them. */
  sent?: Array<[string, unknown]>;
}

interface WebView2Channel {
  postMessage(message: unknown): void;
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    chrome?: { webview?: WebView2Channel };
    __tarvik?: EventHub;
  }
}

const EVENT_PREFIX = 'tarvik:';

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

/** Numbered calls over WebView2's channel, each settled by the answer carrying its number. */
function webView2Handler(channel: WebView2Channel): MessageHandler {
  const pending = new Map<number, Pending>();
  let next = 1;
  channel.addEventListener('message', ({ data }) => {
    if (!data || typeof data !== 'object' || !('id' in data)) return;
    const answer = data as { id: unknown; result?: unknown; error?: unknown };
    const call = typeof answer.id === 'number' ? pending.get(answer.id) : undefined;
    if (!call) return;
    pending.delete(answer.id as number);
    if ('error' in answer) call.reject(answer.error);
    else call.resolve(answer.result);
  });
  return {
    postMessage(message: unknown) {
      const id = next++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        channel.postMessage({ ...(message as object), id });
      });
    },
  };
}

const webView2Handlers = new WeakMap<WebView2Channel, MessageHandler>();

function handler(): MessageHandler | undefined {
  if (typeof window === 'undefined') return undefined;
  const webkit = window.webkit?.messageHandlers?.tarvik;
  if (webkit) return webkit;
  const channel = window.chrome?.webview;
  if (!channel) return undefined;
  let made = webView2Handlers.get(channel);
  if (!made) {
    made = webView2Handler(channel);
    webView2Handlers.set(channel, made);
  }
  return made;
}

/** True when the page runs inside the desktop program. */
export function inProgram(): boolean {
  return handler() !== undefined;
}

/** The text of a rejection, whatever shape the web view gave it. */
export function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  if (reason && typeof reason === 'object' && 'message' in reason) {
    return String((reason as { message: unknown }).message);
  }
  return String(reason);
}

/**
 * Calls a backend command. Keys whose value is undefined are left out, so an
 * optional argument the caller did not give is absent rather than null.
 * Rejects with an Error carrying the command's own error text.
 */
export async function invoke<T>(
  command: string,
  args: Record<string, unknown> | undefined,
  neutral: T,
): Promise<T> {
  const target = handler();
  if (!target) return neutral;
  const clean: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args ?? {})) {
    if (value !== undefined) clean[key] = value;
  }
  try {
    return (await target.postMessage({ command, args: clean })) as T;
  } catch (reason) {
    throw reason instanceof Error ? reason : new Error(errorText(reason));
  }
}

/**
 * The same hub the shell defines at document start. Installed here too when
 * absent, so events can be replayed by hand in a browser during development:
 * window.__tarvik.emit('ollama-failed', 'text').
 */
export function ensureEventHub(): EventHub {
  if (!window.__tarvik) {
    const hub: EventHub = {
      sent: [],
      emit(name: string, payload: unknown) {
        if (hub.sent!.length < 64) hub.sent!.push([name, payload]);
        window.dispatchEvent(new CustomEvent(EVENT_PREFIX + name, { detail: payload }));
      },
    };
    window.__tarvik = hub;
  }
  return window.__tarvik;
}

/** Subscribes to a backend event; the returned function unsubscribes. */
export function listen<P = unknown>(
  event: string,
  callback: (payload: P) => void,
  { replay = true }: { replay?: boolean } = {},
): () => void {
  const hub = ensureEventHub();
  const wrapped = (e: Event) => callback((e as CustomEvent<P>).detail);
  window.addEventListener(EVENT_PREFIX + event, wrapped);
  // The shell may speak before the page has subscribed (the model server's verdict often comes
  // first); what was already said is heard now, in order. Events about something the page itself
  // started (a recording) are only of use from the moment it listens.
  for (const [name, payload] of replay ? (hub.sent ?? []) : []) {
    if (name === event) callback(payload as P);
  }
  return () => window.removeEventListener(EVENT_PREFIX + event, wrapped);
}

/**
 * Starts moving the window with the pointer button that is down right now.
 * The shell pairs this with the press it has just seen on the web view.
 */
export function startWindowDrag(): void {
  const target = handler();
  if (!target) return;
  target.postMessage({ command: 'start_drag', args: {} }).catch(() => {
    // A refused drag leaves the window where it is; nothing to tell the user.
  });
}
