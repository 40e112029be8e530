// The screens behind the tabs. The chat is the one shown at start and comes with the page; every
// other screen is its own chunk, fetched the first time its tab is opened.

import ChatScreen from '../screens/chat/ChatScreen.svelte';
import { LazyComponent } from './lazy.svelte';
import type { TabId } from './navigation';
import type { Shell } from './shell.svelte';

export const SCREENS: Record<TabId, LazyComponent> = {
  chat: LazyComponent.ready(ChatScreen),
  agent: new LazyComponent(() => import('../screens/agent/AgentScreen.svelte')),
  files: new LazyComponent(() => import('../screens/files/FilesScreen.svelte')),
  habr: new LazyComponent(() => import('../screens/habr/HabrScreen.svelte')),
  web: new LazyComponent(() => import('../screens/web/WebScreen.svelte')),
  settings: new LazyComponent(() => import('../screens/settings/SettingsScreen.svelte')),
};

/** The onboarding tour: shown at the first start and when the settings ask for it again. */
export const TOUR = new LazyComponent(() => import('../components/Tour.svelte'));

/**
 * Fetches what the first frame shows, so it is drawn whole: the screen of a page loaded again into
 * the settings, and the tour at the first start. A part that cannot be fetched is left out.
 */
export async function loadFirstFrame(shell: Shell): Promise<void> {
  await Promise.allSettled([SCREENS[shell.activeTab].load(), shell.tourVisible ? TOUR.load() : null]);
}
