// Records in the page what it sends to /chat/completions (window.__chatBodies, each request's body)
// and when each streamed answer's content events arrive (window.__streams: sent, first, last, in
// performance.now() milliseconds, and the count of tokens). One function expression, as
// layout-check.js is, run by the browser tests before the page's own script and by the real-window
// tests in the running page: `(${source})()`.
(function recordChat() {
  window.__chatBodies = [];
  window.__streams = [];
  const original = window.fetch;
  window.fetch = async (input, init) => {
    const url = input instanceof Request ? input.url : String(input);
    if (!url.endsWith('/chat/completions') || typeof init?.body !== 'string') return original(input, init);
    const body = JSON.parse(init.body);
    window.__chatBodies.push(body);
    const sent = performance.now();
    const response = await original(input, init);
    if (!body.stream || !response.body) return response;
    const record = { sent, first: null, last: null, tokens: 0 };
    window.__streams.push(record);
    const [mine, theirs] = response.body.tee();
    (async () => {
      const reader = mine.pipeThrough(new TextDecoderStream()).getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        const tokens = (value.match(/"content":"/g) ?? []).length;
        if (tokens > 0) {
          record.first ??= performance.now();
          record.last = performance.now();
          record.tokens += tokens;
        }
      }
    })();
    return new Response(theirs, response);
  };
});
