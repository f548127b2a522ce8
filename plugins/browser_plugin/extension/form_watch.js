// Tells the extension's worker what a page's form posts, as it is submitted: a form
// download is handed to Truvane with the same body, which the browser's download API
// does not carry.
document.addEventListener(
  "submit",
  (event) => {
    const form = event.target;
    if (!(form instanceof HTMLFormElement) || (form.method || "").toUpperCase() !== "POST") return;
    if ((form.enctype || "").toLowerCase() === "multipart/form-data") return;  // files: not rebuilt
    const fields = {};
    for (const [name, value] of new FormData(form, event.submitter || undefined)) {
      if (typeof value !== "string") continue;
      (fields[name] = fields[name] || []).push(value);
    }
    const api = globalThis.browser ?? globalThis.chrome;
    const url = new URL(form.action || location.href, location.href).href;
    api.runtime.sendMessage({ type: "form", url, formData64: TruvaneEnhancer.requestBodyBase64({ formData: fields }) });
  },
  true
);
