// The screens behind the tabs. The chat is the one shown at start and comes with the page; every
// other screen is its own chunk, fetched the first time its tab is opened.

import type { Component } from 'svelte';
import ChatScreen from '../screens/chat/ChatScreen.svelte';
import { Lazy } from './lazy';
import type { TabId } from './navigation';

const chunk = (fetch: () => Promise<{ default: Component }>) => new Lazy(() => fetch().then((m) => m.default));

export const SCREENS: Record<TabId, Lazy<Component>> = {
  chat: Lazy.ready<Component>(ChatScreen),
  agent: chunk(() => import('../screens/agent/AgentScreen.svelte')),
  files: chunk(() => import('../screens/files/FilesScreen.svelte')),
  habr: chunk(() => import('../screens/habr/HabrScreen.svelte')),
  web: chunk(() => import('../screens/web/WebScreen.svelte')),
  settings: chunk(() => import('../screens/settings/SettingsScreen.svelte')),
};
