import { render, screen } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import type { SystemInfo } from '../../lib/types';
import { installFakeShell } from '../../test/fakeShell';
import SystemPanel from './SystemPanel.svelte';
import { cards, newSystemState, processRow, refresh, uptimeText } from './system-panel';

const info: SystemInfo = {
  cpu_brand: 'AMD Ryzen 7 5800X',
  cpu_cores: 16,
  cpu_usage_pct: 12.345,
  ram_total_gb: 31.9,
  ram_used_gb: 8,
  disks: [
    { mount: '/', total_gb: 200, free_gb: 50 },
    { mount: '/media/empty', total_gb: 0, free_gb: 0 },
  ],
  battery_pct: null,
  uptime_secs: 3 * 3600 + 25 * 60 + 59,
};

describe('system panel rules', () => {
  it('builds the cards from a snapshot', () => {
    expect(cards(info)).toEqual([
      { title: 'CPU', main: 'AMD Ryzen 7 5800X', second: '16 ядер · ', bold: '12.3%', fill: 0.12345 },
      { title: 'RAM', main: '8.0 / 31.9 ГБ', second: '25% занято', fill: 8 / 31.9 },
      { title: 'Disk /', main: '150.0 / 200.0 ГБ', second: '75% занято · свободно 50.0 ГБ', fill: 0.75 },
      { title: 'Disk /media/empty', main: '0.0 / 0.0 ГБ', second: '0% занято · свободно 0.0 ГБ', fill: 0 },
      { title: 'Uptime', main: '3ч 25м', second: 'с момента последней загрузки' },
    ]);
    expect(cards({ ...info, ram_total_gb: 0, ram_used_gb: 0 })[1]).toMatchObject({ second: '—', fill: 0 });
    expect(uptimeText(59 * 60 + 59)).toBe('59м');
  });

  it('shows processor shares under one percent as <1%', () => {
    expect(processRow({ pid: 7, name: 'sh', memory_mb: 3.6, cpu_pct: 0.4 })).toEqual({
      name: 'sh',
      tooltip: 'pid 7',
      memory: '4 МБ',
      cpu: '<1%',
    });
    expect(processRow({ pid: 8, name: 'cc1plus', memory_mb: 900, cpu_pct: 99.5 }).cpu).toBe('100%');
  });

  it('keeps what was shown when a refresh fails', async () => {
    const s = newSystemState();
    await refresh(s, { info: async () => info, processes: async () => [] });
    await refresh(s, { info: async () => info, processes: () => Promise.reject('join: pool stopped') });
    expect(s.info).toBe(info);
    expect(s.processes).toEqual([]);
    expect(s.error).toBe('sys: join: pool stopped');
    expect(s.loading).toBe(false);
  });
});

describe('system panel', () => {
  it('asks for both figures at once and shows them', async () => {
    const shell = installFakeShell({
      system_info: () => info,
      list_running_processes: () => [{ pid: 42, name: 'tarvik_desktop', memory_mb: 210.4, cpu_pct: 3.2 }],
    });
    render(SystemPanel);
    expect(await screen.findByText('Топ процессов по памяти (1)')).toBeInTheDocument();
    expect(shell.commands().sort()).toEqual(['list_running_processes', 'system_info']);
    expect(screen.getByTitle('pid 42')).toHaveTextContent('tarvik_desktop');
    expect(screen.getByText('210 МБ')).toBeInTheDocument();
    expect(screen.getByText('12.3%').tagName).toBe('B');
    expect(screen.getByRole('button', { name: '🔄 Обновить' })).toBeEnabled();
  });
});
