import { listen, mount } from "./shared-tst0shrd.js";

const root = mount("Glyfo Settings");
const logo = document.createElement("img");
logo.src = "/logo.svg";
logo.alt = "";
logo.width = 64;
const section = document.createElement("p");
section.id = "section";
section.textContent = decodeURIComponent(location.hash.slice(1)) || "general";
root.append(logo, section);
listen("section", (name) => {
  section.textContent = name;
});
