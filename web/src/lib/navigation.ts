// The screens, in the order of the tab row and the bottom navigation.

export type TabId = 'chat' | 'agent' | 'files' | 'habr' | 'web' | 'settings';

export interface TabInfo {
  id: TabId;
  /** Label of the tab row (wide layout). */
  label: string;
  /** Icon and label of the bottom navigation (narrow layout). */
  navIcon: string;
  navLabel: string;
}

export const TABS: readonly TabInfo[] = [
  { id: 'chat', label: '💬 Чат', navIcon: '💬', navLabel: 'Чат' },
  { id: 'agent', label: 'Запустить', navIcon: '▶️', navLabel: 'Запустить' },
  { id: 'files', label: '📁 Файлы', navIcon: '📁', navLabel: 'Файлы' },
  { id: 'habr', label: '🔍 Habr', navIcon: '🔍', navLabel: 'Habr' },
  { id: 'web', label: '🌐 Web', navIcon: '🌐', navLabel: 'Web' },
  { id: 'settings', label: 'Настройки', navIcon: '⚙', navLabel: 'Настройки' },
];

export const INITIAL_TAB: TabId = 'chat';

export type AgentTabId = 'launch' | 'games' | 'system' | 'youtube';

export interface AgentTabInfo {
  id: AgentTabId;
  icon: string;
  label: string;
}

export const AGENT_TABS: readonly AgentTabInfo[] = [
  { id: 'launch', icon: '🚀', label: 'Запустить' },
  { id: 'games', icon: '🎮', label: 'Игры' },
  { id: 'system', icon: '⚙️', label: 'Система' },
  { id: 'youtube', icon: '🎬', label: 'YouTube' },
];

export const INITIAL_AGENT_TAB: AgentTabId = 'launch';

/** Narrow windows get the bottom navigation instead of the tab row. */
export const NARROW_QUERY = '(max-width: 767px)';
