// The step of a send that may add web-search results to the user's message
// before it goes out. It runs after busy is set and before the message is
// shown; whatever it throws is ignored by the caller, so a failed search
// leaves the message as typed.

import { webSearch } from '../commands';
import { searchBlock } from '../search/block';
import { needsFreshInformation } from '../search/freshness';

export interface Enrichment {
  /** The tagged results block put in front of the message text in requests. */
  searchContext: string;
  /** The text that was searched. */
  searchQuery: string;
}

const SEARCH_LIMIT = 5;

export async function enrich(text: string): Promise<Enrichment | null> {
  const query = text.trim();
  if (query === '' || !needsFreshInformation(query)) return null;
  // Outside the program the search answers its neutral null: nothing to add.
  const result = await webSearch({ query, limit: SEARCH_LIMIT });
  if (!result) return null;
  return { searchContext: searchBlock(query, result), searchQuery: query };
}
