#!/usr/bin/env python3
"""Stands in for the desktop's screen saver (org.freedesktop.ScreenSaver on
the session bus) and the login manager (org.freedesktop.login1 on the system
bus) of a test. Every call and every release of an inhibitor is written as
one line to the log file, for the test to wait for.

usage: desktop_session.py SESSION_ADDRESS SYSTEM_ADDRESS LOG_FILE
"""
import os
import sys

from gi.repository import Gio, GLib

SCREEN_SAVER_XML = """
<node><interface name="org.freedesktop.ScreenSaver">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="u" direction="out"/></method>
  <method name="UnInhibit"><arg type="u" direction="in"/></method>
</interface></node>"""

LOGIN_XML = """
<node><interface name="org.freedesktop.login1.Manager">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="h" direction="out"/></method>
</interface></node>"""


def main():
    session_address, system_address, log_path = sys.argv[1:4]
    log = open(log_path, "a", buffering=1)
    cookies = {}
    next_cookie = [41]

    def note(text):
        log.write(text + "\n")

    def connect(address):
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                 Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def own(connection, name):
        reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "RequestName",
                                     GLib.Variant("(su)", (name, 4)), None,
                                     Gio.DBusCallFlags.NONE, -1, None)
        if reply.unpack()[0] != 1:
            raise SystemExit("could not own " + name)

    def on_screen_saver(connection, sender, path, interface, method, params, invocation):
        if method == "Inhibit":
            application, reason = params.unpack()
            next_cookie[0] += 1
            cookies[next_cookie[0]] = sender
            note("screensaver inhibit %s|%s|%d" % (application, reason, next_cookie[0]))
            invocation.return_value(GLib.Variant("(u)", (next_cookie[0],)))
        elif method == "UnInhibit":
            (cookie,) = params.unpack()
            known = cookies.pop(cookie, None) is not None
            note("screensaver uninhibit %d%s" % (cookie, "" if known else " unknown"))
            invocation.return_value(None)

    def on_login(connection, sender, path, interface, method, params, invocation):
        what, who, why, mode = params.unpack()
        read_end, write_end = os.pipe()
        fds = Gio.UnixFDList.new()
        index = fds.append(write_end)
        os.close(write_end)  # the caller holds the only write end now
        note("login1 inhibit %s|%s|%s|%s" % (what, who, why, mode))

        def released(fd, condition):
            note("login1 released %s" % what)
            os.close(fd)
            return False

        GLib.io_add_watch(read_end, GLib.IO_HUP | GLib.IO_IN | GLib.IO_ERR, released)
        invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (index,)), fds)

    session = connect(session_address)
    system = connect(system_address)
    session.register_object("/org/freedesktop/ScreenSaver",
                            Gio.DBusNodeInfo.new_for_xml(SCREEN_SAVER_XML).interfaces[0],
                            on_screen_saver, None, None)
    system.register_object("/org/freedesktop/login1",
                           Gio.DBusNodeInfo.new_for_xml(LOGIN_XML).interfaces[0],
                           on_login, None, None)
    own(session, "org.freedesktop.ScreenSaver")
    own(system, "org.freedesktop.login1")
    note("ready")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
