// The hardware section: what the page can learn about the machine by itself,
// the rows shown from that and the backend's profile, and the models that
// suit the machine's memory.

import type { HardwareProfile } from '../../lib/types';
import { T } from './texts';

/** What the web view tells about the machine; null or absent where it does not. */
export interface PageProbe {
  cores: number | null;
  memoryGb: number | null;
  platform: string | null;
  gpu: { vendor: string; renderer: string } | null;
  os: string | null;
  screen: { width: number; height: number; ratio: number };
}

export interface HardwareRows {
  tier: HardwareProfile['recommended_tier'];
  cpu: string;
  ram: string;
  gpu: string;
  os: string;
  screen: string;
}

export interface RecommendedModel {
  name: string;
  gb: number;
  bestFor: string;
  command: string;
}

const known = (text: string | null | undefined): text is string =>
  typeof text === 'string' && text.trim() !== '' && text.trim() !== T.unknown;

function cpuText(name: string | null, cores: number | null): string {
  const parts = [known(name) ? name : T.unknown];
  if (cores && cores > 0) parts.push(`${cores} cores`);
  return parts.join(' · ');
}

export function hardwareRows(record: HardwareProfile | null, probe: PageProbe): HardwareRows {
  const recordCores = record?.cpu.cores ?? 0;
  const cores = recordCores > 0 ? recordCores : probe.cores;
  const totalGb = record?.ram.total_gb ?? 0;
  const osName = record?.os.name;
  return {
    tier: record?.recommended_tier ?? 'Low',
    cpu: record ? cpuText(record.cpu.brand, cores) : cpuText(probe.platform, probe.cores),
    ram: totalGb > 0 ? `${totalGb.toFixed(1)} GB` : probe.memoryGb ? `${probe.memoryGb} GB` : T.unknown,
    gpu: probe.gpu ? `${probe.gpu.vendor} · ${probe.gpu.renderer}` : T.unknown,
    os: record && known(osName) ? `${osName} ${record.os.version}`.trim() : (probe.os ?? T.unknown),
    screen:
      probe.screen.width > 0 ? `${probe.screen.width}×${probe.screen.height} @ ${probe.screen.ratio}x` : T.unknown,
  };
}

/** The record's memory when it has one, else the page's guess, else null. */
export function memoryGb(record: HardwareProfile | null, probe: PageProbe): number | null {
  if (record && record.ram.total_gb > 0) return record.ram.total_gb;
  return probe.memoryGb && probe.memoryGb > 0 ? probe.memoryGb : null;
}

const model = (name: string, gb: number, bestFor: string): RecommendedModel => ({
  name,
  gb,
  bestFor,
  command: `ollama pull ${name}`,
});

export function recommendedModels(gb: number | null): RecommendedModel[] {
  if (gb === null) return [model('gemma3:4b', 3.3, 'safe default — 4B, vision + text')];
  if (gb >= 16) {
    return [
      model('gemma3:8b', 6, 'сбалансированный 8B на GPU'),
      model('llama3.1:8b', 5, '8B от Meta, хорош для tool-use'),
      model('mistral:7b', 5, 'лёгкий 7B, быстрый'),
    ];
  }
  if (gb >= 8) {
    return [
      model('gemma3:4b', 3.3, 'balanced 4B, vision + text'),
      model('llama3.2:3b', 2, 'лёгкий 3B от Meta'),
      model('mistral:7b', 5, '7B fallback (если влезает в RAM)'),
    ];
  }
  return [model('gemma3:2b', 1.6, 'минимальный 2B для слабых машин'), model('qwen2.5:1.5b', 1, 'очень лёгкий 1.5B')];
}

interface NavigatorExtras {
  deviceMemory?: number;
  userAgentData?: { platform?: string };
}

function osFromUserAgent(ua: string): string | null {
  if (/Android/i.test(ua)) return 'Android';
  if (/iPhone|iPad|iPod/i.test(ua)) return 'iOS';
  if (/Windows/i.test(ua)) return 'Windows';
  if (/Mac OS X|Macintosh/i.test(ua)) return 'macOS';
  if (/CrOS/i.test(ua)) return 'ChromeOS';
  if (/Linux|X11/i.test(ua)) return 'Linux';
  return null;
}

function probeGpu(doc: Document): PageProbe['gpu'] {
  try {
    const canvas = doc.createElement('canvas');
    const gl = (canvas.getContext('webgl') ?? canvas.getContext('experimental-webgl')) as WebGLRenderingContext | null;
    if (!gl) return null;
    // The unmasked names say which adapter it is; the plain ones often only "WebKit".
    const debug = gl.getExtension('WEBGL_debug_renderer_info');
    const vendor = debug ? gl.getParameter(debug.UNMASKED_VENDOR_WEBGL) : gl.getParameter(gl.VENDOR);
    const renderer = debug ? gl.getParameter(debug.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return typeof vendor === 'string' && typeof renderer === 'string' ? { vendor, renderer } : null;
  } catch {
    return null;
  }
}

/** The page's own look at the machine. Throws only if the web view gives no navigator or screen at all. */
export function probePage(win: Window = window): PageProbe {
  const nav = win.navigator as Navigator & NavigatorExtras;
  const platform = nav.userAgentData?.platform || nav.platform || null;
  return {
    cores: nav.hardwareConcurrency > 0 ? nav.hardwareConcurrency : null,
    memoryGb: typeof nav.deviceMemory === 'number' && nav.deviceMemory > 0 ? nav.deviceMemory : null,
    platform,
    gpu: probeGpu(win.document),
    os: osFromUserAgent(nav.userAgent),
    screen: { width: win.screen.width, height: win.screen.height, ratio: win.devicePixelRatio || 1 },
  };
}
