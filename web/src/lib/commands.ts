// Generated from the backend's command table: one wrapper per command.
// Do not edit by hand; change the table and regenerate with
//   python3 scripts/embed_commands_ts.py   (reads `tarvik-invoke --schema`)
// Outside the program every wrapper answers the neutral value shown.

import { invoke } from './bridge';
import type { ParseReport } from './types';

export function cmdShow(): Promise<null> { return invoke<null>('cmd_show', {}, null); }

export function cmdHide(): Promise<null> { return invoke<null>('cmd_hide', {}, null); }

export function cmdToggle(): Promise<boolean> { return invoke<boolean>('cmd_toggle', {}, false); }

export function getAutostart(): Promise<boolean> { return invoke<boolean>('get_autostart', {}, false); }

export function setAutostart(args: { enabled: boolean }): Promise<boolean> { return invoke<boolean>('set_autostart', args, false); }

export function parseCode(args: { source: string; language?: string }): Promise<ParseReport | null> { return invoke<ParseReport | null>('parse_code', args, null); }
