// A screen opened the first time comes in a chunk of its own, which the test runner compiles when it
// is first imported: on a busy machine that takes longer than a query's usual second, so the wait is
// longer, within the case's own five seconds.
export const FIRST_OPEN = { timeout: 4_000 };
