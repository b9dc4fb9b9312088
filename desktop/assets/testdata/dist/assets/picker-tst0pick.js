import { invoke, listen, mount } from "./shared-tst0shrd.js";

const root = mount("Glyfo");
root.classList.add("panel");
listen("shown", () => document.body.setAttribute("data-shown", String(Date.now())));
document.addEventListener("keydown", (event) => {
  if (event.key === "Escape") invoke("hide_picker");
});
