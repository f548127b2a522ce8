// The enhancer's browser-side rules, kept free of browser calls so they can be tested on
// their own: how a request body is turned into the bytes the server received, the file
// name a response suggests, the menu patterns for the video site, and what to do with the
// native host's decision. The decision itself is the host's.

const TruvaneEnhancer = (() => {
  const BODY_KEEP_MS = 60 * 1000;  // a download starts within this of its request
  const MAX_BODIES = 64;

  function bytesToBase64(bytes) {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  // application/x-www-form-urlencoded, as a browser encodes a form.
  function encodeForm(formData) {
    const parts = [];
    const escape = (s) => encodeURIComponent(s).replace(/%20/g, "+");
    for (const name of Object.keys(formData)) {
      for (const value of formData[name]) parts.push(escape(name) + "=" + escape(value));
    }
    return parts.join("&");
  }

  // The body a webRequest listener saw, as bytes in base64; null when there was none or
  // it cannot be rebuilt (a file upload the browser does not show).
  function requestBodyBase64(requestBody) {
    if (!requestBody || requestBody.error) return null;
    if (requestBody.raw) {
      const pieces = [];
      let length = 0;
      for (const piece of requestBody.raw) {
        if (!piece.bytes) return null;
        const bytes = new Uint8Array(piece.bytes);
        pieces.push(bytes);
        length += bytes.length;
      }
      const all = new Uint8Array(length);
      let at = 0;
      for (const p of pieces) {
        all.set(p, at);
        at += p.length;
      }
      return bytesToBase64(all);
    }
    if (requestBody.formData) return bytesToBase64(new TextEncoder().encode(encodeForm(requestBody.formData)));
    return null;
  }

  // A form's fields ([name, value] pairs in document order) as the browser encodes them
  // for the form's enctype, in base64. For application/x-www-form-urlencoded,
  // URLSearchParams is the browser's own encoder, so the body replayed is the one the
  // browser would have posted; text/plain is one "name=value" line each.
  function formBodyBase64(pairs, enctype = "application/x-www-form-urlencoded") {
    let text;
    if (String(enctype).toLowerCase() === "text/plain") {
      const crlf = (s) => String(s).replace(/\r\n|\r|\n/g, "\r\n");
      text = pairs.map(([name, value]) => crlf(name) + "=" + crlf(value) + "\r\n").join("");
    } else {
      text = new URLSearchParams(pairs).toString();
    }
    return bytesToBase64(new TextEncoder().encode(text));
  }

  // The file name of a Content-Disposition header, or null.
  function suggestedFileName(disposition) {
    if (!disposition) return null;
    const star = /filename\*\s*=\s*[^']*'[^']*'([^;]+)/i.exec(disposition);
    if (star) {
      try {
        return decodeURIComponent(star[1].trim());
      } catch (e) {
        // fall through to the plain name
      }
    }
    const plain = /filename\s*=\s*("([^"]*)"|[^;]+)/i.exec(disposition);
    if (!plain) return null;
    const name = (plain[2] !== undefined ? plain[2] : plain[1]).trim();
    return name || null;
  }

  // The Referer a browser's default policy (strict-origin-when-cross-origin) sends from the
  // page `page` for a request of `url`: the page's address without fragment or account to
  // its own origin, its origin alone to another, nothing from https to http or from a page
  // that is no web page. A download's "referrer" is the page, whatever the browser sent: a
  // link redirected to another host is fetched there with the origin alone.
  function defaultPolicyReferrer(page, url) {
    let from, to;
    try {
      from = new URL(page);
      to = new URL(url);
    } catch (e) {
      return "";
    }
    if (!/^https?:$/.test(from.protocol)) return "";
    if (from.protocol === "https:" && to.protocol !== "https:") return "";
    if (from.origin !== to.origin) return from.origin + "/";
    from.hash = "";
    from.username = "";
    from.password = "";
    return from.href;
  }

  // Requests of the page's frames, remembered by URL until their download shows up. A note
  // made in a tab's frame goes when that frame shows the noted address as a page (`shown`):
  // the form's answer was no download, and a later link to the same address is a GET.
  class RequestTable {
    constructor(now = () => Date.now()) {
      this.now = now;
      this.entries = new Map();
    }
    note(url, fields) {
      this.prune();
      const entry = Object.assign(this.entries.get(url) || {}, fields, { time: this.now() });
      this.entries.delete(url);
      this.entries.set(url, entry);
      while (this.entries.size > MAX_BODIES) this.entries.delete(this.entries.keys().next().value);
    }
    take(url) {
      this.prune();
      const entry = this.entries.get(url) || null;
      this.entries.delete(url);
      return entry;
    }
    shown(url, tabId, frameId) {
      const entry = this.entries.get(url);
      if (entry && entry.tabId === tabId && entry.frameId === frameId) this.entries.delete(url);
    }
    prune() {
      const oldest = this.now() - BODY_KEEP_MS;
      for (const [url, entry] of this.entries) {
        if (entry.time < oldest) this.entries.delete(url);
      }
    }
  }

  // Chrome's match patterns for the video site's watch pages (links and pages) and user
  // pages (pages only); they match the host and every label below it.
  function videoPatterns(host) {
    const h = String(host || "").toLowerCase();
    if (!/^[a-z0-9.-]+$/.test(h)) return { links: [], pages: [] };
    const watch = [`http://${h}/w*`, `http://*.${h}/w*`];
    return { links: watch, pages: watch.concat([`http://${h}/user/*`, `http://*.${h}/user/*`]) };
  }

  // What the browser does with its held download after the host's answer:
  //   "cancel"  Truvane has it;
  //   "resume"  the browser downloads it;
  //   "plugin"  as without the enhancer: the browser plug-in's own hand-off decides.
  function actionFor(reply) {
    if (!reply || reply.error && reply.decision === undefined) return "plugin";
    if (reply.decision === "divert" && reply.handedOff === true) return "cancel";
    if (reply.decision === "default") return "resume";
    return "plugin";
  }

  return { requestBodyBase64, formBodyBase64, suggestedFileName, RequestTable, videoPatterns, actionFor, encodeForm, defaultPolicyReferrer };
})();

if (typeof module !== "undefined") module.exports = TruvaneEnhancer;
