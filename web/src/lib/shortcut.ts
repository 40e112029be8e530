// Whether the global shortcut works in this session, and what the user does where it does not: a
// Wayland desktop without the shortcut portal gives the panel no keys, so the user binds the toggle
// command in the desktop's own settings.
import { shortcutState } from './commands';
import type { ShortcutState } from './types';

export const TOGGLE_COMMAND = 'tarvik_desktop --toggle';
// The notice is this text followed by the command.
export const SHORTCUT_UNAVAILABLE_LEAD =
  'Глобальное сочетание клавиш недоступно в этом сеансе Wayland. Назначьте его в настройках рабочего стола для команды: ';

// The desktop answers within a moment; one that has not after this many asks is taken at its word
// ("pending" shows nothing).
const MOST_ASKS = 20;
const ASK_INTERVAL_MS = 500;

/** Asks the backend until the desktop has answered, then calls `settled` once; the returned function stops asking. */
export function watchShortcutState(
  settled: (state: ShortcutState) => void,
  ask: () => Promise<ShortcutState> = shortcutState,
  interval = ASK_INTERVAL_MS,
): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const once = async (asked: number) => {
    const state = await ask().catch((): ShortcutState => 'bound');
    if (stopped) return;
    if (state === 'pending' && asked < MOST_ASKS) {
      timer = setTimeout(() => void once(asked + 1), interval);
    } else {
      settled(state);
    }
  };
  void once(1);
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
