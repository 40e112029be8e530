// Stands in for the program's script message handler: records every message
// and answers from per-command responders (a value, or a thrown rejection).

export interface Message {
  command: string;
  args: Record<string, unknown>;
}

export type Responder = (args: Record<string, unknown>) => unknown;

export function installFakeShell(responders: Record<string, Responder> = {}) {
  const messages: Message[] = [];
  window.webkit = {
    messageHandlers: {
      tarvik: {
        postMessage(message: unknown) {
          const m = message as Message;
          messages.push(m);
          const respond = responders[m.command];
          if (!respond) return Promise.reject(`command ${m.command} not found`);
          try {
            return Promise.resolve(respond(m.args));
          } catch (error) {
            return Promise.reject(error);
          }
        },
      },
    },
  };
  return {
    messages,
    commands: () => messages.map((m) => m.command),
  };
}

/** The shell's document-start hub, as the program defines it. */
export function emit(name: string, payload: unknown = null): void {
  window.dispatchEvent(new CustomEvent('tarvik:' + name, { detail: payload }));
}
