// The system panel's cards and rows, computed from the snapshot, and its
// refresh rule: both commands at once, shown only when both have answered.

import { errorText } from '../../lib/bridge';
import type { ProcessInfo, SystemInfo } from '../../lib/types';

export const SYS_TEXTS = {
  refresh: '🔄 Обновить',
  refreshing: '⏳ Обновляю…',
  failed: (error: string) => `sys: ${error}`,
  processes: 'Топ процессов по памяти',
  uptimeTitle: 'Uptime',
  uptimeSecond: 'с момента последней загрузки',
} as const;

export interface Card {
  title: string;
  main: string;
  /** The second line: plain text, then an optional bold part. */
  second: string;
  bold?: string;
  /** The filled share of the bar, 0 to 1; absent for the uptime card. */
  fill?: number;
}

function share(value: number, max: number): number {
  return max > 0 ? Math.min(Math.max(value / max, 0), 1) : 0;
}

export function uptimeText(secs: number): string {
  const hours = Math.floor(secs / 3600);
  const minutes = Math.floor((secs % 3600) / 60);
  return hours > 0 ? `${hours}ч ${minutes}м` : `${minutes}м`;
}

export function cards(info: SystemInfo): Card[] {
  const ram = info.ram_total_gb;
  const used = info.ram_used_gb;
  const result: Card[] = [
    {
      title: 'CPU',
      main: info.cpu_brand,
      second: `${info.cpu_cores} ядер · `,
      bold: `${info.cpu_usage_pct.toFixed(1)}%`,
      fill: share(info.cpu_usage_pct, 100),
    },
    {
      title: 'RAM',
      main: `${used.toFixed(1)} / ${ram.toFixed(1)} ГБ`,
      second: ram > 0 ? `${((used / ram) * 100).toFixed(0)}% занято` : '—',
      fill: share(used, Math.max(ram, 0.1)),
    },
  ];
  for (const disk of info.disks) {
    const diskUsed = disk.total_gb - disk.free_gb;
    const percent = disk.total_gb > 0 ? (diskUsed / disk.total_gb) * 100 : 0;
    result.push({
      title: `Disk ${disk.mount}`,
      main: `${diskUsed.toFixed(1)} / ${disk.total_gb.toFixed(1)} ГБ`,
      second: `${percent.toFixed(0)}% занято · свободно ${disk.free_gb.toFixed(1)} ГБ`,
      fill: share(percent, 100),
    });
  }
  result.push({ title: SYS_TEXTS.uptimeTitle, main: uptimeText(info.uptime_secs), second: SYS_TEXTS.uptimeSecond });
  return result;
}

export function processRow(p: ProcessInfo): { name: string; tooltip: string; memory: string; cpu: string } {
  return {
    name: p.name,
    tooltip: `pid ${p.pid}`,
    memory: `${p.memory_mb.toFixed(0)} МБ`,
    cpu: p.cpu_pct >= 1 ? `${p.cpu_pct.toFixed(0)}%` : '<1%',
  };
}

export interface SystemState {
  info: SystemInfo | null;
  processes: ProcessInfo[] | null;
  loading: boolean;
  error: string | null;
}

export function newSystemState(): SystemState {
  return { info: null, processes: null, loading: false, error: null };
}

export async function refresh(
  s: SystemState,
  commands: { info(): Promise<SystemInfo | null>; processes(): Promise<ProcessInfo[]> },
): Promise<void> {
  if (s.loading) return;
  s.loading = true;
  try {
    const [info, processes] = await Promise.all([commands.info(), commands.processes()]);
    s.info = info;
    s.processes = processes;
    s.error = null;
  } catch (reason) {
    // What was shown stays.
    s.error = SYS_TEXTS.failed(errorText(reason));
  } finally {
    s.loading = false;
  }
}
