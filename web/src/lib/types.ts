// Records the backend answers with. Keys are snake_case exactly as the
// backend writes them; these types describe, they do not convert.

/** The code-structure probe's report (`parse_code`). */
export interface ParseReport {
  /** The grammar that produced the report. */
  language: 'Rust' | 'TypeScript';
  has_function: boolean;
  /** Always false for Rust. */
  has_class: boolean;
  has_struct_or_interface: boolean;
  has_imports: boolean;
  /** Names from function-like and class-like nodes, in document order. */
  function_names: string[];
  line_count: number;
  /** Code points, not UTF-16 units. */
  char_count: number;
  /** Syntax-tree nodes per line; 0 for empty text. */
  ast_complexity: number;
  parse_error: boolean;
}

/** A screenshot of the first monitor (`capture_screen`). */
/** A voice memo as the backend's recorder made it. */
export interface VoiceRecording {
  /** "audio/webm;codecs=opus" */
  mime_type: string;
  /** The recording in standard Base64. */
  base64: string;
  /** Length of the recording in bytes. */
  bytes: number;
}

// What became of the global shortcut: on a Wayland desktop without the shortcut portal (or where the
// user bound nothing there) the user binds `tarvik_desktop --toggle` in the desktop's settings instead.
export type ShortcutState = 'bound' | 'pending' | 'unavailable';

export interface ScreenCapture {
  /** The PNG file left in the temporary folder; it may be missing when that folder is read-only. */
  path: string;
  /** The PNG in standard Base64. */
  base64: string;
  /** Length of the PNG in bytes. */
  bytes: number;
}

/** The routing engine's stored settings (`engine_get_settings`, `engine_set_settings`). */
export interface EngineSettings {
  enabled: boolean;
  /** Always within 4..20. */
  threshold: number;
  schema_version: number;
}

/** Which route a prompt should take and why (`engine_decide`, `engine_auto_prefer`). */
export interface RoutingDecision {
  /** "vision", "code", "fast", "large", or the fallback model unchanged. */
  preferred_model: string;
  fallback_model: string;
  /** Rule names in firing order; a name may appear twice. */
  fired: string[];
  score: number;
  threshold: number;
  flipped: boolean;
  code_parse_signal: boolean;
  low_confidence: boolean;
}

/** A prompt routed and answered by the model server in one call (`engine_invoke`). */
export interface InvokeResult {
  decision: RoutingDecision;
  response: string;
  latency_ms: number;
  routing_ms: number;
  http_ms: number;
  log_written: boolean;
  log_path: string;
  routing_mode: 'Default' | 'Reasoning' | 'QuickAnswer' | 'Vision' | 'CodeEdit';
}

/** One hit of `web_search`. */
export interface WebSearchItem {
  title: string;
  url: string;
  snippet: string;
  source: 'wikipedia' | 'general';
  site_name: string;
}

/** The answer of `web_search`; ordinary failures come in `error`. */
export interface WebSearchResult {
  query: string;
  backend: 'ddg-html' | 'ddg-lite' | 'wikipedia' | 'ddg-instant' | 'none';
  total: number;
  items: WebSearchItem[];
  /** Every source failed or came back empty. */
  offline: boolean;
  error: string | null;
}

/** One video of a channel's feed (`youtube_latest`); texts are raw from the feed. */
export interface YoutubeVideo {
  title: string;
  url: string;
  channel: string;
  published: string;
  thumbnail: string | null;
}

export interface YoutubeLatestResult {
  query: string;
  channel_id: string | null;
  videos: YoutubeVideo[];
  error: string | null;
}

/** One article found through the Habr companion service (`search_habr`). */
export interface HabrItem {
  title: string;
  url: string;
  author: string;
  time: string;
  snippet: string;
}

export interface HabrSearchResult {
  query: string;
  total: number;
  items: HabrItem[];
  /** The companion service was unreachable or answered with an error status. */
  offline: boolean;
  error: string | null;
}

// One installed program (list_installed_apps, find_app).
export interface AppInfo {
  name: string;
  path: string;
  version: string;
  source: string;
}

// What launch_app started: a pid only for a program run directly.
export interface LaunchResult {
  pid: number | null;
  kind: 'exe' | 'lnk' | 'shell-url';
}

// One installed game (list_games).
export interface GameInfo {
  name: string;
  source: string;
  appid: string;
  install_path: string;
  last_played: number;
}

/** One file-system entry of a listing, a search or `file_info`. */
export interface FileEntry {
  name: string;
  path: string;
  is_dir: boolean;
  is_file: boolean;
  size: number;
  modified: number | null;
}

export interface DirectoryListing {
  entries: FileEntry[];
  truncated: boolean;
  total: number;
}

export interface TextFileResult {
  path: string;
  content: string;
  size: number;
  truncated: boolean;
}

export interface SearchFilesResult {
  hits: FileEntry[];
  truncated: boolean;
}

export interface DiskInfo {
  mount: string;
  total_gb: number;
  free_gb: number;
}

export interface SystemInfo {
  cpu_brand: string;
  cpu_cores: number;
  cpu_usage_pct: number;
  ram_total_gb: number;
  ram_used_gb: number;
  disks: DiskInfo[];
  battery_pct: number | null;
  uptime_secs: number;
}

export interface ProcessInfo {
  pid: number;
  name: string;
  memory_mb: number;
  cpu_pct: number;
}

export interface GpuInfo {
  vendor: string;
  name: string;
  vram_gb: number | null;
  driver_version: string;
  api: string;
}

export interface HardwareProfile {
  os: { name: string; version: string; kernel: string; arch: string };
  arch: string;
  cpu: { brand: string; cores: number; threads: number; frequency_mhz: number };
  ram: { total_gb: number; available_gb: number };
  disk: { free_gb: number; total_gb: number; mount_point: string };
  gpus: GpuInfo[];
  recommended_tier: 'Low' | 'Mid' | 'High' | 'Ultra';
}

/** What the model-server supervisor last reported (`model_server_status`). */
export interface ModelServerOutcome {
  state: 'pending' | 'ok' | 'err';
  /** The failure, for `err`; empty otherwise. */
  message: string;
}

/** The model server's API key as the backend holds it; `stored` is false when it lasts only for this run. */
export interface LlmKeyState {
  key: string;
  stored: boolean;
}
