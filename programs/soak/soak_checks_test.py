"""The soak driver's record checks on made-up runs: equal records that two hand-overs rightly
made are one each, a missing one is lost, one copy too many is doubled, and a follower that
prints a record the log holds twice prints it as often as the log holds it."""
import collections
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak_driver  # noqa: E402

T = 1798243507  # a second of the run
STATEMENT = "soak improper end"


class Run:
    def __init__(self, index, entries, reports):
        self.index = index
        self.entries = entries    # the stand-in's debug lines: (number, statement, time)
        self.reports = reports    # the agent's reports: (arrival, statement)
        self.full_waits = 0


def checked(runs, copies, printed=None):
    soak = object.__new__(soak_driver.Soak)
    soak.figures = collections.Counter()
    soak.failures = []
    soak.notes = []
    soak.runs = runs
    soak.debug_entries = lambda run: run.entries
    record = (5, STATEMENT, soak_driver.utc_iso(T))
    soak.snapshots = [(T + 10, [record] * copies, True)]
    soak.follows = [(T + 1, T + 9, [record] * (copies if printed is None else printed))]
    soak.check_records()
    soak.check_follows()
    return soak


def two_runs_in_one_second():
    # An agent run killed 0.3 s after its start and the next one each hand the same
    # statement over, under the same problem number, within the same second.
    return [Run(27, [(5, STATEMENT, T)], [(T + 0.2, STATEMENT)]),
            Run(28, [(5, STATEMENT, T)], [(T + 0.6, STATEMENT)])]


class RecordChecks(unittest.TestCase):
    def test_equal_records_of_two_hand_overs_are_one_each(self):
        soak = checked(two_runs_in_one_second(), copies=2)
        self.assertEqual([], soak.failures)
        self.assertEqual(2, soak.figures["records checked"])
        self.assertEqual(0, soak.figures["records lost"])

    def test_what_is_missing_or_too_much_is_still_found(self):
        cases = [  # copies in the log, copies the follower printed, what is found
            (1, None, ["not in any of the"]),
            (3, None, ["has 2 records"]),
            # the follower's third copy: a read with one copy too many, and printed too often
            (2, 3, ["has 2 records", "printed problem 5 \"%s\"" % STATEMENT]),
        ]
        for copies, printed, expected in cases:
            with self.subTest(copies=copies, printed=printed):
                soak = checked(two_runs_in_one_second(), copies, printed)
                texts = [text for _, text in soak.failures]
                self.assertEqual(len(expected), len(texts), texts)
                for part, text in zip(expected, texts):
                    self.assertIn(part, text)

    def test_a_far_hand_over_does_not_take_a_copy(self):
        # The same statement handed over a minute later is not one of the second's records:
        # two copies at T against one hand-over at T is a doubled record.
        runs = [Run(27, [(5, STATEMENT, T)], [(T + 0.2, STATEMENT)]),
                Run(28, [(5, STATEMENT, T + 60)], [(T + 60.5, STATEMENT)])]
        soak = checked(runs, copies=2)
        texts = [text for _, text in soak.failures]
        self.assertTrue(any("has 2 records" in text for text in texts), texts)


class ViewerChecks(unittest.TestCase):
    def verdicts(self, lock_holds):
        soak = object.__new__(soak_driver.Soak)
        soak.figures = collections.Counter()
        soak.failures = []
        soak.notes = []
        soak.holds = []
        soak.session_ends = []
        soak.lock_holds = lock_holds
        gave_up = "mendwell-eventlog: EventLog.dat: other programs kept writing the file for more than 10 s"
        soak.viewer_calls = [(T, T + 11.2, "json", 3, gave_up, False)]
        soak.check_viewer_calls()
        return soak.failures

    def test_a_viewer_that_gave_up_is_explained_only_by_a_lock_held_that_long(self):
        cases = [  # the helper's holds of the lock, whether the exit is a failure
            ([(T - 0.8, T + 4.3), (T - 0.2, T + 9.0)], False),   # two overlapping holds, 9 s
            ([(T + 2, T + 4)], True),                            # 2 s: the wait was not theirs
            ([], True),
        ]
        for holds, fails in cases:
            with self.subTest(holds=holds):
                self.assertEqual(fails, bool(self.verdicts(holds)))


if __name__ == "__main__":
    unittest.main()
