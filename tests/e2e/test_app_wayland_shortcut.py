"""The global shortcut through KDE's desktop portal, on headless KWin with the real front end and
KDE back end in a lab host: the program binds Super+Shift+S at KWin's shortcut service
(kglobalaccel, inside KWin) under one name at every start, and the combination typed on KWin's
keyboard brings its minimised main window back in front with the focus. Every step waits a
bounded time."""

import re
import subprocess
import unittest

from desktop import App, program, until
from lab import Lab
from wayland import Compositor

# Qt's key code of Meta+Shift+S, as kglobalaccel lists it.
META_SHIFT_S = 0x10000000 | 0x02000000 | ord("S")
# Linux input codes of the keys typed.
LEFT_META, LEFT_SHIFT, KEY_S = 125, 42, 31

# Prints every window that takes the focus from now on.
WATCH = """
workspace.clientActivated.connect(function (client) {
    if (client) { print("corvaline-test active " + client.caption + " " + client.minimized); }
});
print("corvaline-test watching");
"""
MINIMISE = """
var clients = workspace.clientList();
for (var i = 0; i < clients.length; ++i) {
    if (clients[i].caption == "Corvaline") {
        clients[i].minimized = true;
        print("corvaline-test minimised " + clients[i].minimized);
    }
}
"""
ACTIVE = "js: corvaline-test active Corvaline false"
MINIMISED = "js: corvaline-test minimised true"


class KdePortalShortcutTest(unittest.TestCase):
    def setUp(self):
        self.lab = Lab(1)
        self.addCleanup(self.lab.close)
        self.kwin = Compositor(self.lab, 0, "kwin", portal=True)
        self.addCleanup(self.kwin.stop)

    def start_app(self):
        app = App(self, self.kwin, self.lab.homes[0], environment=self.kwin.app_environment())
        keys = until(self.bound_keys, 30)
        self.assertEqual(keys, [META_SHIFT_S],
                         f"{self.kwin.portal_tail()}\n{self.kwin.tail()}\n{app.tail()}")
        return app

    def component(self, method):
        return self.kwin.bus_call("org.kde.kglobalaccel", "/component/corvaline",
                                  f"org.kde.kglobalaccel.Component.{method}")

    def active(self):
        """Whether a running program holds the component "corvaline" (None: no such one)."""
        answer = self.component("isActive")
        return None if answer is None else "boolean true" in answer

    def bound_keys(self):
        """The keys of the shortcut "show" of the component "corvaline" while it is held by a
        running program, or None."""
        infos = self.component("allShortcutInfos")
        if not self.active() or not infos or '"show"' not in infos:
            return None
        # (name, text, component, its text, context, its text, keys, default keys)
        arrays = re.findall(r"array \[([^\[\]]*)\]", infos.split('"show"', 1)[1])
        return [int(key) for key in re.findall(r"int32 (\d+)", arrays[0])] or None

    def lines_after(self, marker):
        """The scripts' lines after the first `marker` (all where it is None), or None."""
        lines = [line for line in self.kwin.log_lines() if line.startswith("js: corvaline-test ")]
        if marker is None:
            return lines
        return lines[lines.index(marker) + 1:] if marker in lines else None

    def type_combination(self, *codes):
        typist = self.lab.popen(0, [program("CORVALINE_KWIN_INPUT", "KWin input tool")],
                                env={**self.kwin.env, "WAYLAND_DISPLAY": self.kwin.wayland_display},
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(typist.kill)
        answers, _ = typist.communicate("keys " + " ".join(map(str, codes)) + "\n", timeout=20)
        self.assertEqual(answers.split(), ["ok", "ok"], self.kwin.tail())

    def test_the_shortcut_is_bound_at_kwin_and_brings_the_minimised_window_back(self):
        self.kwin.run_script(WATCH)
        self.assertTrue(until(lambda: self.lines_after("js: corvaline-test watching") is not None,
                              15), self.kwin.tail())
        app = self.start_app()
        # Shown and given the focus at its start, before it is minimised.
        self.assertTrue(until(lambda: ACTIVE in self.lines_after(None), 15), self.kwin.tail())
        self.kwin.run_script(MINIMISE)
        self.assertTrue(until(lambda: self.lines_after(MINIMISED) is not None, 15),
                        self.kwin.tail())
        self.type_combination(LEFT_META, LEFT_SHIFT, KEY_S)
        self.assertTrue(until(lambda: ACTIVE in (self.lines_after(MINIMISED) or []), 15),
                        f"{self.kwin.tail()}\n{app.tail()}")

    def test_a_second_start_binds_the_same_shortcut_again(self):
        # A new name at each start would find the keys held by the last one's and get none.
        first = self.start_app()
        first.close()
        self.assertEqual(first.process.returncode, 0, first.tail())
        self.assertTrue(until(lambda: self.active() is False, 15), self.kwin.portal_tail())
        self.start_app()


if __name__ == "__main__":
    unittest.main()
