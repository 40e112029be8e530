// The texts of the routing dialog, from the answer's decision and the
// conversation around it.

import type { RoutingDecision } from '../types';
import { cut, ROUTING_MODES, type ChatMessage, type RoutingMode } from './messages';

export const MODE_DESCRIPTION: Record<RoutingMode, string> = {
  CodeEdit: 'code-edit (code generation / refactor)',
  Vision: 'vision (image / screenshot analysis)',
  QuickAnswer: 'quick answer (short factual / chat)',
  Reasoning: 'reasoning (long-form analysis / math)',
  Default: 'default fallback',
};

/** The user message the answer replied to, cut for the dialog. */
export function originalPrompt(messages: readonly ChatMessage[], answerId: string): string {
  const at = messages.findIndex((m) => m.id === answerId);
  for (let i = at - 1; i >= 0; i--) {
    const m = messages[i]!;
    if (m.role === 'user') return cut(m.content, 280, false);
  }
  return '...';
}

export function confidenceLine(d: RoutingDecision | undefined): string {
  if (!d) return 'No routing data available.';
  if (d.code_parse_signal) return 'Code was detected, but routing was still uncertain.';
  if (d.fired.includes('code-parse-pending')) {
    return 'Detected code-edit intent (Russian verb or marker) but no parseable code block was found.';
  }
  if (d.fired.length === 0) return 'No strong signals found — default routing was kept.';
  return `Signals: ${d.fired.join(', ')}. Score ${d.score}/${d.threshold}.`;
}

export function scoreLine(d: RoutingDecision): string {
  const base = `Score ${d.score}/${d.threshold}`;
  return d.fired.length ? `${base} · ${d.fired.join(', ')}` : base;
}

export function lastOverrideText(lastPick: RoutingMode | null, mode: RoutingMode): { pick: RoutingMode; mode: RoutingMode } | null {
  return lastPick && lastPick !== mode ? { pick: lastPick, mode } : null;
}

export interface OverrideButton {
  mode: RoutingMode;
  label: string;
  title: string;
}

export function overrideButtons(shown: RoutingMode, lastPick: RoutingMode | null): OverrideButton[] {
  return ROUTING_MODES.filter((m) => m !== shown).map((mode) =>
    mode === lastPick
      ? { mode, label: `Use ${mode} (last pick)`, title: `Use ${mode} next time (also your previous pick)` }
      : { mode, label: `Use ${mode}`, title: `Use ${mode} next time` },
  );
}

export function chipText(mode: RoutingMode): string {
  return `Darur Orizoz wasn't sure — routed to ${mode}. Tap to see why.`;
}
