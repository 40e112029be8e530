// The screens behind the tabs. The chat is the one shown at start and comes with the page; every
// other screen is its own chunk, fetched the first time its tab is opened.

import ChatScreen from '../screens/chat/ChatScreen.svelte';
import { LazyComponent } from './lazy.svelte';
import type { TabId } from './navigation';

export const SCREENS: Record<TabId, LazyComponent> = {
  chat: LazyComponent.ready(ChatScreen),
  agent: new LazyComponent(() => import('../screens/agent/AgentScreen.svelte')),
  files: new LazyComponent(() => import('../screens/files/FilesScreen.svelte')),
  habr: new LazyComponent(() => import('../screens/habr/HabrScreen.svelte')),
  web: new LazyComponent(() => import('../screens/web/WebScreen.svelte')),
  settings: new LazyComponent(() => import('../screens/settings/SettingsScreen.svelte')),
};

