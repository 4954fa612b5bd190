"""A bus of a test's own in a lab host and the stand-ins for desktop services on it (a panel's
tray, GNOME's session manager, logind), each a lab process that ends with the lab:

    address = private_bus(lab, 0, folder)
    tray = StandIn(test, lab, 0, "tray", address)
    tray.wait("item ")            # an icon registered
    tray.stop()                   # the panel went away
"""

import os
import subprocess

from desktop import program, until
from lab import LineReader


# A session bus as dbus-daemon's own configuration makes it, less the service folders: it starts
# none of the machine's services on demand (a portal installed there would answer in place of
# the test's own, and leave processes behind); the tests start what they need themselves.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/>
<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
"""


def private_bus(lab, host, folder, name="bus"):
    """A message bus at `folder`/`name`, started in lab host `host`; its address."""
    path = os.path.join(folder, name)
    address = "unix:path=" + path
    config = path + ".conf"
    with open(config, "w") as file:
        file.write(BUS_CONFIG)
    lab.popen(host, ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                     f"--address={address}"], env={"PATH": os.environ.get("PATH", "/usr/bin")},
              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not until(lambda: os.path.exists(path), 10):
        raise AssertionError(f"the bus at {path} did not come up")
    return address


class StandIn:
    """corvaline-desktop-stand-in in `role` on the bus at `address`; ready when it returns."""

    def __init__(self, test, lab, host, role, address):
        self.process = lab.popen(host, [program("CORVALINE_DESKTOP_STAND_IN", "desktop stand-in"),
                                        role, address],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = LineReader(self.process.stdout)
        test.addCleanup(self.stop)
        if self.wait("ready") is None:
            raise AssertionError(f"the {role} stand-in did not come up")

    def wait(self, start, timeout=15):
        """The next line that starts with `start` (one not waited for before), or None within
        the time."""
        earlier = [0, sum(1 for line in self.lines.seen if line.startswith(start))]

        def next_one(line):
            if not line.startswith(start):
                return False
            earlier[0] += 1
            return earlier[0] > earlier[1]
        return self.lines.wait_for(next_one, timeout)

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=10)
