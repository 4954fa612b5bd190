"""The windowed program on a tiling Wayland compositor (headless sway, windows in tabs) against
windowless nodes, all in a lab: a window fills the tile it is given. A group conversation that
falls to one other member hides its members' pane and keeps its width; a window that narrowed
itself would be drawn in the middle of its tile, between two bands of the compositor's
background. Every step waits a bounded time."""

import os
import shutil
import time
import unittest

from desktop import until
from test_app_wayland_attention import OnSway


class GroupConversationKeepsItsTile(OnSway):
    def screen_pixel(self, x, y):
        """The colour at (x, y) of the compositor's output, as (red, green, blue)."""
        path = os.path.join(self.desktop.folder, "screen.ppm")
        self.desktop.tool("grim", "-t", "ppm", path)
        with open(path, "rb") as picture:
            magic, size, depth, pixels = picture.read().split(b"\n", 3)
        width = int(size.split()[0])
        start = 3 * (y * width + x)
        return tuple(pixels[start:start + 3])

    def test_the_window_fills_its_tile_when_the_members_pane_hides(self):
        if shutil.which("grim") is None:
            raise unittest.SkipTest("grim is not installed (scripts/setup installs it)")
        main = self.desktop.wait_new_view("Corvaline")
        since = self.a.mark()
        self.a.command("chat", f"{self.app_id},{self.b.events[0][1]}")
        room = self.a.wait(lambda e: e[0] == "chat", 15, since)[1]
        self.a.command("chat-send", room, "welcome")
        # Both nodes' users are named after the account they run as.
        window = self.desktop.wait_new_view("root, root - Conversation", {main})
        self.assertTrue(until(lambda: (self.desktop.view(window) or {}).get("focused"), 10))
        # Left in the tile, below the history's few lines: the history's own background.
        spot = (40, 400)
        time.sleep(1)  # drawn
        before = self.screen_pixel(*spot)

        self.a.command("chat-leave", room)
        self.assertTrue(until(lambda: (self.desktop.view(window) or {}).get("name")
                              == "root - Group Conversation", 15), self.desktop.views())
        time.sleep(1)  # drawn
        self.assertEqual(self.screen_pixel(*spot), before)
