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

/** The profile counts in decimal gigabytes; shown, memory is in binary ones, as the system panel shows it. */
const BYTES_PER_GB = 1e9;
const BYTES_PER_GIB = 2 ** 30;

export function gibText(decimalGb: number): string {
  return `${((decimalGb * BYTES_PER_GB) / BYTES_PER_GIB).toFixed(1)} GB`;
}

/**
 * The adapters the backend found on the machine's bus. The web view's graphics interface is not asked:
 * it answers a masked stand-in ("Apple GPU" on a Linux machine) rather than the real adapter.
 */
function gpuText(record: HardwareProfile | null): string {
  const gpu = record?.gpus[0];
  if (!gpu) return T.unknown;
  const parts = [gpu.vendor, gpu.name].filter(known);
  if (gpu.vram_gb !== null && gpu.vram_gb > 0) parts.push(gibText(gpu.vram_gb));
  return parts.length > 0 ? parts.join(' · ') : T.unknown;
}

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
    ram: totalGb > 0 ? gibText(totalGb) : probe.memoryGb ? `${probe.memoryGb} GB` : T.unknown,
    gpu: gpuText(record),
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

/** The page's own look at the machine. Throws only if the web view gives no navigator or screen at all. */
export function probePage(win: Window = window): PageProbe {
  const nav = win.navigator as Navigator & NavigatorExtras;
  const platform = nav.userAgentData?.platform || nav.platform || null;
  return {
    cores: nav.hardwareConcurrency > 0 ? nav.hardwareConcurrency : null,
    memoryGb: typeof nav.deviceMemory === 'number' && nav.deviceMemory > 0 ? nav.deviceMemory : null,
    platform,
    os: osFromUserAgent(nav.userAgent),
    screen: { width: win.screen.width, height: win.screen.height, ratio: win.devicePixelRatio || 1 },
  };
}
