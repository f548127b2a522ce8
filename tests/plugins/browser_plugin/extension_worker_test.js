// The extension's worker run with node against a fake browser and a fake native host:
// what it does with a held download for each answer of the host, the form body it sends
// with a POST, and the context menu it builds and rebuilds when the settings change.
// Usage: node extension_worker_test.js EXTENSION_DIR
"use strict";
const assert = require("assert");
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const dir = process.argv[2];
const REGISTERED = { types: [{ mime: "application/x-handoff-test", extensions: ["bin"] }] };

// A browser with the extension loaded. `host(message)` plays the native host: it answers
// a request (or, for "watch", the first settings message).
// `firefox`: a browser that resumes a paused download by asking for its address again.
function loadWorker(host, { firefox = false } = {}) {
  const calls = [];
  // The downloads that end before the pause holds them: the browser reports them complete.
  const finished = new Set();
  const menus = new Map();
  const listeners = { created: [], message: [], menu: [], committed: [] };
  const ports = [];
  const event = (list) => ({ addListener: (f) => list.push(f) });
  const chrome = {
    runtime: {
      lastError: null,
      connectNative(name) {
        assert.strictEqual(name, "com.orbenix.truvane.browser_host");
        const port = { onMessage: [], onDisconnect: [], sent: [] };
        port.api = {
          onMessage: event(port.onMessage),
          onDisconnect: event(port.onDisconnect),
          postMessage(message) {
            port.sent.push(message);
            Promise.resolve(host(message)).then((reply) => {
              if (reply !== undefined) for (const f of port.onMessage) f(reply);
            });
          },
        };
        ports.push(port);
        return port.api;
      },
      onMessage: event(listeners.message),
      getURL: (p) => "chrome-extension://test/" + p,
      ...(firefox ? { getBrowserInfo: async () => ({ name: "Firefox" }) } : {}),
    },
    webNavigation: { onCommitted: event(listeners.committed) },
    downloads: {
      onCreated: event(listeners.created),
      pause: async (id) => calls.push(["pause", id]),
      resume: async (id) => calls.push(["resume", id]),
      cancel: async (id) => calls.push(["cancel", id]),
      search: async (query) => [{ id: query.id, state: finished.has(query.id) ? "complete" : "interrupted" }],
      removeFile: async (id) => calls.push(["removeFile", id]),
      erase: async (query) => calls.push(["erase", query.id]),
    },
    cookies: { getAll: async () => [] },
    tabs: { create: (props) => calls.push(["tab", props.url]) },
    contextMenus: {
      removeAll(done) {
        menus.clear();
        done();
      },
      create(props) {
        menus.set(props.id, props);
      },
      onClicked: event(listeners.menu),
    },
  };
  const context = vm.createContext({ chrome, console: { log() {} }, setTimeout, URL, TextEncoder, btoa, fetch });
  for (const file of ["enhancer.js", "background.js"]) {
    vm.runInContext(fs.readFileSync(path.join(dir, file), "utf8"), context, { filename: file });
  }
  return { calls, finished, menus, listeners, ports };
}

// The worker's values come from another realm: compared as plain data.
const plain = (x) => JSON.parse(JSON.stringify(x));

// Lets the worker's promises run until `done()` holds (bounded).
async function until(done, what) {
  for (let i = 0; i < 1000 && !done(); ++i) await new Promise((r) => setImmediate(r));
  assert.ok(done(), "never: " + what);
}

// A worker whose host answers every decision "default", keeping each in `decided`.
function decidingWorker(decided) {
  return loadWorker((m) => {
    if (m.type === "decide") {
      decided.push(m);
      return { decision: "default" };
    }
    return m.type === "types" ? REGISTERED : undefined;
  });
}

const download = (fields) =>
  Object.assign({ id: 7, state: "in_progress", url: "http://h.example/f.bin", mime: "application/octet-stream", referrer: "http://h.example/" }, fields);

const cases = [
  // name, the download, the host's decide answer, its download answer, the browser's calls after the pause
  ["diverted", download(), { decision: "divert", handedOff: true }, null, [["cancel", 7], ["erase", 7]]],
  ["diverted after the browser had finished it: its copy goes", download({ endsFirst: true }), { decision: "divert", handedOff: true }, null, [["cancel", 7], ["removeFile", 7], ["erase", 7]]],
  ["diverted but Truvane unreachable", download(), { decision: "default", handedOff: false, error: "x" }, null, [["resume", 7]]],
  ["left to the plug-in, which hands it over", download(), { decision: "browser", handedOff: false }, { handedOff: true, navigations: [] }, [["cancel", 7], ["erase", 7]]],
  ["left to the plug-in, which cannot", download(), { decision: "browser" }, { handedOff: false, navigations: [{ url: "file:///x/failure.html", page: "<p>no</p>" }] }, [["tab", "chrome-extension://test/page.html#%3Cp%3Eno%3C%2Fp%3E"], ["resume", 7]]],
  ["diverted but Truvane did not keep it: the person is told why", download(), { decision: "default", handedOff: false, error: "full", notice: "<p>full</p>" }, null, [["tab", "chrome-extension://test/page.html#%3Cp%3Efull%3C%2Fp%3E"], ["resume", 7]]],
  ["left to the plug-in, a repeat Truvane has: the person is told", download(), { decision: "browser" }, { handedOff: true, repeat: true, notice: "<p>had</p>", navigations: [] }, [["tab", "chrome-extension://test/page.html#%3Cp%3Ehad%3C%2Fp%3E"], ["cancel", 7], ["erase", 7]]],
  ["not a registered type", download({ url: "http://h.example/f.zip" }), { decision: "browser" }, null, [["resume", 7]]],
  ["the host gone", download(), { error: "disconnected" }, { error: "disconnected" }, [["resume", 7]]],
  ["a host that answers nonsense", download(), "nonsense", "nonsense", [["resume", 7]]],
];

async function heldDownloads() {
  for (const [name, item, decide, handoff, expected] of cases) {
    const seen = [];
    const w = loadWorker((m) => {
      seen.push(m.type);
      if (m.type === "types") return REGISTERED;
      if (m.type === "watch") return { type: "settings", deactivated: false, videoSiteHost: "youtube.com" };
      if (m.type === "decide") return decide;
      if (m.type === "download") return handoff;
      return { error: "unexpected" };
    });
    if (item.endsFirst) w.finished.add(item.id);
    for (const f of w.listeners.created) f(item);
    await until(() => w.calls.length >= 1 + expected.length, name);
    await new Promise((r) => setImmediate(r));
    assert.deepStrictEqual(w.calls, [["pause", 7]].concat(expected), name);
    assert.strictEqual(seen.includes("download"), handoff !== null, name + ": asked the plug-in");
  }
}

// A form the page posted reaches the host's decision with its method and body.
async function formBody() {
  const decided = [];
  const w = loadWorker((m) => {
    if (m.type === "decide") {
      decided.push(m);
      return { decision: "divert", handedOff: true };
    }
    return m.type === "types" ? REGISTERED : undefined;
  });
  const body = Buffer.from("q=a+b").toString("base64");
  const answers = [];
  const answer = (reply) => answers.push(reply);
  for (const f of w.listeners.message) f({ type: "form", url: "http://h.example/get", formData64: body }, { tab: { id: 1 } }, answer);
  // A message that is not from a page is not taken for one.
  for (const f of w.listeners.message) f({ type: "form", url: "http://h.example/other", formData64: body }, {}, answer);
  // The page is told only of the note it made.
  assert.deepStrictEqual(plain(answers), [{ noted: true }]);
  for (const f of w.listeners.created) f(download({ id: 1, url: "http://h.example/get" }));
  for (const f of w.listeners.created) f(download({ id: 2, url: "http://h.example/other" }));
  await until(() => decided.length === 2, "two decisions");
  const byUrl = Object.fromEntries(decided.map((m) => [m.url, m]));
  assert.strictEqual(byUrl["http://h.example/get"].method, "POST");
  assert.strictEqual(byUrl["http://h.example/get"].formData64, body);
  assert.strictEqual(byUrl["http://h.example/other"].method, "GET");
  assert.strictEqual(byUrl["http://h.example/other"].formData64, undefined);
}

// A posted form the enhancer leaves to the plug-in goes to the host with its method and
// body, never as its address alone; the cookies go with where the browser sends them.
async function formToThePlugin() {
  const asked = [];
  const w = loadWorker((m) => {
    if (m.type === "decide") return { decision: "browser", handedOff: false };
    if (m.type === "download") {
      asked.push(m);
      return { handedOff: true, navigations: [] };
    }
    return m.type === "types" ? REGISTERED : undefined;
  });
  const body = Buffer.from("q=a+b").toString("base64");
  for (const f of w.listeners.message) f({ type: "form", url: "http://h.example/post/f.bin", formData64: body }, { tab: { id: 1 } }, () => {});
  for (const f of w.listeners.created) f(download({ id: 3, url: "http://h.example/post/f.bin" }));
  await until(() => asked.length === 1, "the hand-off");
  assert.strictEqual(asked[0].method, "POST");
  assert.strictEqual(asked[0].formData64, body);
  assert.ok(Array.isArray(plain(asked[0].cookieList)));
}

// A page with the extension's content scripts, in a browser that reports a form's
// download the moment the form goes out, while the page's message to the worker is still
// on its way (delivered `delay` turns later): the order in which a loaded browser may
// deliver them. `send(form, submitter)` is the browser posting the form.
function loadPage(w, { delay, answers = true, send }) {
  const documentListeners = new Map();
  const timers = [];
  class HTMLFormElement {
    constructor(attributes, fields) {
      this.attributes = attributes;
      this.fields = fields;
      this.isConnected = true;
      this.pageSubmits = 0;  // submit events the page's own handlers saw
    }
    get method() {
      return (this.attributes.method || "get").toLowerCase();
    }
    get action() {
      return new URL(this.attributes.action || "", "http://h.example/page").href;
    }
    get enctype() {
      return this.attributes.enctype || "application/x-www-form-urlencoded";
    }
    dispatchEvent(event) {
      event.target = this;
      for (const f of documentListeners.get(event.type) || []) {
        if (!this.isConnected || event.stopped) break;
        f(event);
      }
      if (!event.stopped) for (const f of this.listeners?.[event.type] || []) f(event);
      return !event.defaultPrevented;
    }
    addEventListener(type, f) {
      this.listeners = this.listeners || {};
      (this.listeners[type] = this.listeners[type] || []).push(f);
    }
    removeEventListener(type, f) {
      const list = this.listeners?.[type] || [];
      if (list.includes(f)) list.splice(list.indexOf(f), 1);
    }
    requestSubmit(submitter) {
      const event = new CustomEvent("submit", { cancelable: true });
      event.submitter = submitter || null;
      if (!this.dispatchEvent(event)) return;
      this.pageSubmits += 1;
      send(this, submitter || null);
    }
    submit() {
      // The browser's own: no event, and nothing at all for a form out of its document.
      if (this.isConnected) send(this, null);
    }
    remove() {
      this.isConnected = false;
    }
  }
  class CustomEvent {
    constructor(type, init = {}) {
      this.type = type;
      this.cancelable = !!init.cancelable;
      this.defaultPrevented = false;
    }
    preventDefault() {
      if (this.cancelable) this.defaultPrevented = true;
    }
    stopImmediatePropagation() {
      this.stopped = true;
    }
  }
  class FormData {
    constructor(form, submitter) {
      this.entries = form.fields.slice();
      if (submitter && submitter.name) this.entries.push([submitter.name, submitter.value]);
    }
    [Symbol.iterator]() {
      return this.entries[Symbol.iterator]();
    }
  }
  const chrome = {
    runtime: {
      sendMessage(message) {
        return new Promise((resolve) => {
          if (!answers) return;
          const copy = JSON.parse(JSON.stringify(message));
          let turns = delay;
          const deliver = () => {
            if (turns-- > 0) return setImmediate(deliver);
            for (const f of w.listeners.message) f(copy, { tab: { id: 1 } }, resolve);
          };
          deliver();
        });
      },
    },
  };
  const document = {
    body: { appendChild: (form) => (form.isConnected = true) },
    addEventListener(type, f) {
      if (!documentListeners.has(type)) documentListeners.set(type, []);
      documentListeners.get(type).push(f);
    },
  };
  const context = vm.createContext({
    chrome, document, HTMLFormElement, CustomEvent, FormData, URL, URLSearchParams, TextEncoder, btoa,
    location: { href: "http://h.example/page" },
    setTimeout: (f) => timers.push(f),
  });
  const dir = process.argv[2];
  for (const file of ["enhancer.js", "form_watch.js", "form_submit_hook.js"]) {
    vm.runInContext(fs.readFileSync(path.join(dir, file), "utf8"), context, { filename: file });
  }
  const button = (form, attributes, name, value) => ({
    form, name, value,
    hasAttribute: (a) => a in attributes,
    formMethod: attributes.formmethod,
    formAction: attributes.formaction && new URL(attributes.formaction, "http://h.example/page").href,
    formEnctype: attributes.formenctype,
  });
  return { HTMLFormElement, button, timers, form: (attributes, fields) => new HTMLFormElement(attributes, fields) };
}

// Each way a page sends a form, with the worker's note arriving late: the download is
// decided with the method and body the form posted.
async function formsInTheBadOrder() {
  const b64 = (s) => Buffer.from(s).toString("base64");
  const cases = [
    // name, the form's attributes and fields, how the page sends it (given the page and
    // the form), what the host is asked (null: nothing, the browser keeps the download)
    ["a posted form", { method: "post", action: "/get.bin" }, [["q", "a b"], ["é", "&"]],
      (p, f) => f.requestSubmit(), { url: "http://h.example/get.bin", method: "POST", formData64: b64("q=a+b&%C3%A9=%26") }],
    ["its button's name and value", { method: "post", action: "/get.bin" }, [["q", "1"]],
      (p, f) => f.requestSubmit(p.button(f, {}, "go", "yes")), { url: "http://h.example/get.bin", method: "POST", formData64: b64("q=1&go=yes") }],
    ["a button that posts a GET form elsewhere", { method: "get", action: "/get.bin" }, [["q", "1"]],
      (p, f) => f.requestSubmit(p.button(f, { formmethod: "post", formaction: "/other.bin" })), { url: "http://h.example/other.bin", method: "POST", formData64: b64("q=1") }],
    ["a GET form", { method: "get", action: "/get.bin" }, [["q", "1"]],
      (p, f) => f.requestSubmit(), { url: "http://h.example/get.bin", method: "GET" }],
    ["a text/plain form", { method: "post", action: "/get.bin", enctype: "text/plain" }, [["q", "1"]],
      (p, f) => f.requestSubmit(), { url: "http://h.example/get.bin", method: "POST", formData64: b64("q=1\r\n") }],
    ["a form with files", { method: "post", action: "/get.bin", enctype: "multipart/form-data" }, [["q", "1"]],
      (p, f) => f.requestSubmit(), null],
    ["form.submit()", { method: "post", action: "/get.bin" }, [["q", "s"]],
      (p, f) => f.submit(), { url: "http://h.example/get.bin", method: "POST", formData64: b64("q=s") }],
    ["form.submit() on a form taken out right after", { method: "post", action: "/get.bin" }, [["q", "t"]],
      (p, f) => {
        f.submit();
        f.remove();
      }, { url: "http://h.example/get.bin", method: "POST", formData64: b64("q=t") }],
  ];
  for (const [name, attributes, fields, submit, expected] of cases) {
    const decided = [];
    const w = decidingWorker(decided);
    const sent = [];
    const page = loadPage(w, {
      delay: 5,
      send(form, submitter) {
        sent.push(form);
        const url = submitter && submitter.formAction ? submitter.formAction : form.action;
        for (const f of w.listeners.created) f(download({ url }));
      },
    });
    const form = page.form(attributes, fields);
    submit(page, form);
    if (expected === null) {
      // The browser keeps it untouched: never paused, so never resumed as another request.
      await until(() => sent.length === 1, name + ": the form sent");
      for (let i = 0; i < 50; ++i) await new Promise((r) => setImmediate(r));
      assert.deepStrictEqual(w.calls, [], name + ": the browser's download left alone");
    } else {
      await until(() => w.calls.some((c) => c[0] === "resume"), name + ": the download given back");
    }
    assert.strictEqual(sent.length, 1, name + ": the form went once");
    assert.ok(form.pageSubmits <= 1, name + ": the page saw its submit at most once");
    if (expected === null) {
      assert.strictEqual(decided.length, 0, name);
    } else {
      assert.strictEqual(decided.length, 1, name);
      const { url, method, formData64 } = decided[0];
      assert.deepStrictEqual(plain({ url, method, formData64 }), expected, name);
    }
  }
}

// A posted download in each browser, for each answer: Chromium holds it while the host
// decides; Firefox, which would resume it as a GET of its address, never pauses it and
// cancels it only once Truvane has it. A form whose answer was shown as a page in its own
// frame leaves no note: a link to the same address afterwards is a GET.
async function postedDownloads() {
  const body = Buffer.from("agree=yes").toString("base64");
  const cases = [
    // name, firefox, the host's answer to the hand-off, the browser's calls
    ["Chromium, taken", false, { handedOff: true, navigations: [] }, [["pause", 5], ["cancel", 5], ["erase", 5]]],
    ["Chromium, refused", false, { handedOff: false, error: "full", navigations: [] }, [["pause", 5], ["resume", 5]]],
    ["Firefox, taken", true, { handedOff: true, navigations: [] }, [["cancel", 5], ["erase", 5]]],
    ["Firefox, refused", true, { handedOff: false, error: "full", notice: "<p>full</p>", navigations: [] }, [["tab", "chrome-extension://test/page.html#%3Cp%3Efull%3C%2Fp%3E"]]],
    ["Firefox, a repeat of another site's file", true, { handedOff: false, error: "other", navigations: [] }, []],
  ];
  for (const [name, firefox, handoff, expected] of cases) {
    const asked = [];
    const w = loadWorker((m) => {
      if (m.type === "decide") return { decision: "browser" };
      if (m.type === "download") {
        asked.push(m);
        return handoff;
      }
      return m.type === "types" ? REGISTERED : undefined;
    }, { firefox });
    for (const f of w.listeners.message) f({ type: "form", url: "http://h.example/dual/f.bin", formData64: body }, { tab: { id: 1 }, frameId: 0 }, () => {});
    for (const f of w.listeners.created) f(download({ id: 5, url: "http://h.example/dual/f.bin" }));
    await until(() => asked.length === 1, name + ": handed over");
    for (let i = 0; i < 50; ++i) await new Promise((r) => setImmediate(r));
    assert.strictEqual(asked[0].method, "POST", name);
    assert.deepStrictEqual(w.calls, expected, name);
  }

  const decided = [];
  const w = decidingWorker(decided);
  const note = (url, tab, frameId) => {
    for (const f of w.listeners.message) f({ type: "form", url, formData64: body }, { tab: { id: tab }, frameId }, () => {});
  };
  note("http://h.example/dual/f.bin", 1, 0);
  note("http://h.example/other/f.bin", 1, 0);
  // The first form's answer is a page in its own frame; another frame shows the other's
  // address, which was no answer to that form.
  for (const f of w.listeners.committed) f({ url: "http://h.example/dual/f.bin", tabId: 1, frameId: 0 });
  for (const f of w.listeners.committed) f({ url: "http://h.example/other/f.bin", tabId: 2, frameId: 0 });
  for (const f of w.listeners.created) f(download({ id: 8, url: "http://h.example/dual/f.bin" }));
  for (const f of w.listeners.created) f(download({ id: 9, url: "http://h.example/other/f.bin" }));
  await until(() => decided.length === 2, "two decisions");
  const byUrl = Object.fromEntries(decided.map((m) => [m.url, m]));
  assert.strictEqual(byUrl["http://h.example/dual/f.bin"].method, "GET", "a link after the form's page");
  assert.strictEqual(byUrl["http://h.example/dual/f.bin"].formData64, undefined);
  assert.strictEqual(byUrl["http://h.example/other/f.bin"].method, "POST", "the other form's own download");
}

// The referer handed over is what the browser's default policy sent for the address
// fetched, not the page as the download names it.
async function referrers() {
  const cases = [
    // the page, the download's final address, the referer handed over
    ["http://a.example/p/page.html#top", "http://a.example/f.bin", "http://a.example/p/page.html"],
    ["http://a.example/p/page.html", "http://b.example/f.bin", "http://a.example/"],
    ["https://a.example/p/page.html", "http://a.example/f.bin", ""],
    ["", "http://a.example/f.bin", ""],
  ];
  for (const [page, url, expected] of cases) {
    const asked = [];
    const w = loadWorker((m) => {
      if (m.type === "decide") {
        asked.push(m);
        return { decision: "browser" };
      }
      if (m.type === "download") {
        asked.push(m);
        return { handedOff: true, navigations: [] };
      }
      return m.type === "types" ? REGISTERED : undefined;
    });
    for (const f of w.listeners.created) f(download({ id: 4, url: "http://a.example/start.bin", finalUrl: url, referrer: page }));
    await until(() => asked.length === 2, page + " -> " + url);
    assert.deepStrictEqual(asked.map((m) => m.referrer), [expected, expected], page + " -> " + url);
  }
}

// A worker that never answers the note does not keep the page's form from going.
async function formWithoutAnAnswer() {
  const w = loadWorker((m) => (m.type === "types" ? REGISTERED : { decision: "default" }));
  const sent = [];
  const page = loadPage(w, { delay: 0, answers: false, send: (form) => sent.push(form) });
  const form = page.form({ method: "post", action: "/get.bin" }, [["q", "1"]]);
  form.requestSubmit();
  assert.strictEqual(sent.length, 0, "held");
  for (const f of page.timers.splice(0)) f();
  assert.strictEqual(sent.length, 1, "sent when the wait ran out");
  assert.strictEqual(form.pageSubmits, 1);
}

// The menu as built at start, after the host's settings, and after the switch.
async function contextMenu() {
  let deactivated = false;
  const w = loadWorker((m) => {
    if (m.type === "types") return REGISTERED;
    if (m.type === "watch") return undefined;  // sent below, as a notice would
    if (m.type === "menu" && m.item === "toggle") {
      deactivated = !deactivated;
      return { deactivated };
    }
    if (m.type === "menu") return { handedOff: true, title: "Download with Truvane" };
    return undefined;
  });
  const titles = () => Object.fromEntries([...w.menus.values()].map((m) => [m.id, m.title]));
  await until(() => w.menus.size > 0, "a menu");
  assert.deepStrictEqual(titles(), {
    truvane: "Truvane",
    "truvane-link": "Download with Truvane",
    "truvane-video-link": "Download YouTube video",
    "truvane-video-page": "Download YouTube video",
    "truvane-toggle": "Disable Truvane",
  });
  for (const id of ["truvane-link", "truvane-video-link", "truvane-video-page", "truvane-toggle"]) {
    assert.strictEqual(w.menus.get(id).parentId, "truvane", id);
  }
  assert.deepStrictEqual(plain(w.menus.get("truvane-video-link").targetUrlPatterns), ["http://youtube.com/w*", "http://*.youtube.com/w*"]);

  // Truvane's preferences changed: the watch connection brings the new settings.
  const watch = w.ports.find((p) => p.sent.some((m) => m.type === "watch"));
  assert.ok(watch, "the settings are watched");
  deactivated = true;
  for (const f of watch.onMessage) {
    f({ type: "settings", deactivated: true, videoSiteHost: "videos.example",
        titles: { submenu: "Truvane", link: "Download with Truvane", video: "Download YouTube video", toggle: "Enable Truvane" } });
  }
  assert.strictEqual(titles()["truvane-toggle"], "Enable Truvane");
  assert.deepStrictEqual(plain(w.menus.get("truvane-video-link").targetUrlPatterns), ["http://videos.example/w*", "http://*.videos.example/w*"]);

  // The switch: the host's answer retitles it.
  for (const f of w.listeners.menu) f({ menuItemId: "truvane-toggle", pageUrl: "http://h.example/" });
  await until(() => titles()["truvane-toggle"] === "Disable Truvane", "the switch retitled");

  // A link chosen: the host is asked with the link and its page.
  const asked = [];
  const w2 = loadWorker((m) => {
    if (m.type === "menu") asked.push(m);
    return m.type === "types" ? REGISTERED : m.type === "menu" ? { handedOff: true } : undefined;
  });
  for (const f of w2.listeners.menu) f({ menuItemId: "truvane-link", linkUrl: "http://h.example/a.zip", pageUrl: "http://h.example/" });
  for (const f of w2.listeners.menu) f({ menuItemId: "someone-else" });
  await until(() => asked.length === 1, "the link asked");
  assert.deepStrictEqual(
    { item: asked[0].item, linkUrl: asked[0].linkUrl, pageUrl: asked[0].pageUrl },
    { item: "link", linkUrl: "http://h.example/a.zip", pageUrl: "http://h.example/" });
}

(async () => {
  for (const [name, run] of Object.entries({ heldDownloads, formBody, formToThePlugin, formsInTheBadOrder, postedDownloads, referrers, formWithoutAnAnswer, contextMenu })) {
    await run();
    console.log("ok", name);
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
