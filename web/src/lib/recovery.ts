/** Said once after the shell loaded the page again because its web process had died. */
export const RECOVERED_NOTICE = 'Панель перезапустила страницу после сбоя';

/**
 * Whether this load is the shell's reload after a crash (it opens the page with `?recovered=1`). The mark
 * is taken off the address at once, so a later reload of the same page does not say it again.
 */
export function takeRecoveryMark(location: Location, history: History): boolean {
  const params = new URLSearchParams(location.search);
  if (params.get('recovered') !== '1') return false;
  params.delete('recovered');
  const query = params.toString();
  history.replaceState(history.state, '', `${location.pathname}${query ? `?${query}` : ''}${location.hash}`);
  return true;
}
