import { mount } from 'svelte';
import App from './App.svelte';
import './app.css';
import { loadKey } from './lib/llm/endpoint';
import { createShell } from './lib/shell.svelte';
import { createThemeController } from './lib/theme';

const root = document.documentElement;
const theme = createThemeController({
  root,
  matchMedia: typeof window.matchMedia === 'function' ? (q) => window.matchMedia(q) : undefined,
});

const target = document.getElementById('app');
if (!target) throw new Error('main: #app is missing from index.html');

void loadKey();
mount(App, { target, props: { shell: createShell(theme) } });
