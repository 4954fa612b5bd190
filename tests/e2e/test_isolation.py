"""Test programs started by hand, outside ctest's namespace wrapper, send nothing onto a network:
each is started directly in a host with a routed link (an address and a default route), and the
far end of the link counts what arrives."""

import json
import os
import subprocess
import sys
import time
import unittest

from lab import Lab

# The build folder: the one the node under test was built in (BUILD/src/node/corvaline-node).
NODE = os.environ.get("CORVALINE_NODE", "")
BUILD = os.path.dirname(os.path.dirname(os.path.dirname(NODE))) if NODE else ""

# Each program that opens sockets, with tests of it that open them (presence broadcasts, the
# services of the real core, connections).
PROGRAMS = [
    ("tests/core/core_tests", "CoreApplicationTest.*:UDPserverTest.*"),
    ("tests/sockets/sockets_tests", "*Udp*:*Tcp*Connect*"),
    ("tests/platform/platform_tests", "*Network*"),
    ("tests/ui/ui_tests", "ConversationWindowTest.*:RosterViewTest.*"),
    ("tests/app/app_qt_tests", "*Commands*"),
    ("tests/x11/x11_tests", "TrayWatchTest.*"),
    ("tests/node/node_tests", "NodeQuitTest.*:NodeTest.*"),
]
# Programs that need a display of their own get a private one.
WITH_XVFB = {"tests/x11/x11_tests": os.path.join(os.path.dirname(__file__), "..", "support",
                                                 "with-xvfb")}

BROADCAST = r"""
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.sendto(b"probe", ("255.255.255.255", 9))
"""


class IsolationTest(unittest.TestCase):
    def setUp(self):
        if not BUILD:
            self.skipTest("CORVALINE_NODE does not name the node of a build folder")
        self.lab = Lab(1)
        self.addCleanup(self.lab.close)
        host = self.lab.hosts[0]
        # The kernel's own IPv6 neighbour and router messages would be counted too.
        subprocess.run(["ip", "netns", "exec", host, "sysctl", "-qw",
                        "net.ipv6.conf.all.disable_ipv6=1"], check=True)
        subprocess.run(["ip", "-n", host, "route", "add", "default", "via",
                        f"{self.lab.addresses[0].rsplit('.', 1)[0]}.1"], check=True)

    def arrived(self):
        """Packets the host has sent onto its link so far, as the far end counts them."""
        shown = subprocess.run(["ip", "-n", self.lab.hub, "-s", "-j", "link", "show", "v0"],
                               capture_output=True, text=True, check=True).stdout
        return json.loads(shown)[0]["stats64"]["rx"]["packets"]

    def test_a_plain_program_on_the_host_is_counted(self):
        before = self.arrived()
        self.lab.run(0, [sys.executable, "-c", BROADCAST], check=True, timeout=10)
        self.assertEqual(self.arrived(), before + 1)

    def test_test_programs_started_by_hand_send_nothing(self):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        for program, tests in PROGRAMS:
            with self.subTest(program=program):
                before = self.arrived()
                wrapper = [WITH_XVFB[program]] if program in WITH_XVFB else []
                result = self.lab.run(0, [*wrapper, os.path.join(BUILD, program),
                                          f"--gtest_filter={tests}"],
                                      env=env, capture_output=True, text=True, timeout=300)
                self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr)
                self.assertIn("[  PASSED  ]", result.stdout)
                time.sleep(0.2)  # what the program sent last is counted too
                self.assertEqual(self.arrived(), before)


if __name__ == "__main__":
    unittest.main()
