// Hands downloads to Truvane. The native host (truvane-browser-host) loads Truvane's
// browser plug-in and plays the browser's part for it; this worker tells the host which
// downloads to hand over. A download whose MIME type or file extension the plug-in
// registered is paused here, and its URL, referrer and cookies go to the host, which
// gives them to the plug-in as a browser would. Once Truvane has it, the browser's
// download is cancelled and erased from its list; when Truvane could be neither reached
// nor started, the browser's download goes on, so the file is never lost between the two.
// A URL list ("application/x-url-list") is read here and its text goes along, as the
// plug-in reads such a stream to its end.
//
// Before that, the enhancer's rules decide (in the host, which reads Truvane's settings
// at every decision): a download of a registered type, a form download (POST, with the
// body its content script saw the form send) or a download-control script goes to
// Truvane directly with its referer and cookies; "plugin deactivated" and the
// special-cased domains leave it to the browser. The page's context menu carries the
// "Truvane" submenu. A second connection to the host ("watch") tells this worker when the
// settings change, so the switch's title follows without restarting the browser.
//
// Form bodies come from a content script rather than the webRequest API: with the
// webRequest permission, Chromium aborts the first page a new browser loads.

if (typeof TruvaneEnhancer === "undefined" && typeof importScripts === "function") importScripts("enhancer.js");

const api = globalThis.browser ?? globalThis.chrome;
const HOST = "com.orbenix.truvane.browser_host";
const URL_LIST_TYPE = "application/x-url-list";
// A URL list longer than this is not a list of downloads.
const MAX_URL_LIST_BYTES = 2 * 1024 * 1024;

let port = null;
const waiting = [];  // replies come back in the order the requests went
let typesPromise = null;

function connect() {
  if (port) return port;
  port = api.runtime.connectNative(HOST);
  port.onMessage.addListener((reply) => {
    const resolve = waiting.shift();
    if (resolve) resolve(reply);
  });
  port.onDisconnect.addListener(() => {
    const error = api.runtime.lastError;
    console.log("truvane: native host disconnected", error ? error.message : "");
    port = null;
    typesPromise = null;
    while (waiting.length) waiting.shift()({ error: "disconnected" });
  });
  return port;
}

function ask(message) {
  return new Promise((resolve) => {
    waiting.push(resolve);
    try {
      connect().postMessage(message);
    } catch (e) {
      waiting.splice(waiting.indexOf(resolve), 1);
      resolve({ error: String(e) });
    }
  });
}

function registeredTypes() {
  if (!typesPromise) {
    typesPromise = ask({ type: "types" }).then((reply) => {
      const mimes = new Set();
      const extensions = new Set();
      for (const t of (reply && Array.isArray(reply.types) && reply.types) || []) {
        if (t.mime) mimes.add(t.mime.toLowerCase());
        for (const e of t.extensions || []) extensions.add(e.toLowerCase());
      }
      console.log("truvane: registered types", [...mimes].join(" "), [...extensions].join(" "));
      return { mimes, extensions };
    });
  }
  return typesPromise;
}

function extensionOf(item) {
  let name = item.filename || "";
  if (!name) {
    try {
      name = decodeURIComponent(new URL(item.finalUrl || item.url).pathname);
    } catch (e) {
      return "";
    }
  }
  name = name.split(/[\\/]/).pop();
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

async function cookieHeader(url) {
  try {
    const cookies = await api.cookies.getAll({ url });
    return cookies.map((c) => `${c.name}=${c.value}`).join("; ");
  } catch (e) {
    return "";
  }
}

async function urlListText(url) {
  try {
    const response = await fetch(url, { credentials: "include" });
    const text = await response.text();
    return text.length <= MAX_URL_LIST_BYTES ? text : null;
  } catch (e) {
    return null;
  }
}

// The plug-in's pages: local files the extension cannot open, so their text is shown in
// an extension page. Its "go back" navigations need nothing here: a download never
// replaced the page the user was on.
function showPage(text) {
  api.tabs.create({ url: api.runtime.getURL("page.html") + "#" + encodeURIComponent(text) });
}

function showPages(reply) {
  // Why Truvane did not take a download, or took it already: the person is told, in place
  // of the plug-in's own pages.
  if (reply && typeof reply.notice === "string" && reply.notice) {
    showPage(reply.notice);
    return;
  }
  const navigations = reply && Array.isArray(reply.navigations) ? reply.navigations : [];
  for (const nav of navigations) {
    if (nav.page) showPage(nav.page);
  }
}

// The forms the pages post: their body, until the download they start shows up.
const requests = new TruvaneEnhancer.RequestTable();

// A form the page posts, as its content script saw it at submission. The page holds the
// form until this answer, so the note is here before the browser reports the download.
api.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (!sender.tab || !message || message.type !== "form" || typeof message.url !== "string") return;
  requests.note(message.url, {
    method: "POST",
    formData64: typeof message.formData64 === "string" ? message.formData64 : null,
    bodyUnknown: message.bodyUnknown === true,
    tabId: sender.tab.id,
    frameId: sender.frameId,
  });
  sendResponse({ noted: true });
});

// A form's answer shown as a page in the frame that posted it: its note goes, so a link to
// the same address is not taken for the form again.
if (api.webNavigation) {
  api.webNavigation.onCommitted.addListener((details) => requests.shown(details.url, details.tabId, details.frameId));
}

// Firefox resumes a paused download by asking for its address again with GET, whatever the
// download began as: a posted answer is never paused there.
const RESUMES_POSTS = typeof api.runtime.getBrowserInfo !== "function";

// The browser's cookies for the URL, each with where the browser sends it, so that Truvane
// sends it nowhere else.
async function cookiePairs(url) {
  try {
    const cookies = await api.cookies.getAll({ url });
    return cookies.map((c) => [c.name, c.value, { domain: c.domain, hostOnly: c.hostOnly, path: c.path, secure: c.secure }]);
  } catch (e) {
    return [];
  }
}

// The enhancer's answer for a download the browser holds: "cancel", "resume" or "plugin".
async function enhancerAction(item, url, seen, referrer) {
  const message = {
    type: "decide",
    url,
    mime: item.mime || "",
    method: seen.method || "GET",
    referrer,
    cookieList: await cookiePairs(url),
    refererCookieList: referrer ? await cookiePairs(referrer) : [],
  };
  if (seen.filename) message.filename = seen.filename;
  if (seen.formData64) message.formData64 = seen.formData64;
  const reply = await ask(message);
  if (reply && reply.error) console.log("truvane: enhancer:", reply.error);
  if (reply && reply.notice) showPages({ notice: reply.notice });
  return TruvaneEnhancer.actionFor(reply);
}

async function resumeDownload(item) {
  try {
    await api.downloads.resume(item.id);
  } catch (e) {
    console.log("truvane: could not resume the download", String(e));
  }
}

async function cancelDownload(item) {
  try {
    await api.downloads.cancel(item.id);
  } catch (e) {
    console.log("truvane: could not cancel the download", String(e));
  }
  // A small download can end before the pause holds it, and a finished download is not
  // cancelled: Truvane has the file now, so the browser's copy goes, or it would be there
  // twice. It must go before the entry is erased, which forgets where the file is.
  try {
    const [now] = await api.downloads.search({ id: item.id });
    if (now && now.state === "complete") await api.downloads.removeFile(item.id);
  } catch (e) {
    console.log("truvane: could not remove the browser's copy", String(e));
  }
  try {
    await api.downloads.erase({ id: item.id });
  } catch (e) {
    console.log("truvane: could not erase the download", String(e));
  }
}

// Whether Truvane took the download; false leaves it to the browser. `seen`: the note of
// the form that posted it, or {}.
async function handOver(item, url, seen) {
  // What the browser sent as Referer for this address (the page's, after a redirect to
  // another host its origin alone), not the page as the download names it.
  const referrer = TruvaneEnhancer.defaultPolicyReferrer(item.referrer || "", url);
  const action = await enhancerAction(item, url, seen, referrer);
  console.log("truvane: enhancer says", action, "for", url);
  if (action === "cancel") return true;
  if (action === "resume") return false;
  const types = await registeredTypes();
  const mime = (item.mime || "").toLowerCase();
  if (!types.mimes.has(mime) && !types.extensions.has(extensionOf(item))) return false;
  const message = {
    type: "download",
    url,
    referrer,
    cookies: await cookieHeader(url),
    cookieList: await cookiePairs(url),
    mime,
  };
  // A posted form goes with its method and body: its address alone is another request.
  if (seen.method && seen.method !== "GET") {
    message.method = seen.method;
    if (seen.formData64) message.formData64 = seen.formData64;
  }
  if (mime === URL_LIST_TYPE) {
    const body = await urlListText(url);
    if (body !== null) message.body = body;
  }
  console.log("truvane: handing over", url);
  const reply = await ask(message);
  showPages(reply);
  // Only a plain yes gives the download up: anything else keeps it in the browser.
  if (!reply || reply.error || reply.handedOff !== true) {
    console.log("truvane: hand-off failed, the browser keeps the download", (reply && reply.error) || "");
    return false;
  }
  return true;
}

async function onCreated(item) {
  if (item.state && item.state !== "in_progress") return;
  const url = item.finalUrl || item.url;
  if (!/^https?:/i.test(url)) return;
  const seen = requests.take(url) || requests.take(item.url) || {};
  // A posted form whose body could not be read (its files): Truvane could only fetch the
  // address without it, which is another answer or none, so the browser keeps it, never
  // paused.
  if (seen.bodyUnknown) return;
  // Held while the host decides; whatever goes wrong after this, the browser gets it back.
  // A download the browser cannot resume as it began runs on meanwhile, and goes only once
  // Truvane has it.
  const held = RESUMES_POSTS || !seen.method || seen.method === "GET";
  if (held) {
    try {
      await api.downloads.pause(item.id);
    } catch (e) {
      console.log("truvane: could not pause the download", String(e));
    }
  }
  let taken = false;
  try {
    taken = await handOver(item, url, seen);
  } catch (e) {
    console.log("truvane:", String(e));
  }
  if (taken) {
    await cancelDownload(item);
  } else if (held) {
    await resumeDownload(item);
  }
}

api.downloads.onCreated.addListener((item) => {
  onCreated(item).catch((e) => console.log("truvane:", String(e)));
});

// The context menu. Browsers build it before the click, from match patterns, so a link to
// a video watch page shows the video item beside "Download with Truvane" (the choice is
// made again by the host when the item is chosen).
let settings = { deactivated: false, videoSiteHost: "youtube.com", titles: null };

function buildMenu() {
  const titles = settings.titles || {
    submenu: "Truvane",
    link: "Download with Truvane",
    video: "Download YouTube video",
    toggle: settings.deactivated ? "Enable Truvane" : "Disable Truvane",
  };
  const video = TruvaneEnhancer.videoPatterns(settings.videoSiteHost);
  api.contextMenus.removeAll(() => {
    api.contextMenus.create({ id: "truvane", title: titles.submenu, contexts: ["link", "page"] });
    api.contextMenus.create({
      id: "truvane-link",
      parentId: "truvane",
      title: titles.link,
      contexts: ["link"],
      targetUrlPatterns: ["http://*/*", "https://*/*"],
    });
    if (video.links.length) {
      api.contextMenus.create({
        id: "truvane-video-link",
        parentId: "truvane",
        title: titles.video,
        contexts: ["link"],
        targetUrlPatterns: video.links,
      });
      api.contextMenus.create({
        id: "truvane-video-page",
        parentId: "truvane",
        title: titles.video,
        contexts: ["page"],
        documentUrlPatterns: video.pages,
      });
    }
    api.contextMenus.create({ id: "truvane-toggle", parentId: "truvane", title: titles.toggle, contexts: ["link", "page"] });
  });
}

async function onMenuClicked(info) {
  const item = { "truvane-link": "link", "truvane-video-link": "link", "truvane-video-page": "page", "truvane-toggle": "toggle" }[info.menuItemId];
  if (!item) return;
  const message = { type: "menu", item, linkUrl: info.linkUrl || "", pageUrl: info.pageUrl || "" };
  if (item !== "toggle") {
    message.cookieList = await cookiePairs(item === "link" ? info.linkUrl : info.pageUrl);
    message.refererCookieList = item === "link" && info.pageUrl ? await cookiePairs(info.pageUrl) : [];
  }
  const reply = await ask(message);
  if (item === "toggle" && reply && typeof reply.deactivated === "boolean") {
    settings.deactivated = reply.deactivated;
    settings.titles = null;
    buildMenu();
  } else if (!reply || reply.error) {
    console.log("truvane: menu:", (reply && reply.error) || "no answer");
    showPages(reply);
  }
}
api.contextMenus.onClicked.addListener((info) => {
  onMenuClicked(info).catch((e) => console.log("truvane:", String(e)));
});

// The settings, now and at every change Truvane (or the switch in another browser)
// announces. The host ends the watch when this side closes; a closed watch is opened
// again after a pause.
function watchSettings() {
  let watch;
  try {
    watch = api.runtime.connectNative(HOST);
  } catch (e) {
    console.log("truvane: cannot watch the settings", String(e));
    return;
  }
  watch.onMessage.addListener((message) => {
    if (message.type !== "settings") return;
    settings = message;
    buildMenu();
  });
  watch.onDisconnect.addListener(() => setTimeout(watchSettings, 5000));
  watch.postMessage({ type: "watch" });
}


buildMenu();
watchSettings();
registeredTypes();
