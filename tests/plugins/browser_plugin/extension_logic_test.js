// The extension's own rules, run with node: request bodies rebuilt byte for byte, the
// file name a response suggests, the request table's expiry, the video menu patterns and
// what the browser does with each answer of the host.
"use strict";
const assert = require("assert");
const E = require(process.argv[2]);

const b64 = (s) => Buffer.from(s, "latin1").toString("base64");
const tests = {
  bodies() {
    const cases = [
      [null, null],
      [{ error: "too big" }, null],
      [{ raw: [{ bytes: new Uint8Array([0, 255, 65]).buffer }, { bytes: new Uint8Array([10]).buffer }] }, b64("\x00\xffA\n")],
      [{ raw: [{ file: "/tmp/x" }] }, null],
      [{ formData: { name: ["a b"], x: ["1", "&="] } }, b64("name=a+b&x=1&x=%26%3D")],
      [{ formData: { "é": ["ü"] } }, Buffer.from("%C3%A9=%C3%BC").toString("base64")],
    ];
    for (const [body, expected] of cases) assert.strictEqual(E.requestBodyBase64(body), expected, JSON.stringify(body));
  },
  // A form's fields encoded as the browser posts them: in document order, with the
  // characters a browser escapes that encodeURIComponent would not.
  formBodies() {
    const text = (b) => Buffer.from(b, "base64").toString("utf8");
    const cases = [
      [[["a", "1"], ["b", "2"], ["a", "3"]], undefined, "a=1&b=2&a=3"],
      [[["name", "a b&c"], ["x", "é"]], "application/x-www-form-urlencoded", "name=a+b%26c&x=%C3%A9"],
      [[["q", "!'()~*-._"]], undefined, "q=%21%27%28%29%7E*-._"],
      [[], undefined, ""],
      [[["a", "x y"], ["b", "1\n2"]], "TEXT/PLAIN", "a=x y\r\nb=1\r\n2\r\n"],
    ];
    for (const [pairs, enctype, expected] of cases) {
      assert.strictEqual(text(E.formBodyBase64(pairs, enctype)), expected, JSON.stringify(pairs));
    }
  },
  fileNames() {
    const cases = [
      [undefined, null],
      ["attachment", null],
      ['attachment; filename="a b.zip"', "a b.zip"],
      ["attachment; filename=plain.tgz; size=3", "plain.tgz"],
      ["attachment; filename*=UTF-8''%C3%A9t%C3%A9.zip; filename=\"ete.zip\"", "été.zip"],
      ['inline; filename=""', null],
    ];
    for (const [header, expected] of cases) assert.strictEqual(E.suggestedFileName(header), expected, header);
  },
  requestTable() {
    let now = 1000;
    const t = new E.RequestTable(() => now);
    t.note("http://h/a", { method: "POST", formData64: "eA==" });
    t.note("http://h/a", { filename: "a.zip" });
    now += 60 * 1000;
    assert.deepStrictEqual(t.take("http://h/a"), { method: "POST", formData64: "eA==", filename: "a.zip", time: 1000 });
    assert.strictEqual(t.take("http://h/a"), null, "taken once");
    t.note("http://h/b", { method: "GET" });
    now += 60 * 1000 + 1;
    assert.strictEqual(t.take("http://h/b"), null, "expired");
    for (let i = 0; i < 100; ++i) t.note("http://h/" + i, { method: "GET" });
    assert.strictEqual(t.take("http://h/0"), null, "the oldest go first");
    assert.ok(t.take("http://h/99"));
  },
  // A form's note goes when its own frame shows the noted address as a page; another
  // frame's page, or another address, leaves it.
  notesShownAsPages() {
    const t = new E.RequestTable(() => 0);
    const note = (url) => t.note(url, { method: "POST", tabId: 3, frameId: 1 });
    for (const [url, tab, frame, kept] of [
      ["http://h/a", 3, 1, false],
      ["http://h/a", 3, 0, true],
      ["http://h/a", 4, 1, true],
    ]) {
      note("http://h/a");
      t.shown(url, tab, frame);
      assert.strictEqual(t.take("http://h/a") !== null, kept, [url, tab, frame].join(" "));
    }
    note("http://h/a");
    t.shown("http://h/b", 3, 1);
    assert.ok(t.take("http://h/a"), "another address shown");
  },
  referrerPolicy() {
    const cases = [
      ["http://a/p/x.html?q=1#f", "http://a/f.bin", "http://a/p/x.html?q=1"],
      ["http://u:pw@a/p/x.html", "http://a/f.bin", "http://a/p/x.html"],
      ["http://a:8080/p/x.html", "http://a:8081/f.bin", "http://a:8080/"],
      ["http://a/p/x.html", "http://b/f.bin", "http://a/"],
      ["https://a/p/x.html", "https://b/f.bin", "https://a/"],
      ["https://a/p/x.html", "http://a/f.bin", ""],
      ["http://a/p/x.html", "https://a/f.bin", "http://a/"],
      ["file:///tmp/x.html", "http://a/f.bin", ""],
      ["", "http://a/f.bin", ""],
      ["not a url", "http://a/f.bin", ""],
    ];
    for (const [page, url, expected] of cases) {
      assert.strictEqual(E.defaultPolicyReferrer(page, url), expected, page + " -> " + url);
    }
  },
  videoPatterns() {
    assert.deepStrictEqual(E.videoPatterns("YouTube.com").links, ["http://youtube.com/w*", "http://*.youtube.com/w*"]);
    assert.ok(E.videoPatterns("youtube.com").pages.includes("http://*.youtube.com/user/*"));
    assert.deepStrictEqual(E.videoPatterns("bad/host*"), { links: [], pages: [] });
  },
  actions() {
    const cases = [
      [{ decision: "divert", handedOff: true }, "cancel"],
      [{ decision: "default", handedOff: false, error: "Truvane could be neither reached nor started" }, "resume"],
      [{ decision: "browser" }, "plugin"],
      [{ error: "disconnected" }, "plugin"],
      [null, "plugin"],
    ];
    for (const [reply, action] of cases) assert.strictEqual(E.actionFor(reply), action, JSON.stringify(reply));
  },
};
for (const [name, run] of Object.entries(tests)) {
  run();
  console.log("ok", name);
}
