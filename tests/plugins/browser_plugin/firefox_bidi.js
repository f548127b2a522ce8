// Installs an extension (temporarily, as about:debugging does) into a Firefox started with
// --remote-debugging-port, then opens a page in its tab, through WebDriver BiDi.
// Usage: node --experimental-websocket firefox_bidi.js PORT SECONDS EXTENSION_DIR URL
// Connects again until Firefox listens; exits 0 once the page is asked for, 1 on failure
// or when that did not happen within SECONDS.
"use strict";
const [port, seconds, extension, url] = process.argv.slice(2);
const deadline = Date.now() + Number(seconds) * 1000;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function fail(why) {
  console.error("firefox_bidi:", why);
  process.exit(1);
}
setTimeout(() => fail("timed out"), Math.max(0, deadline - Date.now())).unref();

function open() {
  return new Promise((resolve) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/session`);
    ws.onopen = () => resolve(ws);
    ws.onerror = () => resolve(null);
  });
}

async function session() {
  while (Date.now() < deadline) {
    const ws = await open();
    if (ws) return ws;
    await pause(200);
  }
  return null;
}

(async () => {
  const ws = await session();
  if (!ws) fail("Firefox never listened");
  let next = 0;
  const waiting = new Map();
  ws.onmessage = (e) => {
    const m = JSON.parse(e.data);
    const done = waiting.get(m.id);
    if (!done) return;
    waiting.delete(m.id);
    if (m.type === "error") fail(`${m.error}: ${m.message}`);
    done(m.result);
  };
  ws.onclose = () => fail("Firefox closed the session");
  const send = (method, params) =>
    new Promise((resolve) => {
      const id = ++next;
      waiting.set(id, resolve);
      ws.send(JSON.stringify({ id, method, params }));
    });
  await send("session.new", { capabilities: {} });
  console.log("session");
  const installed = await send("webExtension.install", { extensionData: { type: "path", path: extension } });
  console.log("installed", installed.extension);
  const tree = await send("browsingContext.getTree", {});
  console.log("tab", tree.contexts[0].context);
  await send("browsingContext.navigate", { context: tree.contexts[0].context, url, wait: "none" });
  console.log("opened", url);
  process.exit(0);
})().catch((e) => fail(String(e)));
