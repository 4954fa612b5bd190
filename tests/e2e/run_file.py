"""Runs the tests of one file as one ctest case: python3 run_file.py test_chat

The exit code says what ctest is to report: 0 when the tests passed (some may have skipped for
want of an optional tool), 1 when any failed or nothing ran at all, and 77 (the case's
SKIP_RETURN_CODE) only when every test of the file skipped and none failed. A file that mixes
a skipped test with a failing one must show as failed, whatever its output says."""

import sys
import unittest

SKIPPED = 77


class CountingResult(unittest.TextTestResult):
    """A text result that also counts the tests that passed."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.passed = 0

    def addSuccess(self, test):
        super().addSuccess(test)
        self.passed += 1


def exit_code(result):
    if not result.wasSuccessful():
        return 1
    if result.passed == 0 and result.unexpectedSuccesses == [] and result.expectedFailures == []:
        return SKIPPED if result.skipped else 1
    return 0


def main(name):
    suite = unittest.defaultTestLoader.loadTestsFromName(name)
    runner = unittest.TextTestRunner(verbosity=2, resultclass=CountingResult)
    return exit_code(runner.run(suite))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: run_file.py TEST_MODULE")
    sys.exit(main(sys.argv[1]))
