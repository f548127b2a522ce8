// Tells the extension's worker what a page's form posts, before the browser sends it: a
// form download is handed to Truvane with the same body, which the browser's download API
// does not carry. The browser may report the download before a message sent at the same
// moment has reached the worker, and the POST would then be taken for a GET; so a posted
// form is held at its submission until the worker says it has the note, then submitted
// again and let through untouched. form.submit() fires no submit event: the page-world
// script form_submit_hook.js hands such calls over here, on the form itself.
(() => {
  const api = globalThis.browser ?? globalThis.chrome;
  // A worker that does not answer within this does not keep the page's form from going.
  // An extension worker that was asleep can take seconds to start on a busy machine, and
  // a form sent before its note arrives is handed over as a GET, which the server refuses.
  const NOTE_WAIT_MS = 10000;
  // Set while the held form goes out again, so its second submit passes untouched.
  let releasing = false;

  function overridden(submitter, attribute, property, fallback) {
    return submitter && submitter.hasAttribute(attribute) ? submitter[property] : fallback;
  }

  // The note for a submission: null unless it is a POST. A body this script cannot rebuild
  // (a multipart form: its files) is noted as unknown, and the browser keeps that download.
  function noteFor(form, submitter) {
    const method = overridden(submitter, "formmethod", "formMethod", form.method) || "";
    if (method.toUpperCase() !== "POST") return null;
    const action = overridden(submitter, "formaction", "formAction", form.action);
    const note = { type: "form", url: new URL(action || location.href, location.href).href };
    const enctype = (overridden(submitter, "formenctype", "formEnctype", form.enctype) || "").toLowerCase();
    const pairs = [];
    for (const [name, value] of new FormData(form, submitter || undefined)) {
      pairs.push([name, typeof value === "string" ? value : value.name]);
    }
    if (enctype === "multipart/form-data") {
      note.bodyUnknown = true;
    } else {
      note.formData64 = TruvaneEnhancer.formBodyBase64(pairs, enctype);
    }
    return note;
  }

  // Sends the note and runs `go` once the worker has it (or has not answered in time).
  function noteThen(note, go) {
    let gone = false;
    const once = () => {
      if (gone) return;
      gone = true;
      go();
    };
    setTimeout(once, NOTE_WAIT_MS);
    try {
      Promise.resolve(api.runtime.sendMessage(note)).then(once, once);
    } catch (e) {
      once();
    }
  }

  // Sends the held form. A page that took its form out of the document after asking for
  // it to be sent (a form built for one submission) still gets it sent: a form must be in
  // its document to go, so it is put back for that moment.
  function release(form, send) {
    const detached = !form.isConnected;
    if (detached) (document.body || document.documentElement).appendChild(form);
    releasing = true;
    try {
      send();
    } finally {
      releasing = false;
      if (detached) form.remove();
    }
  }

  document.addEventListener(
    "submit",
    (event) => {
      const form = event.target;
      if (releasing || event.defaultPrevented || !(form instanceof HTMLFormElement)) return;
      const submitter = event.submitter || null;
      const note = noteFor(form, submitter);
      if (!note) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      noteThen(note, () =>
        release(form, () => form.requestSubmit(submitter && submitter.form === form ? submitter : null)));
    },
    true
  );

  // form.submit() in the page: the hook waits for "truvane-form-release" when this script
  // takes the call (cancels the request event); otherwise it sends the form at once.
  document.addEventListener(
    "truvane-form-submit",
    (event) => {
      const form = event.target;
      if (releasing || !(form instanceof HTMLFormElement)) return;
      const note = noteFor(form, null);
      if (!note) return;
      event.preventDefault();
      noteThen(note, () => release(form, () => form.dispatchEvent(new CustomEvent("truvane-form-release"))));
    },
    true
  );
})();
