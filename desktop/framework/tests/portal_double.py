#!/usr/bin/python3
"""A stand-in for the desktop's GlobalShortcuts portal on the test's own session bus.

Owns org.freedesktop.portal.Desktop and serves, at /org/freedesktop/portal/desktop:
  org.freedesktop.portal.GlobalShortcuts  CreateSession, BindShortcuts, ListShortcuts,
                                          answered through Request objects' Response signal
  org.freedesktop.host.portal.Registry    Register (left out with --no-registry)
  dev.glyfo.test.PortalDouble             what the test steers and reads:
      Calls() -> s                 every call so far as a JSON list of [method, sender, args]
      SetAnswer(s answer)          "bind" (default), "refuse" (response 2), "cancel" (1),
                                   "error" (a D-Bus error), "keys:TEXT" (bind, but report
                                   TEXT as the desktop's own keys), or the earlier form of the
                                   interface KDE Plasma 5.27 speaks: "early" (the shortcuts
                                   bound from CreateSession's `shortcuts` option and named in
                                   its answer, BindShortcuts answering an empty list) or
                                   "early-signal" (named in ShortcutsChanged instead); "empty"
                                   answers success and binds nothing
      Activate(s id), Deactivate(s id)   on the newest bound session
      ActivateWithToken(s id, s token)   Activated whose options carry an activation_token
      ChangeKeys(s id, s text)     ShortcutsChanged on the newest bound session
Prints "ready" on standard output once the name is owned. With --record FILE it also keeps
FILE holding the calls, for tests that cannot easily read D-Bus replies.
"""
import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PATH = "/org/freedesktop/portal/desktop"
XML = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <signal name="ShortcutsChanged"><arg type="o"/><arg type="a(sa{sv})"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.host.portal.Registry">
    <method name="Register"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/></method>
  </interface>
  <interface name="dev.glyfo.test.PortalDouble">
    <method name="Calls"><arg type="s" direction="out"/></method>
    <method name="SetAnswer"><arg type="s" direction="in"/></method>
    <method name="Activate"><arg type="s" direction="in"/></method>
    <method name="Deactivate"><arg type="s" direction="in"/></method>
    <method name="ActivateWithToken"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ChangeKeys"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""
SESSION_XML = """
<node><interface name="org.freedesktop.portal.Session"><method name="Close"/></interface></node>
"""


class Double:
    def __init__(self, bus, registry, record):
        self.bus = bus
        self.record = record
        self.registry = registry
        self.calls = []
        self.answer = "bind"
        self.sessions = {}  # path -> [owner, registration id, bound shortcuts]
        self.newest_bound = None
        node = Gio.DBusNodeInfo.new_for_xml(XML)
        for interface in node.interfaces:
            if interface.name == "org.freedesktop.host.portal.Registry" and not registry:
                continue
            bus.register_object(PATH, interface, self.method, self.get_property, None)
        self.session_info = Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0]

    def note(self, call):
        self.calls.append(call)
        if self.record:
            with open(self.record + ".new", "w", encoding="utf-8") as out:
                json.dump(self.calls, out)
            os.replace(self.record + ".new", self.record)

    def get_property(self, _bus, _sender, _path, _interface, name):
        return GLib.Variant("u", 1) if name == "version" else None

    @staticmethod
    def handle(sender, token, kind):
        return "%s/%s/%s/%s" % (PATH, kind, sender.lstrip(":").replace(".", "_"), token)

    def respond(self, sender, request, code, results):
        # After the method's own reply, as a real portal does.
        def emit():
            self.bus.emit_signal(sender, request, "org.freedesktop.portal.Request", "Response",
                                 GLib.Variant("(ua{sv})", (code, results)))
            return False

        GLib.timeout_add(20, emit)

    def emit(self, member, args, signature):
        self.bus.emit_signal(None, PATH, "org.freedesktop.portal.GlobalShortcuts", member,
                             GLib.Variant(signature, args))

    def bind(self, session, shortcuts):
        """The desktop's answer to shortcuts it binds, as an a(sa{sv}) list."""
        bound = []
        for shortcut_id, props in shortcuts:
            keys = self.answer[5:] if self.answer.startswith("keys:") else props.get("preferred_trigger", "")
            bound.append((shortcut_id, {"description": GLib.Variant("s", props.get("description", "")),
                                        "trigger_description": GLib.Variant("s", keys)}))
        if session in self.sessions:
            self.sessions[session][2] = bound
            self.newest_bound = session
        return bound

    def method(self, _bus, sender, path, interface, name, params, invocation):
        args = params.unpack()
        if interface != "dev.glyfo.test.PortalDouble":
            self.note([name, sender, args])
        if name == "Register":
            invocation.return_value(None)
        elif name == "CreateSession":
            options = args[0]
            request = self.handle(sender, options.get("handle_token", "t"), "request")
            session = self.handle(sender, options.get("session_handle_token", "s"), "session")
            registration = self.bus.register_object(session, self.session_info, self.close_session, None, None)
            self.sessions[session] = [sender, registration, []]
            invocation.return_value(GLib.Variant("(o)", (request,)))
            # The portal gives the handle as a string, as documented.
            results = {"session_handle": GLib.Variant("s", session)}
            if self.answer.startswith("early") and "shortcuts" in options:
                bound = self.bind(session, options["shortcuts"])
                if self.answer == "early":
                    results["shortcuts"] = GLib.Variant("a(sa{sv})", bound)
            self.respond(sender, request, 0, results)
        elif name == "BindShortcuts":
            session, shortcuts, _parent, options = args
            request = self.handle(sender, options.get("handle_token", "t"), "request")
            if self.answer == "error":
                invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "refused by the test")
                return
            invocation.return_value(GLib.Variant("(o)", (request,)))
            if self.answer in ("refuse", "cancel"):
                self.respond(sender, request, 2 if self.answer == "refuse" else 1, {})
                return
            if self.answer.startswith("early") or self.answer == "empty":
                bound = self.sessions.get(session, [None, None, []])[2]
                if self.answer == "early-signal" and bound:
                    self.emit("ShortcutsChanged", (session, bound), "(oa(sa{sv}))")
                self.respond(sender, request, 0, {"shortcuts": GLib.Variant("a(sa{sv})", [])})
                return
            bound = self.bind(session, shortcuts)
            self.respond(sender, request, 0, {"shortcuts": GLib.Variant("a(sa{sv})", bound)})
        elif name == "ListShortcuts":
            session, options = args
            request = self.handle(sender, options.get("handle_token", "t"), "request")
            invocation.return_value(GLib.Variant("(o)", (request,)))
            bound = self.sessions.get(session, [None, None, []])[2]
            self.respond(sender, request, 0, {"shortcuts": GLib.Variant("a(sa{sv})", bound)})
        elif name == "Calls":
            invocation.return_value(GLib.Variant("(s)", (json.dumps(self.calls),)))
        elif name == "SetAnswer":
            self.answer = args[0]
            invocation.return_value(None)
        elif name in ("Activate", "Deactivate", "ActivateWithToken"):
            if self.newest_bound is None:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "nothing is bound")
                return
            member = "Deactivated" if name == "Deactivate" else "Activated"
            options = {"activation_token": GLib.Variant("s", args[1])} if name == "ActivateWithToken" else {}
            self.emit(member, (self.newest_bound, args[0], 1234, options), "(osta{sv})")
            invocation.return_value(None)
        elif name == "ChangeKeys":
            if self.newest_bound is None:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "nothing is bound")
                return
            shortcut_id, keys = args
            changed = [(shortcut_id, {"trigger_description": GLib.Variant("s", keys)})]
            self.emit("ShortcutsChanged", (self.newest_bound, changed), "(oa(sa{sv}))")
            invocation.return_value(None)

    def close_session(self, _bus, sender, path, _interface, _name, _params, invocation):
        self.note(["Close", sender, [path]])
        entry = self.sessions.pop(path, None)
        if entry:
            self.bus.unregister_object(entry[1])
        if self.newest_bound == path:
            self.newest_bound = None
        invocation.return_value(None)


def main():
    args = sys.argv[1:]
    registry = "--no-registry" not in args
    record = args[args.index("--record") + 1] if "--record" in args else None
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    Double(bus, registry, record)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("the portal name is taken", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                                   acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
