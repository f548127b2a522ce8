// Runs an expression in the extension's service worker of a Chromium started with
// --remote-debugging-port, through the DevTools protocol, and prints its value as JSON.
// Usage: node --experimental-websocket worker_eval.js PORT SECONDS EXPRESSION
// The expression may give a promise; the script waits for it. Exits 1 on failure or when
// the worker has not shown up, or the value not come, within SECONDS.
"use strict";
const [port, seconds, expression] = process.argv.slice(2);
const deadline = Date.now() + Number(seconds) * 1000;

function fail(why) {
  console.error("worker_eval:", why);
  process.exit(1);
}
setTimeout(() => fail("timed out"), Math.max(0, deadline - Date.now())).unref();

async function workerTarget() {
  while (Date.now() < deadline) {
    try {
      const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      const worker = list.find((t) => t.type === "service_worker" && t.url.startsWith("chrome-extension://"));
      if (worker) return worker;
    } catch (e) {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return null;
}

(async () => {
  const target = await workerTarget();
  if (!target) fail("no extension worker");
  const ws = new WebSocket(target.webSocketDebuggerUrl);
  ws.onerror = () => fail("cannot talk to the worker");
  ws.onopen = () =>
    ws.send(JSON.stringify({ id: 1, method: "Runtime.evaluate", params: { expression, awaitPromise: true, returnByValue: true } }));
  ws.onmessage = (m) => {
    const d = JSON.parse(m.data);
    if (d.id !== 1) return;
    if (d.error || d.result.exceptionDetails) fail(JSON.stringify(d.error || d.result.exceptionDetails));
    console.log(JSON.stringify(d.result.result.value ?? null));
    process.exit(0);
  };
})();
