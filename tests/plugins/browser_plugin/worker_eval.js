// Runs an expression in the extension's service worker of a Chromium started with
// --remote-debugging-port, through the DevTools protocol, and prints its value as JSON.
// Usage: node --experimental-websocket worker_eval.js PORT SECONDS READY EXPRESSION
// READY is asked again (on a new connection) until it gives true: a worker still starting
// may leave a first question unanswered. EXPRESSION is then run once; it may give a
// promise, which is awaited. Exits 1 on failure or when nothing came within SECONDS.
"use strict";
const [port, seconds, ready, expression] = process.argv.slice(2);
const deadline = Date.now() + Number(seconds) * 1000;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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
    await pause(100);
  }
  return null;
}

// The evaluation's result object, or null when no answer came within `limitMs`.
function evaluate(target, text, limitMs) {
  return new Promise((resolve) => {
    const ws = new WebSocket(target.webSocketDebuggerUrl);
    const timer = setTimeout(() => {
      ws.close();
      resolve(null);
    }, limitMs);
    ws.onerror = () => {
      clearTimeout(timer);
      resolve(null);
    };
    ws.onopen = () =>
      ws.send(JSON.stringify({ id: 1, method: "Runtime.evaluate", params: { expression: text, awaitPromise: true, returnByValue: true } }));
    ws.onmessage = (m) => {
      const d = JSON.parse(m.data);
      if (d.id !== 1) return;
      clearTimeout(timer);
      ws.close();
      resolve(d);
    };
  });
}

(async () => {
  const target = await workerTarget();
  if (!target) fail("no extension worker");
  for (;;) {
    const d = await evaluate(target, ready, 2000);
    if (d && d.result && d.result.result && d.result.result.value === true) break;
    await pause(200);
  }
  const d = await evaluate(target, expression, Math.max(0, deadline - Date.now()));
  if (!d) fail("no answer");
  if (d.error || d.result.exceptionDetails) fail(JSON.stringify(d.error || d.result.exceptionDetails));
  console.log(JSON.stringify(d.result.result.value ?? null));
  process.exit(0);
})();
