// Stand-in page code for builds without the front end: enough to see a window load its
// page, reach the shell and receive its events.
const internals = globalThis.__GLYFO_INTERNALS__;
export const inShell = internals !== undefined;

export function invoke(cmd, args) {
  return inShell ? internals.invoke(cmd, args) : Promise.reject("not inside Glyfo");
}

export function listen(event, handler) {
  if (!inShell) return Promise.resolve(() => {});
  const callback = internals.registerCallback((message) => handler(message.payload));
  return invoke("plugin:event|listen", { event, handler: callback }).then((eventId) => () => {
    internals.unregisterCallback(callback);
    return invoke("plugin:event|unlisten", { event, eventId });
  });
}

export function mount(title) {
  const root = document.getElementById("root");
  const heading = document.createElement("h1");
  heading.textContent = title;
  heading.setAttribute("data-glyfo-drag-region", "");
  const status = document.createElement("p");
  status.id = "status";
  root.append(heading, status);
  const show = (model) => {
    status.textContent = `Glyfo ${model.version}`;
  };
  invoke("get_model").then(show, (error) => {
    status.textContent = String(error);
  });
  listen("model", show);
  return root;
}
