// The composer's placeholder: what the field is waiting for, and which model the next message goes to.

import type { ChatMessage } from '../../lib/llm/messages';
import { T } from './texts';

export interface PlaceholderState {
  recording: boolean;
  attachedName: string | null;
  busy: boolean;
  provider: string;
  chatModel: string;
  visionModel: string;
  /** A model picked in the header goes out as it is, pictures or not. */
  picked: boolean;
  messages: readonly ChatMessage[];
}

/** Any picture in the conversation makes every later request go to the vision model. */
export function chatHasImages(messages: readonly ChatMessage[]): boolean {
  return messages.some((m) => m.role === 'user' && Boolean(m.imageBase64 || m.attachmentImageDataUrl));
}

export function composerPlaceholder(s: PlaceholderState): string {
  if (s.recording) return T.placeholderRecording;
  if (s.attachedName !== null) return T.placeholderAttached(s.attachedName);
  if (s.busy) return T.placeholderBusy;
  if (!s.picked && s.visionModel !== s.chatModel && chatHasImages(s.messages)) return T.placeholderVision(s.provider, s.visionModel);
  return T.placeholder(s.provider, s.chatModel);
}
