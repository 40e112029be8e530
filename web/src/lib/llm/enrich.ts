// The step of a send that may add web-search results to the user's message
// before it goes out. It runs after busy is set and before the message is
// shown; whatever it throws is ignored by the caller.

export interface Enrichment {
  /** The tagged results block put in front of the message text in requests. */
  searchContext: string;
  /** The text that was searched. */
  searchQuery: string;
}

/** Nothing to add yet: every message goes out as typed. */
export async function enrich(_text: string): Promise<Enrichment | null> {
  return null;
}
