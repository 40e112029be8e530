// Generated from the backend's command table: one wrapper per command.
// Do not edit by hand; change the table and regenerate with
//   python3 scripts/embed_commands_ts.py   (reads `tarvik-invoke --schema`)
// Outside the program every wrapper answers the neutral value shown.

import { invoke } from './bridge';
import type { AppInfo, DirectoryListing, EngineSettings, FileEntry, GameInfo, HabrSearchResult, HardwareProfile, InvokeResult, LaunchResult, LlmKeyState, ModelServerOutcome, ParseReport, ProcessInfo, RoutingDecision, ScreenCapture, SearchFilesResult, ShortcutState, SystemInfo, TextFileResult, VoiceRecording, WebSearchResult, YoutubeLatestResult } from './types';

export function cmdShow(): Promise<null> { return invoke<null>('cmd_show', {}, null); }

export function modelServerStatus(): Promise<ModelServerOutcome> { return invoke<ModelServerOutcome>('model_server_status', {}, { state: 'pending', message: '' }); }

export function cmdHide(): Promise<null> { return invoke<null>('cmd_hide', {}, null); }

export function cmdToggle(): Promise<boolean> { return invoke<boolean>('cmd_toggle', {}, false); }

export function llmKeyGet(): Promise<LlmKeyState> { return invoke<LlmKeyState>('llm_key_get', {}, { key: '', stored: true }); }

export function llmKeySet(args: { key: string }): Promise<LlmKeyState> { return invoke<LlmKeyState>('llm_key_set', args, { key: '', stored: true }); }

export function llmOriginSet(args: { origin: string }): Promise<null> { return invoke<null>('llm_origin_set', args, null); }

export function shortcutState(): Promise<ShortcutState> { return invoke<ShortcutState>('shortcut_state', {}, 'bound'); }

export function getAutostart(): Promise<boolean> { return invoke<boolean>('get_autostart', {}, false); }

export function setAutostart(args: { enabled: boolean }): Promise<boolean> { return invoke<boolean>('set_autostart', args, false); }

export function openFileDialog(args: { title: string }): Promise<string | null> { return invoke<string | null>('open_file_dialog', args, null); }

export function readClipboardImage(): Promise<string | null> { return invoke<string | null>('read_clipboard_image', {}, null); }

export function captureScreen(): Promise<ScreenCapture | null> { return invoke<ScreenCapture | null>('capture_screen', {}, null); }

export function voiceStart(): Promise<number> { return invoke<number>('voice_start', {}, 0); }

export function voiceStop(args: { recording: number }): Promise<VoiceRecording | null> { return invoke<VoiceRecording | null>('voice_stop', args, null); }

export function voiceDestroy(args: { recording: number }): Promise<null> { return invoke<null>('voice_destroy', args, null); }

export function parseCode(args: { source: string; language?: string | null }): Promise<ParseReport | null> { return invoke<ParseReport | null>('parse_code', args, null); }

export function engineGetSettings(): Promise<EngineSettings | null> { return invoke<EngineSettings | null>('engine_get_settings', {}, null); }

export function engineSetSettings(args: { enabled: boolean; threshold: number }): Promise<EngineSettings | null> { return invoke<EngineSettings | null>('engine_set_settings', args, null); }

export function engineAutoPrefer(args: { userText: string; fallback: string; hasImage: boolean; category?: string | null }): Promise<RoutingDecision | null> { return invoke<RoutingDecision | null>('engine_auto_prefer', args, null); }

export function engineDecide(args: { userText: string; fallback: string; hasImage: boolean; category?: string | null; passThreshold?: number | null }): Promise<RoutingDecision | null> { return invoke<RoutingDecision | null>('engine_decide', args, null); }

export function engineInvoke(args: { userText: string; fallback: string; hasImage: boolean; category?: string | null; passThreshold?: number | null; ollamaUrl?: string | null; taskId?: string | null }): Promise<InvokeResult | null> { return invoke<InvokeResult | null>('engine_invoke', args, null); }

export function webSearch(args: { query: string; limit?: number | null }): Promise<WebSearchResult | null> { return invoke<WebSearchResult | null>('web_search', args, null); }

export function youtubeLatest(args: { query: string; max?: number | null }): Promise<YoutubeLatestResult | null> { return invoke<YoutubeLatestResult | null>('youtube_latest', args, null); }

export function searchHabr(args: { query: string; limit?: number | null }): Promise<HabrSearchResult | null> { return invoke<HabrSearchResult | null>('search_habr', args, null); }

export function listInstalledApps(): Promise<AppInfo[]> { return invoke<AppInfo[]>('list_installed_apps', {}, []); }

export function findApp(args: { query: string }): Promise<AppInfo[]> { return invoke<AppInfo[]>('find_app', args, []); }

export function launchApp(args: { path: string }): Promise<LaunchResult | null> { return invoke<LaunchResult | null>('launch_app', args, null); }

export function openUrl(args: { url: string }): Promise<null> { return invoke<null>('open_url', args, null); }

export function listGames(): Promise<GameInfo[]> { return invoke<GameInfo[]>('list_games', {}, []); }

export function listDirectory(args: { path: string }): Promise<DirectoryListing | null> { return invoke<DirectoryListing | null>('list_directory', args, null); }

export function fileInfo(args: { path: string }): Promise<FileEntry | null> { return invoke<FileEntry | null>('file_info', args, null); }

export function readTextFile(args: { path: string }): Promise<TextFileResult | null> { return invoke<TextFileResult | null>('read_text_file', args, null); }

export function searchFiles(args: { root: string; query: string; maxResults?: number | null }): Promise<SearchFilesResult | null> { return invoke<SearchFilesResult | null>('search_files', args, null); }

export function openInExplorer(args: { path: string }): Promise<null> { return invoke<null>('open_in_explorer', args, null); }

export function systemInfo(): Promise<SystemInfo | null> { return invoke<SystemInfo | null>('system_info', {}, null); }

export function listRunningProcesses(): Promise<ProcessInfo[]> { return invoke<ProcessInfo[]>('list_running_processes', {}, []); }

export function detectHardware(): Promise<HardwareProfile | null> { return invoke<HardwareProfile | null>('detect_hardware', {}, null); }

export function homeFolder(): Promise<string | null> { return invoke<string | null>('home_folder', {}, null); }

export function readImageDataUrl(args: { path: string }): Promise<string | null> { return invoke<string | null>('read_image_data_url', args, null); }
