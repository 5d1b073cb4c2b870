#!/usr/bin/python3
"""A media player of the desktop for the tests: it speaks MPRIS on the session bus as
org.mpris.MediaPlayer2.NAME and plays nothing, only keeping time. Commands come one a line
on standard input, and each is answered with "ok POSITION_MS" once it is on the bus:
  open URL LENGTH_MS   a new track, playing from 0
  pause | play         PlaybackStatus Paused or Playing
  seek MS              the position, with the Seeked signal
  quit                 leaves the bus
Usage: mpris_test_player.py NAME [--no-position]"""
import sys
import threading
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PROPERTIES = "org.freedesktop.DBus.Properties"


class TestPlayer(dbus.service.Object):
    def __init__(self, bus, reports_position):
        super().__init__(bus, "/org/mpris/MediaPlayer2")
        self.reports_position = reports_position
        self.status = "Stopped"
        self.track = 0
        self.url = ""
        self.length_us = 0
        self.base_us = 0
        self.since = time.monotonic()

    def position_us(self):
        if self.status != "Playing":
            return self.base_us
        return self.base_us + int((time.monotonic() - self.since) * 1e6)

    def anchor(self, position_us):
        self.base_us = position_us
        self.since = time.monotonic()

    def metadata(self):
        if not self.url:
            return dbus.Dictionary({"mpris:trackid": dbus.ObjectPath(
                "/org/mpris/MediaPlayer2/TrackList/NoTrack")}, signature="sv")
        return dbus.Dictionary({
            "mpris:trackid": dbus.ObjectPath("/org/quillora/test/track%d" % self.track),
            "xesam:url": self.url,
            "mpris:length": dbus.Int64(self.length_us)}, signature="sv")

    def player_properties(self):
        properties = {"PlaybackStatus": self.status, "Metadata": self.metadata(),
                      "Rate": dbus.Double(1.0), "CanSeek": True, "CanControl": False}
        if self.reports_position:
            properties["Position"] = dbus.Int64(self.position_us())
        return dbus.Dictionary(properties, signature="sv")

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == ROOT:
            return {"Identity": "Quillora test player", "CanQuit": False,
                    "CanRaise": False}[name]
        properties = self.player_properties()
        if name not in properties:
            raise dbus.exceptions.DBusException("no property " + name,
                                                name="org.freedesktop.DBus.Error.InvalidArgs")
        return properties[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == ROOT:
            return dbus.Dictionary({"Identity": "Quillora test player"}, signature="sv")
        return self.player_properties()

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.signal(PLAYER, signature="x")
    def Seeked(self, position):
        pass

    def command(self, words):
        if words[0] == "open":
            self.track += 1
            self.url, self.length_us = words[1], int(words[2]) * 1000
            self.status = "Playing"
            self.anchor(0)
            self.PropertiesChanged(PLAYER, {"Metadata": self.metadata(),
                                            "PlaybackStatus": self.status}, [])
        elif words[0] in ("pause", "play"):
            self.anchor(self.position_us())
            self.status = "Paused" if words[0] == "pause" else "Playing"
            self.PropertiesChanged(PLAYER, {"PlaybackStatus": self.status}, [])
        elif words[0] == "seek":
            self.anchor(int(words[1]) * 1000)
            self.Seeked(dbus.Int64(self.base_us))
        return self.position_us() // 1000


def main():
    name = sys.argv[1]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    player = TestPlayer(bus, "--no-position" not in sys.argv)
    bus_name = dbus.service.BusName(ROOT + "." + name, bus)
    loop = GLib.MainLoop()

    def run(line):
        words = line.split()
        if words[0] == "quit":
            bus.release_name(bus_name.get_name())
            bus.flush()
            print("ok 0", flush=True)
            loop.quit()
        else:
            print("ok %d" % player.command(words), flush=True)
        return False

    def read():
        for line in sys.stdin:
            if line.strip():
                GLib.idle_add(run, line)
        GLib.idle_add(loop.quit)

    threading.Thread(target=read, daemon=True).start()
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
