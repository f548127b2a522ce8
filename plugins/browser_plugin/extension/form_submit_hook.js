// Runs in the page's own world: form.submit() sends a form without a submit event, so the
// extension's content script (form_watch.js) would not see what it posts. The call is
// offered to that script with an event on the form; when it takes it, the form goes once
// the script releases it, otherwise (no content script in this frame) at once, as before.
(() => {
  const submit = HTMLFormElement.prototype.submit;
  HTMLFormElement.prototype.submit = function () {
    if (!(this instanceof HTMLFormElement)) return submit.call(this);
    const form = this;
    const go = () => submit.call(form);
    form.addEventListener("truvane-form-release", go, { once: true });
    if (form.dispatchEvent(new CustomEvent("truvane-form-submit", { cancelable: true }))) {
      form.removeEventListener("truvane-form-release", go);
      go();
    }
  };
})();
