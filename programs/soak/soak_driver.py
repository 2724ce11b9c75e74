#!/usr/bin/env python3
"""The soak run's driver (started by tools/soak inside a Wine session of its own).

It runs the real mendwell-agent against a schedule of some hundreds of events, and at moments
drawn from a seed makes the ordinary trouble of a user's machine: the schedule editor adding,
editing, (running) and removing events; the viewer validating, showing (and following) the
log; another program holding the log file, another holding the log's lock; a window that
stops answering and answers again; the agent killed and started again; one end of the
Windows session; the log's folder briefly unwritable, or full (when the driver may mount a
small file system there). At the end it checks what was lost.

What counts as lost (each a count, never a duration):
  - a hand-over the agent reported (its "hand-over from" line comes after the solver
    stand-in has written the record) with no record in the log, or with two;
  - a record that no hand-over explains;
  - an edit whose values are not what the schedule editor last wrote (a removed event that
    is back counts too);
  - a verdict after a kill that does not say the process ended without closing, or the one
    after the session end that does not say proper;
  - the agent's handles, threads or memory at the end beyond a small bound of those after
    its first minute (or its first quarter, in a short run);
  - a temporary or pending file of the log left behind (the log's lock companion
    "<log>.lock" stays on purpose); a process of the run left running;
  - a show --follow that printed a record twice or skipped one (two records it printed one
    after the other are neighbours in every later read of the log);
  - a viewer call that failed for a reason the run does not explain (exit 3 while another
    program held the log file without sharing it is the viewer's documented answer).

The agent appends its DebugLog.txt in its data folder (%LOCALAPPDATA%\Tarvel\Mendwell of the
prefix's user, its current directory); the driver moves it into the run's folder when the run
has ended, so each run's debug lines are its own.

The log trims itself above 1,000 records to the newest 300, so the check does not rely on
the final file: the viewer reads the log every few seconds (one of the troubles), and each
reported hand-over must be in one of the reads made after it was reported. Such a read is
conclusive only while fewer than 250 hand-overs came between the report and the read (a trim
keeps the newest 300), or while too few came before it for any trim; a hand-over without a
conclusive read is counted as "not checkable", never as lost. With --only and no viewer
among the troubles, the log is read once, at the end.
"""

import argparse
import collections
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

FILLER_NAME = "soak-filler"  # the file that fills the log's file system for a spell
TRIM_THRESHOLD = 1000        # the log trims itself above this many records ...
TRIM_SAFE_GAP = 250          # ... to the newest 300: hand-overs between a report and a read
LOCK_WAIT_EXPLAINED_SECONDS = 8  # lock held this much of a viewer call that gave up waiting
SAME_RECORD_SECONDS = 2      # equal records belong to hand-overs at most this far from them
HANDLE_BOUND = 40            # the agent's handles may grow this much (plus 10 %)
THREAD_BOUND = 4             # ... its threads this much
MEMORY_BOUND = 16 << 20      # ... its private memory this much (plus 25 %)
SESSION_END_BOUND_S = 30     # wineboot --end-session must return within this, beyond ...
# ... the freeze still ahead of every frozen helper window: Wine's session end waits for each
# top-level window to answer, with no bound of its own (after 5 s it shows a "not responding"
# dialog that nobody answers here, and goes on waiting).
LOG_FS_BYTES = 4 << 20       # the small file system of the log's folder, when one can be made
OUR_PROGRAMS = ("mendwell-agent.exe", "mendwell-schedule.exe", "mendwell-eventlog.exe",
                "mendwell-soak-helper.exe")


def log(text):
    print(text, flush=True)


def utc_iso(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


class Wine:
    """Starts Windows programs of one architecture in the session tools/soak prepared."""

    def __init__(self, arch, bin_dir, work):
        self.arch = arch
        self.bin = bin_dir
        self.work = work
        norand = ["setarch", os.uname().machine, "--addr-no-randomize"]
        loader = "/usr/lib/wine/wine64" if arch == "x64" else "/usr/lib/wine/wine"
        self.run_cmd = norand + [loader]
        self.run64_cmd = norand + ["/usr/lib/wine/wine64"]
        self.env = dict(os.environ)
        self._serial = 0
        self._lock = threading.Lock()

    @staticmethod
    def path(host_path):
        return "Z:" + host_path.replace("/", "\\")

    def exe(self, name):
        return os.path.join(self.bin, name)

    def _files(self):
        with self._lock:
            self._serial += 1
            n = self._serial
        base = os.path.join(self.work, "out", "p%06d" % n)
        return base + ".out", base + ".err"

    def run(self, args, timeout=60, wine64=False, cwd=None):
        """Runs a program to its end; (exit code or None on timeout, output, errors).

        Output goes through files, never pipes: a Wine system process started by this
        program would inherit a pipe and keep it open for good."""
        out_path, err_path = self._files()
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            process = subprocess.Popen((self.run64_cmd if wine64 else self.run_cmd) + args,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                       env=self.env, cwd=cwd or self.work,
                                       start_new_session=True)
            try:
                code = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait()
                code = None
        with open(out_path, "rb") as f:
            output = f.read().decode("latin-1")
        with open(err_path, "rb") as f:
            errors = f.read().decode("latin-1")
        os.unlink(out_path)
        os.unlink(err_path)
        return code, output, errors

    def start(self, args, out_path, cwd=None, wine64=False):
        out = open(out_path, "wb")
        process = subprocess.Popen((self.run64_cmd if wine64 else self.run_cmd) + args,
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                   env=self.env, cwd=cwd or self.work, start_new_session=True)
        out.close()
        return process


class Plan:
    """The run's troubles, drawn from the seed before anything runs: [(offset s, kind, args)]."""

    KINDS = ("add", "edit", "remove", "run", "viewer", "hold-file", "hold-lock", "window",
             "read-only", "kill", "session-end", "full")

    def __init__(self, rng, seconds, only=None):
        self.items = []
        trouble_until = seconds * 0.6  # kills and the session end; the last agent run follows
        kills = max(1, int(round(seconds / 40.0)))
        end_at = rng.uniform(seconds * 0.2, trouble_until)
        for _ in range(kills):
            at = rng.uniform(6, trouble_until)
            while abs(at - end_at) < 6:
                at = rng.uniform(6, trouble_until)
            self.items.append((at, "kill", {"how": rng.choice(["TerminateProcess", "SIGKILL"]),
                                            "restart_after": rng.uniform(0.2, 2.0)}))
        self.items.append((end_at, "session-end", {}))
        rates = {  # mean seconds between two of a kind
            "add": 5.0, "edit": 3.0, "remove": 9.0, "run": 12.0,
            "viewer": 2.5, "hold-file": 17.0, "hold-lock": 19.0, "window": 23.0,
            "read-only": 21.0,
            "full": 25.0,  # last: the draws of the kinds before it do not move
        }
        for kind, mean in rates.items():
            at = rng.expovariate(1.0 / mean)
            while at < seconds - 3:
                args = self._args(rng, kind)
                if kind == "window":  # every window ends before the run does
                    spare = int((seconds - 2 - at) * 1000) - args["answer_ms"] - args["answer_again_ms"]
                    args["frozen_ms"] = max(0, min(args["frozen_ms"], spare))
                self.items.append((at, kind, args))
                at += rng.expovariate(1.0 / mean)
        # The same draws whatever is left out, so a kind's moments do not move.
        if only is not None:
            self.items = [item for item in self.items if item[1] in only]
        self.items.sort(key=lambda item: item[0])

    @staticmethod
    def _args(rng, kind):
        if kind in ("hold-file", "hold-lock"):
            return {"ms": rng.randint(2000, 6000)}
        if kind == "window":
            return {"answer_ms": rng.randint(500, 3000), "frozen_ms": rng.randint(3000, 40000),
                    "answer_again_ms": rng.randint(1000, 4000)}
        if kind in ("read-only", "full"):
            return {"ms": rng.randint(1500, 5000)}
        if kind == "viewer":
            return {"what": rng.choice(["validate", "show", "csv-tail", "json", "follow"])}
        if kind == "edit":
            return {"pick": rng.random(), "period": rng.choice([rng.randint(2, 9),
                                                                 rng.randint(30, 900)]),
                    "later": rng.randint(3600, 7200), "eip": rng.randint(0, 1)}
        if kind == "add":
            frequent = rng.random() < 0.7
            return {"period": rng.randint(2, 8) if frequent else rng.randint(30, 600),
                    "first": rng.randint(1, 6) if frequent else rng.randint(5, 120),
                    "eip": rng.randint(0, 1)}
        if kind in ("remove", "run"):
            return {"pick": rng.random()}
        return {}


class AgentRun:
    def __init__(self, index, folder, process, out_path, started):
        self.index = index
        self.folder = folder            # what the run printed and, once it ended, its DebugLog.txt
        self.process = process
        self.out_path = out_path
        self.started = started
        self.windows_pid = None
        self.verdict = None
        self.ready = False              # monitor started and verdict printed
        self.reports = []               # (arrival host time, statement)
        self.ended_by = None            # "kill", "session-end", "stop"
        self.monitored = False          # its monitor had recorded its start when it ended
        self.data_folder = None         # the folder the agent said it writes DebugLog.txt in
        self.full_waits = 0             # times its records began to wait on a full disk
        self._offset = 0
        self._partial = b""

    def poll_output(self):
        try:
            with open(self.out_path, "rb") as f:
                f.seek(self._offset)
                data = f.read()
        except OSError:
            return
        if not data:
            return
        self._offset += len(data)
        now = time.time()
        data = self._partial + data
        lines = data.split(b"\n")
        self._partial = lines.pop()
        for raw in lines:
            line = raw.decode("latin-1").rstrip("\r")
            m = re.search(r"mendwell-agent: data folder (.*) \(DebugLog.txt is written there\)", line)
            if m:
                self.data_folder = m.group(1)
            m = re.search(r"mendwell-agent: started \(process (\d+)\)", line)
            if m:
                self.windows_pid = int(m.group(1))
            m = re.match(r"\d\d:\d\d:\d\d verdict: (.*)$", line)
            if m and self.verdict is None and not m.group(1).startswith("nothing handed"):
                self.verdict = m.group(1)
            if re.search(r" event log: \d+ event-log records? waits? to be written to .*: the disk "
                         r"was full$", line):
                self.full_waits += 1
            m = re.search(r" hand-over from [^:]*: \"(.*)\" \(priority -?\d+\)$", line)
            if m:
                self.reports.append((now, m.group(1).replace('\\"', '"').replace("\\\\", "\\")))
        if self.verdict is not None and self.windows_pid is not None:
            self.ready = True


class Soak:
    def __init__(self, args):
        self.args = args
        self.seed = args.seed
        self.rng = random.Random(self.seed)
        self.seconds = args.minutes * 60.0
        self.arch = args.arch
        self.work = args.work
        for sub in ("out", "log", "snapshots"):
            os.makedirs(os.path.join(self.work, sub), exist_ok=True)
        self.wine = Wine(self.arch, args.bin, self.work)
        self.log_dir = os.path.join(self.work, "log")
        self.log_file = os.path.join(self.log_dir, "EventLog.dat")
        self.log_existed = False
        self.private = "Software\\MendwellSoak-%d" % os.getpid()
        self.product = "HKCU\\" + self.private + "\\Software\\Tarvel\\Mendwell"
        self.wine.env["MENDWELL_HKCU_OVERRIDE"] = self.private
        self.events = {}                # number -> expected state (see _expect)
        self.uncertain = set()          # numbers whose last editor call did not finish cleanly
        self.editor_lock = threading.Lock()
        self.figures = collections.Counter()
        self.snapshots = []             # (start host time, records)
        self.snapshot_lock = threading.Lock()
        self.runs = []
        self.failures = []              # (kind, text), in the order found
        self.notes = []
        self.threads = []
        self.stopping = threading.Event()
        self.quiet = threading.Event()  # set while nothing but the agent may run
        self.busy = 0
        self.busy_lock = threading.Condition()
        self.editor_has_run = False
        self.runs_asked = []            # (host time, number, statement) of each run N that worked
        self.viewer_calls = []          # (start, end, what, exit code, errors, before the first write)
        self.follows = []               # (start, end, [records]) printed by each show --follow
        self.holds = []                 # (start, end) of each hold of the log file
        self.lock_holds = []            # (start, end) of each hold of the log's lock
        self.session_ends = []          # (start, end) of the session's end
        self.viewer_has_follow = False
        self.read_only_possible = False
        self.small_fs = False           # the log's folder is a small file system of the run's own
        self.folder_lock = threading.Lock()  # one read-only or full spell at a time
        self.frozen_windows = {}        # serial -> host time its window answers again
        self.window_serial = 0
        self.resource_base = None
        self.resource_end = None
        self.log_file_win = Wine.path(self.log_file)
        self.monitor_file = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system",
                                         "MonitorFile.txt")
        # The agent's data folder (%LOCALAPPDATA%\Tarvel\Mendwell of the prefix's user): its
        # current directory, so DebugLog.txt is written there; the log's kept pending files and
        # its in-place rewrite's copy would be there too. The agent names it at its start.
        self.data_dir = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users",
                                     os.environ.get("USER", "root"), "AppData", "Local", "Tarvel",
                                     "Mendwell")
        self.timeline = []              # (host time, text): what was done when
        self.t0 = time.time()

    def mark(self, text):
        self.timeline.append((time.time(), text))

    # ----- set-up -----

    def reg(self, *args):
        code, out, err = self.wine.run(["reg"] + list(args), wine64=True)
        return code == 0

    def setup(self):
        self.small_fs, self.small_fs_why = self._mount_small_fs()
        self.reg("add", "HKCU\\" + self.private, "/f") or self.fatal("cannot make the private key")
        code, out, err = self.wine.run(["regsvr32", "/s", Wine.path(self.wine.exe("Tempora.dll"))])
        if code != 0:
            self.fatal("regsvr32 could not register Tempora.dll (exit %s)" % code)
        if os.path.exists(self.monitor_file):
            os.unlink(self.monitor_file)
        # The prefix is the soak's own and outlives a run: what an earlier run left in the data
        # folder (its DebugLog.txt, files a killed writer left) is not this run's.
        if os.path.isdir(self.data_dir):
            for name in os.listdir(self.data_dir):
                path = os.path.join(self.data_dir, name)
                if os.path.isfile(path):
                    os.unlink(path)
        now = int(time.time())
        lines = ["Windows Registry Editor Version 5.00", ""]

        def key(sub):
            lines.append("[HKEY_CURRENT_USER\\%s\\Software\\Tarvel\\Mendwell\\%s]" %
                         (self.private, sub))

        key("Context_EventLog")
        lines.append('"EventLog_Location"="%s"' % self.log_file_win.replace("\\", "\\\\"))
        key("Alarms\\FrozenApp")
        lines += ['"Problem"="soak frozen window"', '"Scan Interval"=dword:00000003']
        key("Alarms\\Shutdown")
        lines.append('"Problem"="soak improper end"')
        key("Scheduler")
        lines.append('"Setting"=dword:00000005')
        count = self.args.events
        frequent = max(4, count // 40)
        for n in range(count):
            if n < frequent:
                period, first = self.rng.randint(2, 6), now + self.rng.randint(2, 8)
            else:
                period = self.rng.randint(60, 900)
                first = now + self.rng.randint(5, max(60, int(min(self.seconds, 600))))
            eip = self.rng.randint(0, 1)
            state = {"description": "soak e%d initial" % n, "problem": "soak e%d v0" % n,
                     "period": period, "eip": eip, "next": None, "op": "initial"}
            self.events[n] = state
            key("Scheduler\\%d" % n)
            lines += ['"Description"="%s"' % state["description"],
                      '"Next Schedule Date"=hex:%s' % self._hex32(first),
                      '"Last Schedule Date"=hex:00,00,00,00',
                      '"Problem"="%s"' % state["problem"],
                      '"Period"=dword:%08x' % period,
                      '"Execute If Past"=dword:%08x' % eip]
        reg_file = os.path.join(self.work, "schedule.reg")
        with open(reg_file, "w", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        if not self.reg("import", Wine.path(reg_file)):
            self.fatal("reg import of the schedule failed")
        self.figures["initial events"] = count
        code, out, err = self.wine.run([self.wine.exe("mendwell-schedule.exe"), "--help"])
        self.editor_has_run = bool(re.search(r"^\s+run\b", out, re.M))
        code, out, err = self.wine.run([self.wine.exe("mendwell-eventlog.exe"), "show", "--help"])
        self.viewer_has_follow = "--follow" in out
        self.read_only_possible = self._try_read_only()
        log("soak: %d events (%d due every 2-6 s), the editor %s \"run\", the viewer %s "
            "\"--follow\", the log folder %s and %s" % (
                count, frequent, "has" if self.editor_has_run else "has no (skipped)",
                "has" if self.viewer_has_follow else "has no (skipped)",
                "can be made read-only (chattr +i)" if self.read_only_possible
                else "cannot be made read-only here (skipped)",
                "is a %d MiB file system of its own that can be filled (tmpfs)" % (
                    LOG_FS_BYTES >> 20) if self.small_fs
                else "cannot be filled here: %s (skipped)" % self.small_fs_why))

    @staticmethod
    def _hex32(value):
        return ",".join("%02x" % ((value >> (8 * i)) & 0xFF) for i in range(4))

    def _mount_small_fs(self):
        """Mounts a small tmpfs on the log's (still empty) folder, so that a spell can fill it.
        (True, "") when mounted; (False, why) where mounting is not allowed (a container
        without the right, a user who is not root): the run then goes on without full spells."""
        if os.listdir(self.log_dir):
            return False, "the log's folder is not empty"
        try:
            result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % LOG_FS_BYTES,
                                     "soak-log", self.log_dir], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=20)
        except (OSError, subprocess.TimeoutExpired) as error:
            return False, "mount: %s" % error
        if result.returncode != 0:
            said = result.stdout.decode("latin-1").strip()
            return False, (said if said.startswith("mount:") else "mount: " + said)[:160]
        if not os.path.ismount(self.log_dir):
            return False, "mount said yes but no file system is mounted there"
        return True, ""

    def unmount_small_fs(self):
        """Ends the small file system, keeping its files in the folder below it (the run's
        folder keeps the log)."""
        if not self.small_fs:
            return
        self.small_fs = False
        subprocess.call(["chattr", "-i", self.log_dir], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        keep = tempfile.mkdtemp(prefix="log-", dir=self.work)
        for name in os.listdir(self.log_dir):
            shutil.move(os.path.join(self.log_dir, name), os.path.join(keep, name))
        if subprocess.call(["umount", self.log_dir], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL) != 0:
            # Still open in a process that outlived the run: gone once that ends.
            subprocess.call(["umount", "-l", self.log_dir], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
        for name in os.listdir(keep):
            shutil.move(os.path.join(keep, name), os.path.join(self.log_dir, name))
        os.rmdir(keep)

    def _try_read_only(self):
        # Root ignores file modes; the immutable attribute holds for root too (ext4 and
        # others; not every file system has it).
        probe = os.path.join(self.log_dir, "probe")
        if subprocess.call(["chattr", "+i", self.log_dir], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL) != 0:
            return False
        try:
            open(probe, "w").close()
            refused = False
            os.unlink(probe)
        except OSError:
            refused = True
        subprocess.call(["chattr", "-i", self.log_dir], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        return refused

    def fatal(self, text):
        log("soak: cannot run: " + text)
        raise SystemExit(2)

    # ----- the agent -----

    def start_agent(self):
        index = len(self.runs)
        folder = os.path.join(self.work, "agent-%02d" % index)
        os.makedirs(folder, exist_ok=True)
        out_path = os.path.join(folder, "agent.out")
        process = self.wine.start([self.wine.exe("mendwell-agent.exe")], out_path, cwd=folder)
        run = AgentRun(index, folder, process, out_path, time.time())
        self.mark("agent run %d started" % index)
        self.runs.append(run)
        return run

    def current(self):
        return self.runs[-1] if self.runs else None

    def host_path(self, windows_path):
        """The host path of a C:\ path of the prefix (None for another drive)."""
        m = re.match(r"^[cC]:\\(.*)$", windows_path or "")
        if not m:
            return None
        path = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        for part in m.group(1).split("\\"):
            if not part:
                continue
            # Wine keeps the case a folder was made with; Windows names are case-blind.
            names = {n.lower(): n for n in os.listdir(path)} if os.path.isdir(path) else {}
            path = os.path.join(path, names.get(part.lower(), part))
        return path

    def collect_debug_log(self, run):
        """Moves the data folder's DebugLog.txt, which every agent run appends to, into the
        run's own folder once the run has ended: each run's debug lines are then its own, and
        the data folder keeps only what the product leaves there."""
        said = self.host_path(run.data_folder)
        if said and os.path.normcase(said) != os.path.normcase(self.data_dir):
            self.notes.append("agent run %d names its data folder %s, not %s" % (
                run.index, run.data_folder, self.data_dir))
            self.data_dir = said
        source = os.path.join(self.data_dir, "DebugLog.txt")
        if os.path.exists(source):
            os.replace(source, os.path.join(run.folder, "DebugLog.txt"))

    def wait_ready(self, run, seconds=60):
        until = time.time() + seconds
        while time.time() < until:
            run.poll_output()
            if run.ready:
                return True
            if run.process.poll() is not None:
                break
            time.sleep(0.1)
        run.poll_output()
        return run.ready

    def monitor_word(self):
        try:
            with open(self.monitor_file, "rb") as f:
                data = f.read(4)
        except OSError:
            return None
        return int.from_bytes(data, "little") if len(data) == 4 else None

    def wait_monitoring(self, run):
        """Waits until the run prints its verdict and its monitor has recorded its start (the
        monitor judges the earlier run first and records its own start after): a verdict
        after an end is checked only when the ended run was being monitored."""
        if not self.wait_ready(run):
            self.fail("agent", "agent run %d never printed its verdict" % run.index)
            return False
        until = time.time() + 10
        while time.time() < until:
            word = self.monitor_word()
            if word is not None and word & 0x1000:
                return True
            time.sleep(0.05)
        self.notes.append("agent run %d: its monitor recorded no start within 10 s" % run.index)
        return False

    def kill_agent(self, how):
        run = self.current()
        run.monitored = self.wait_monitoring(run)
        if run.process.poll() is not None:
            self.ended_by_itself(run)
            return
        if how == "TerminateProcess" and run.windows_pid:
            code, out, err = self.wine.run([self.wine.exe("mendwell-soak-helper.exe"), "kill",
                                            str(run.windows_pid)])
            if code != 0:
                self.notes.append("TerminateProcess failed (%s); killed with SIGKILL" % err.strip())
                how = "SIGKILL"
        if how == "SIGKILL":
            self.kill_group(run.process)
        try:
            run.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.kill_group(run.process)
            run.process.wait()
        run.poll_output()
        run.ended_by = "kill"
        self.collect_debug_log(run)
        self.mark("agent run %d killed (%s)" % (run.index, how))
        self.figures["kills"] += 1
        self.figures["kills by " + how] += 1

    @staticmethod
    def kill_group(process):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def ended_by_itself(self, run):
        """An agent that ended with nobody asking: said, and started again by the caller.
        One that Wine's X11 driver ended (an X error, seen after the session's end) is
        counted apart: that is Wine's, not the agent's."""
        run.poll_output()
        run.ended_by = "itself"
        self.collect_debug_log(run)
        try:
            with open(run.out_path, "rb") as f:
                tail = f.read().decode("latin-1").replace("\r", "").strip().split("\n")
        except OSError:
            tail = []
        x_error = any("X Error of failed request" in line for line in tail)
        self.mark("agent run %d ended by itself (exit %s)" % (run.index, run.process.returncode))
        if x_error:
            self.figures["agent runs ended by a Wine X error"] += 1
            self.notes.append("agent run %d ended with a Wine X error (exit %s): %s" % (
                run.index, run.process.returncode, " | ".join(tail[-6:])[:300]))
        else:
            self.fail("agent", "agent run %d ended by itself (exit %s): %s" % (
                run.index, run.process.returncode, " | ".join(tail[-3:])[:300]))

    def start_desktop(self):
        """After the session's end: the desktop process the session keeps, as at its start."""
        keeper = os.path.join(os.environ["MENDWELL_BUILD_ROOT"], "desktop-keeper.exe")
        if not os.path.exists(keeper):
            return
        subprocess.Popen(self.wine.run64_cmd + [keeper], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         env=self.wine.env, start_new_session=True)
        until = time.time() + 10
        while time.time() < until:
            if any("explorer.exe /desktop" in p for p in self.prefix_processes(True)):
                return
            time.sleep(0.05)
        self.notes.append("no desktop process came up after the session's end")

    def end_session(self):
        """Ends the Windows session. It ends every process of the prefix: the helpers and the
        viewer in progress too (they count as troubles not had), but no editor call, whose
        outcome would then be unknown."""
        run = self.current()
        run.monitored = self.wait_monitoring(run)
        self.quiet.set()
        with self.editor_lock:
            started = time.time()
            self.session_ends.append([started, None])
            # Wine waits for every frozen window of a helper to answer again.
            with self.busy_lock:
                frozen_until = max(self.frozen_windows.values(), default=started)
            held = max(0.0, frozen_until - started)
            bound = SESSION_END_BOUND_S + held
            code, out, err = self.wine.run(["wineboot", "--end-session"], timeout=bound,
                                           wine64=True)
            took = time.time() - started
        if code is None:
            # Who held it: the agent still running is the product's fault (a window of it did
            # not answer, or it did not end); the agent gone means Wine waited for another
            # program's window.
            agent_ended = run.process.poll() is not None
            self.fail("session end", "wineboot --end-session did not return within %.0f s (%.0f s "
                      "beyond the helper windows' freeze); %s; the processes then: %s" % (
                          bound, SESSION_END_BOUND_S,
                          "the agent had ended, so Wine waited for another program's window"
                          if agent_ended else "agent run %d still ran: it held the end up" % run.index,
                          self.prefix_processes(True)))
        if held > 0:
            self.figures["session ends while a helper window could be frozen"] += 1
        try:
            run.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.fail("session end", "agent run %d outlived the end of the session" % run.index)
            self.kill_group(run.process)
            run.process.wait()
        run.poll_output()
        run.ended_by = "session-end"
        self.collect_debug_log(run)
        self.mark("agent run %d ended with the session" % run.index)
        self.figures["session ends"] += 1
        log("soak: %5.1f s  the Windows session ended (wineboot returned in %.1f s, exit %s%s)" %
            (time.time() - self.t0, took, code,
             "; a helper window ran that could stay frozen %.1f s more" % held if held > 0 else ""))
        # Wine's system processes start again with the next program: with no pipes to hold.
        self.wine.run(["cmd", "/c", "exit"], wine64=True)
        self.start_desktop()
        self.session_ends[-1][1] = time.time()
        self.quiet.clear()

    # ----- the lanes of trouble -----

    def background(self, body, *args):
        def run():
            with self.busy_lock:
                self.busy += 1
            try:
                body(*args)
            except Exception as error:  # a fault of the driver: said, and counted as failed
                self.fail("driver", "%s: %r" % (body.__name__, error))
            finally:
                with self.busy_lock:
                    self.busy -= 1
                    self.busy_lock.notify_all()

        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        self.threads.append(thread)

    def quiesce(self):
        """Lets every trouble in progress end and starts no new one until quiet is cleared."""
        self.quiet.set()
        with self.busy_lock:
            self.busy_lock.wait_for(lambda: self.busy == 0, timeout=120)

    def editor(self, *args):
        return self.wine.run([self.wine.exe("mendwell-schedule.exe")] + list(args), timeout=60)

    def existing(self):
        return sorted(n for n, e in self.events.items() if e["op"] != "removed")

    def pick(self, value, frequent_first=True):
        numbers = self.existing()
        if not numbers:
            return None
        frequent = [n for n in numbers if self.events[n]["period"] <= 9]
        if frequent_first and frequent and value < 0.5:
            return frequent[int(value * 2 * len(frequent)) % len(frequent)]
        return numbers[int(value * len(numbers)) % len(numbers)]

    def do_add(self, a):
        with self.editor_lock:
            serial = self.figures["adds tried"]
            self.figures["adds tried"] += 1
            state = {"description": "soak added %d" % serial, "problem": "soak a%d v0" % serial,
                     "period": a["period"], "eip": a["eip"], "next": None, "op": "added"}
            args = ["add", "--problem", state["problem"], "--description", state["description"],
                    "--every", str(a["period"]), "--first", "+%ds" % a["first"]]
            if a["eip"]:
                args.append("--execute-if-past")
            code, out, err = self.editor(*args)
            m = re.match(r"\s*(\d+)\s*$", out)
            if code != 0 or not m:
                self.figures["editor calls refused"] += 1
                self.notes.append("add refused (exit %s): %s" % (code, err.strip()[:200]))
                return
            number = int(m.group(1))
            self.mark("add %d (period %d)" % (number, a["period"]))
            self.events[number] = state
            self.uncertain.discard(number)
            self.figures["edits"] += 1
            self.figures["adds"] += 1

    def do_edit(self, a):
        with self.editor_lock:
            number = self.pick(a["pick"])
            if number is None:
                return
            k = self.figures["edits tried"]
            self.figures["edits tried"] += 1
            first = int(time.time()) + int(self.seconds) + a["later"]
            state = {"description": "soak e%d edit %d" % (number, k),
                     "problem": "soak e%d v%d" % (number, k + 1), "period": a["period"],
                     "eip": a["eip"], "next": first, "op": "edited"}
            code, out, err = self.editor("edit", str(number), "--problem", state["problem"],
                                         "--description", state["description"], "--every",
                                         str(a["period"]), "--first", utc_iso(first),
                                         "--execute-if-past" if a["eip"] else "--no-execute-if-past")
            self.mark("edit %d -> next %s, period %d (exit %s)" % (number, utc_iso(first), a["period"], code))
            if code != 0:
                self.figures["editor calls refused"] += 1
                self.uncertain.add(number)
                self.notes.append("edit %d refused (exit %s): %s" % (number, code, err.strip()[:200]))
                return
            self.events[number] = state
            self.uncertain.discard(number)
            self.figures["edits"] += 1

    def do_remove(self, a):
        with self.editor_lock:
            number = self.pick(a["pick"], frequent_first=False)
            if number is None:
                return
            code, out, err = self.editor("remove", str(number))
            self.mark("remove %d (exit %s)" % (number, code))
            if code != 0:
                self.figures["editor calls refused"] += 1
                self.uncertain.add(number)
                self.notes.append("remove %d refused (exit %s): %s" % (number, code, err.strip()[:200]))
                return
            self.events[number] = dict(self.events[number], op="removed")
            self.uncertain.discard(number)
            self.figures["edits"] += 1
            self.figures["removes"] += 1

    def do_run(self, a):
        if not self.editor_has_run:
            return
        with self.editor_lock:
            number = self.pick(a["pick"])
            if number is None:
                return
            asked = time.time()
            code, out, err = self.editor("run", str(number))
            self.mark("run %d (exit %s)" % (number, code))
            self.figures["runs asked"] += 1
            if code != 0:
                self.figures["editor calls refused"] += 1
                self.uncertain.add(number)
                self.notes.append("run %d refused (exit %s): %s" % (number, code, err.strip()[:200]))
                return
            # Due now: the engine hands it over and moves its next run on by its period from
            # then, so the next run is no longer a value the editor wrote.
            self.events[number] = dict(self.events[number], next=None)
            self.runs_asked.append((asked, number, self.events[number]["problem"]))

    def viewer(self, *args, timeout=60, what=None):
        started = time.time()
        # Until the log's first write there is no file, and "not found" is the right answer.
        if not self.log_existed and os.path.exists(self.log_file):
            self.log_existed = True
        before_first_write = not self.log_existed
        code, out, err = self.wine.run([self.wine.exe("mendwell-eventlog.exe")] + list(args),
                                       timeout=timeout)
        ended = time.time()
        with self.snapshot_lock:
            self.viewer_calls.append((started, ended, what or args[0], code, err.strip(),
                                      before_first_write))
        if code not in (0, None) or (code is None and what != "follow"):
            self.mark("viewer %s (from %.2f): exit %s: %s" % (what or args[0], started - self.t0, code,
                                                             err.strip()[:160]))
        else:
            self.mark("viewer %s (from %.2f): exit %s" % (what or args[0], started - self.t0, code))
        return code, out, err

    def do_viewer(self, a):
        what = a["what"]
        if what == "follow" and not self.viewer_has_follow:
            what = "json"
        self.figures["viewer calls"] += 1
        if what == "validate":
            self.viewer("validate", self.log_file_win, what=what)
        elif what == "show":
            self.viewer("show", what=what)
        elif what == "csv-tail":
            self.viewer("show", self.log_file_win, "--format", "csv", "--tail", "20", what=what)
        elif what == "follow":
            self.follow()
        else:
            self.snapshot()

    def follow(self):
        """show --follow for a few seconds (then ended, as a user's Ctrl+C would): its records,
        one JSON object a line, are checked for doubles and gaps against later reads."""
        started = time.time()
        code, out, err = self.viewer("show", "--follow", "--format", "json", timeout=4,
                                     what="follow")
        records = []
        for line in out.split("\n"):
            try:
                r = json.loads(line)
            except ValueError:
                continue  # the last line may be cut by the end
            records.append((r["problem"]["number"], r["description"], r["time"]))
        with self.snapshot_lock:
            self.follows.append((started, time.time(), records))

    def snapshot(self, final=False):
        """One read of the whole log with the viewer; kept when it worked."""
        started = time.time()
        code, out, err = self.viewer("show", self.log_file_win, "--format", "json",
                                     what="final read" if final else "json")
        if final:
            with open(os.path.join(self.work, "final-log.json"), "w") as f:
                f.write(out)
        if code != 0:
            return False
        try:
            document = json.loads(out)
        except ValueError:
            self.fail("viewer", "the viewer's JSON did not parse (exit 0)")
            return False
        records = [(r["problem"]["number"], r["description"], r["time"])
                   for r in document["records"]]
        with self.snapshot_lock:
            self.snapshots.append((started, records, final))
        return True

    def do_hold_file(self, a):
        self.mark("hold-file %d ms: start" % a["ms"])
        started = time.time()
        code, out, err = self.wine.run([self.wine.exe("mendwell-soak-helper.exe"), "hold-file",
                                        self.log_file_win, str(a["ms"])], timeout=60)
        self.holds.append((started, time.time()))
        self.figures["file holds" if code == 0 else "file holds not had"] += 1
        self.mark("hold-file: end (exit %s)" % code)

    def do_hold_lock(self, a):
        self.mark("hold-lock %d ms: start" % a["ms"])
        started = time.time()
        code, out, err = self.wine.run([self.wine.exe("mendwell-soak-helper.exe"), "hold-lock",
                                        self.log_file_win, str(a["ms"])], timeout=60)
        self.lock_holds.append((started, time.time()))
        self.figures["lock holds" if code == 0 else "lock holds not had"] += 1
        self.mark("hold-lock: end (exit %s)" % code)

    def do_window(self, a):
        self.mark("window: start (answers %d ms, frozen %d ms)" % (a["answer_ms"], a["frozen_ms"]))
        with self.busy_lock:
            self.window_serial += 1
            serial = self.window_serial
            # When it answers again at the latest (its start takes a moment more).
            self.frozen_windows[serial] = time.time() + 2 + (a["answer_ms"] + a["frozen_ms"]) / 1000.0
        try:
            code, out, err = self.wine.run([self.wine.exe("mendwell-soak-helper.exe"), "window",
                                            str(a["answer_ms"]), str(a["frozen_ms"]),
                                            str(a["answer_again_ms"])], timeout=120)
        finally:
            with self.busy_lock:
                del self.frozen_windows[serial]
        self.figures["windows frozen" if code == 0 else "windows not made"] += 1
        self.mark("window frozen %d ms: end (exit %s)" % (a["frozen_ms"], code))

    def do_read_only(self, a):
        if not self.read_only_possible:
            return
        with self.folder_lock:
            if subprocess.call(["chattr", "+i", self.log_dir]) != 0:
                return
            self.figures["read-only spells"] += 1
            self.mark("read-only %d ms: start" % a["ms"])
            try:
                self.stopping.wait(a["ms"] / 1000.0)
            finally:
                subprocess.call(["chattr", "-i", self.log_dir])
                self.mark("read-only: end")

    def do_full(self, a):
        """Fills the log's small file system to the last byte for a few seconds: the log's
        writers must keep their records (pending beside it cannot be made either, so in the
        data folder, or in memory) until there is room again."""
        if not self.small_fs:
            return
        with self.folder_lock:
            filler = os.path.join(self.log_dir, FILLER_NAME)
            chunk = b"\0" * 65536
            filled = 0
            try:
                with open(filler, "wb", buffering=0) as f:
                    while True:
                        try:
                            filled += f.write(chunk)  # the last one may be written in part
                        except OSError:
                            break  # full (ENOSPC)
                        if filled > 2 * LOG_FS_BYTES:
                            break  # not a file system that fills: leave it
            except OSError as error:
                self.notes.append("the log's file system could not be filled: %s" % error)
                return
            free = os.statvfs(self.log_dir)
            self.figures["full spells"] += 1
            self.mark("full %d ms: start (%d bytes of filler, %d bytes free)" % (
                a["ms"], filled, free.f_bavail * free.f_frsize))
            try:
                self.stopping.wait(a["ms"] / 1000.0)
            finally:
                os.unlink(filler)
                self.mark("full: end")

    # ----- the run -----

    def run(self):
        self.setup()
        plan = Plan(self.rng, self.seconds, self.args.only)
        # The checker's own reads of the log are viewer reads: without the viewer among the
        # troubles, the log is read once, at the end (a short run's log is not trimmed).
        self.periodic_reads = self.args.only is None or "viewer" in self.args.only
        counts = collections.Counter(kind for _, kind, _ in plan.items)
        log("soak: plan of %d troubles over %.0f s: %s" % (
            len(plan.items), self.seconds,
            ", ".join("%s %d" % (k, counts[k]) for k in sorted(counts))))
        self.t0 = time.time()
        self.mark("start (seed %d)" % self.seed)
        self.start_agent()
        next_snapshot = self.t0 + 4
        final_run_started = None
        for at, kind, a in plan.items:
            while time.time() < self.t0 + at:
                if self.current().process.poll() is None:
                    self.current().poll_output()
                else:
                    self.ended_by_itself(self.current())
                    self.start_agent()
                if self.periodic_reads and time.time() >= next_snapshot and not self.quiet.is_set():
                    self.background(self.snapshot)
                    next_snapshot = time.time() + 4
                time.sleep(0.05)
            if kind in ("kill", "session-end"):
                if kind == "kill":
                    self.kill_agent(a["how"])
                    log("soak: %5.1f s  agent run %d killed (%s)" % (
                        time.time() - self.t0, self.current().index, a["how"]))
                    time.sleep(a["restart_after"])
                else:
                    self.end_session()
                run = self.start_agent()
                final_run_started = run.started
                continue
            if self.quiet.is_set():
                continue
            body = {"add": self.do_add, "edit": self.do_edit, "remove": self.do_remove,
                    "run": self.do_run, "viewer": self.do_viewer, "hold-file": self.do_hold_file,
                    "hold-lock": self.do_hold_lock, "window": self.do_window,
                    "read-only": self.do_read_only, "full": self.do_full}[kind]
            self.background(body, a)
        final = self.current()
        base_at = final.started + min(60.0, max(5.0, (self.t0 + self.seconds - final.started) / 4))
        base_taken = False
        while time.time() < self.t0 + self.seconds:
            final.poll_output()
            if final.process.poll() is not None:
                self.ended_by_itself(final)
                final = self.start_agent()
                base_at = time.time() + 5
                base_taken = False
            if not base_taken and time.time() >= base_at and self.wait_ready(final, 1):
                self.resource_base = self.agent_figures(final)
                base_taken = True
            if self.periodic_reads and time.time() >= next_snapshot:
                self.background(self.snapshot)
                next_snapshot = time.time() + 4
            time.sleep(0.05)
        if not base_taken and self.wait_ready(final):
            self.resource_base = self.agent_figures(final)
        self.finish(final)

    def agent_figures(self, run):
        code, out, err = self.wine.run([self.wine.exe("mendwell-soak-helper.exe"), "figures",
                                        str(run.windows_pid)])
        m = re.match(r"handles (\d+) threads (\d+) private (\d+)", out)
        if code != 0 or not m:
            self.fail("resources", "the agent's figures could not be read: %s" % err.strip())
            return None
        return tuple(int(x) for x in m.groups())

    def finish(self, final):
        self.stopping.set()
        self.quiesce()
        # A few more hand-overs with no trouble left: a log that keeps records it could not
        # write until its next write has had that write before the agent stops.
        settle_from = len(final.reports)
        until = time.time() + 20
        while len(final.reports) < settle_from + 3 and time.time() < until:
            final.poll_output()
            time.sleep(0.1)
        self.resource_end = self.agent_figures(final)
        code, out, err = self.wine.run([self.wine.exe("mendwell-agent.exe"), "--stop"], timeout=30)
        try:
            final.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.fail("agent", "the last agent did not end after --stop (exit %s)" % code)
            self.kill_group(final.process)
            final.process.wait()
        final.poll_output()
        final.ended_by = "stop"
        self.collect_debug_log(final)
        for _ in range(20):
            if self.snapshot(final=True):
                break
            time.sleep(0.5)
        else:
            self.fail("viewer", "the log could not be read after the run")
        code, out, err = self.viewer("validate", self.log_file_win)
        if code != 0:
            self.fail("log", "the log is not well formed after the run: %s" % (out + err).strip())
        code, out, err = self.editor("list", "--json")
        schedule = json.loads(out) if code == 0 else None
        if schedule is None:
            self.fail("editor", "the schedule could not be listed after the run (exit %s)" % code)
        for thread in self.threads:
            thread.join(timeout=5)
        self.check(schedule)

    # ----- the checks -----

    def fail(self, kind, text):
        self.failures.append((kind, text))

    def prefix_processes(self, everything=False):
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    env = f.read().split(b"\0")
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmd = f.read().replace(b"\0", b" ").decode("latin-1").strip()
            except OSError:
                continue
            if ("WINEPREFIX=" + os.environ["WINEPREFIX"]).encode() not in env:
                continue
            if everything or any(name in cmd.lower() for name in OUR_PROGRAMS):
                found.append("%s %s" % (pid, cmd))
        return found

    def check(self, schedule):
        self.check_records()
        self.check_follows()
        self.check_viewer_calls()
        self.check_runs()
        self.check_edits(schedule)
        self.check_verdicts()
        self.check_resources()
        self.check_leftovers()
        left = self.prefix_processes()
        if left:
            self.fail("process", "%d processes of the run left: %s" % (len(left), "; ".join(left)))
            for entry in left:
                try:
                    os.kill(int(entry.split()[0]), signal.SIGKILL)
                except OSError:
                    pass

    def debug_entries(self, run):
        """The stand-in's lines in the run's DebugLog.txt: [(number, statement, time)]."""
        path = os.path.join(run.folder, "DebugLog.txt")
        entries = []
        if not os.path.exists(path):
            return entries
        with open(path, "rb") as f:
            lines = f.read().decode("latin-1").replace("\r", "").split("\n")
        stamp = None
        for line in lines:
            m = re.match(r"^\w{3} (\w{3}) +(\d+) (\d\d):(\d\d):(\d\d) (\d+)$", line)
            if m:
                stamp = time.strptime(line, "%a %b %d %H:%M:%S %Y")
                continue
            m = re.match(r'^ -> Remedian: \D*(-?\d+) "(.*)" \((.*)\)$', line)
            if m and stamp is not None:
                entries.append((int(m.group(1)), m.group(2), int(_timegm(stamp))))
        return entries

    def check_records(self):
        # Every read of the log, as a multiset of records (problem number, statement, time).
        seen = collections.defaultdict(int)   # record -> most copies in one read
        reads = []
        for started, records, final in sorted(self.snapshots, key=lambda s: s[0]):
            counts = collections.Counter(records)
            for record, n in counts.items():
                seen[record] = max(seen[record], n)
            reads.append((started, set(counts)))
        # What show --follow printed is a read too, for which records exist and how often
        # (not for which are missing: when it read is not known to the second).
        for started, ended, printed in self.follows:
            for record, n in collections.Counter(printed).items():
                seen[record] = max(seen[record], n)
        self.figures["reads of the log"] = len(reads)
        # Every hand-over the stand-in began (its debug lines), run by run; the first m of a
        # statement's lines are the m the agent reported (one thread hands one statement over,
        # and the report follows the record).
        handed = []   # (run, number, statement, debug time, reported at or None)
        all_reports = []
        for run in self.runs:
            entries = self.debug_entries(run)
            by_statement = collections.defaultdict(list)
            for entry in entries:
                by_statement[entry[1]].append(entry)
            reported = collections.defaultdict(list)
            for at, statement in run.reports:
                reported[statement].append(at)
                all_reports.append(at)
            for statement, ats in reported.items():
                lines = by_statement.get(statement, [])
                if len(ats) > len(lines):
                    self.figures["reported hand-overs with no debug line"] += len(ats) - len(lines)
                    self.notes.append("run %d: %d hand-overs of \"%s\" reported, %d debug lines" %
                                      (run.index, len(ats), statement, len(lines)))
            for statement, lines in by_statement.items():
                ats = reported.get(statement, [])
                for i, (number, text, when) in enumerate(lines):
                    handed.append((run.index, number, text, when, ats[i] if i < len(ats) else None))
        all_reports.sort()
        self.figures["hand-overs"] = sum(len(r.reports) for r in self.runs)
        self.figures["times records began to wait on a full disk"] = sum(
            r.full_waits for r in self.runs)
        # Which run a record of the log belongs to: the one whose line of that number and
        # statement is nearest in time.
        owners = collections.defaultdict(list)
        for item in handed:
            owners[(item[1], item[2])].append(item)
        explained = collections.Counter()
        for record, copies in seen.items():
            number, text, iso = record
            when = _iso_seconds(iso)
            candidates = owners.get((number, text), [])
            if not candidates:
                self.fail("record", "a record no hand-over explains: problem %d \"%s\" at %s" %
                          (number, text, iso))
                continue
            # Equal records (the same problem and statement in the same second, made by two
            # hand-overs, of two agent runs say) belong one each to the hand-overs of that
            # second, nearest first; only copies beyond those count twice for the nearest.
            ranked = sorted(candidates, key=lambda c: abs(c[3] - when) if when is not None else 0)
            explained[ranked[0]] += 1
            rest = copies - 1
            for other in ranked[1:]:
                if rest == 0 or when is None or abs(other[3] - when) > SAME_RECORD_SECONDS:
                    break
                explained[other] += 1
                rest -= 1
            explained[ranked[0]] += rest
        import bisect
        checked = lost = doubled = unsure = 0
        for item in sorted(handed, key=lambda i: (i[4] is None, i[4] or i[3])):
            run_index, number, text, when, reported_at = item
            copies = explained.get(item, 0)
            if copies > 1:
                doubled += 1
                self.fail("record", "run %d: hand-over of \"%s\" (problem %d, %s) has %d "
                          "records" % (run_index, text, number, utc_iso(when), copies))
            if reported_at is None:
                continue  # begun but cut off before it was reported (a kill, the session end)
            # A read after the report is conclusive when too few hand-overs came in between
            # for a trim to have removed the record, or when too few came before it for the
            # log to have been trimmed at all (each run may have begun two it never reported).
            conclusive = [s for s, _ in reads if s > reported_at and (
                bisect.bisect_left(all_reports, s) -
                bisect.bisect_right(all_reports, reported_at) < TRIM_SAFE_GAP or
                bisect.bisect_left(all_reports, s) + 2 * len(self.runs) < TRIM_THRESHOLD)]
            if not conclusive:
                unsure += 1
                continue
            checked += 1
            if copies == 0:
                lost += 1
                self.fail("record", "run %d: hand-over of \"%s\" (problem %d, %s) reported at "
                          "%s, not in any of the %d reads of the log after it" % (
                              run_index, text, number, utc_iso(when),
                              time.strftime("%H:%M:%S", time.gmtime(reported_at)),
                              len(conclusive)))
        self.figures["records checked"] = checked
        self.figures["records lost"] = lost
        self.figures["records doubled"] = doubled
        self.figures["hand-overs not checkable"] = unsure
        self.figures["records in the log at the end"] = len(self.snapshots[-1][1]) if self.snapshots else 0

    def check_follows(self):
        """Each show --follow printed every record once and none of those between: two records
        it printed one after the other are neighbours in every later read that holds both (a
        write only adds at the end and a trim only takes from the front, so a record between
        them in a read is one the follower skipped). A record printed twice is doubled."""
        reads = sorted(((started, records) for started, records, _ in self.snapshots),
                       key=lambda r: r[0])
        # The most copies of a record in one read of the log: equal records that the log
        # rightly holds several times are printed as often.
        in_log = collections.defaultdict(int)
        for started, records, _ in self.snapshots:
            for record, n in collections.Counter(records).items():
                in_log[record] = max(in_log[record], n)
        pairs_checked = 0
        for started, ended, printed in self.follows:
            self.figures["records printed by show --follow"] += len(printed)
            twice = [r for r, n in collections.Counter(printed).items() if n > max(1, in_log[r])]
            for record in twice[:3]:
                self.fail("follow", "show --follow begun at %s printed problem %d \"%s\" (%s) twice" % (
                    time.strftime("%H:%M:%S", time.gmtime(started)), record[0], record[1], record[2]))
            later = [records for at, records in reads if at > ended]
            for records in later:
                position = {}
                for i, record in enumerate(records):
                    position.setdefault(record, []).append(i)
                for a, b in zip(printed, printed[1:]):
                    if a not in position or b not in position:
                        continue
                    if len(position[a]) > 1 or len(position[b]) > 1:
                        continue  # copies (a doubled record is reported by the record check)
                    pairs_checked += 1
                    gap = position[b][0] - position[a][0]
                    if gap != 1:
                        self.fail("follow", "show --follow begun at %s printed problem %d \"%s\" "
                                  "then problem %d \"%s\", which a later read has %d records apart" % (
                                      time.strftime("%H:%M:%S", time.gmtime(started)), a[0], a[1],
                                      b[0], b[1], gap))
                        break
                break  # the first read after it is enough: later ones hold the same order
        self.figures["show --follow runs"] = len(self.follows)
        self.figures["show --follow neighbours checked"] = pairs_checked

    def check_viewer_calls(self):
        """Every viewer call that did not exit 0 is explained, or it is a failure: exit 3 while
        another program held the log file open without sharing it (the viewer says "cannot be
        opened", as it documents; it waits for writers, not for other programs), exit 3 "not
        found" before the log's first write made the file, or a call that the session's end
        ended."""
        for started, ended, what, code, err, before_first_write in self.viewer_calls:
            if what == "follow" and code in (0, None):
                continue  # ended by the driver after its seconds
            if code == 0:
                continue
            self.figures["viewer calls that did not exit 0"] += 1
            held = any(s <= ended and started <= e for s, e in self.holds)
            session = any(s <= ended and started <= (e or ended) for s, e in self.session_ends)
            if session:
                self.figures["viewer calls ended by the session's end"] += 1
            elif code == 3 and before_first_write and "not found" in err:
                self.figures["viewer exit 3 before the log's first write"] += 1
            elif code == 3 and "more than 10 s" in err and _covered(
                    self.lock_holds, started, ended) >= LOCK_WAIT_EXPLAINED_SECONDS:
                # The viewer waits at most 10 s for the log's lock: holds of the lock one after
                # the other (two can overlap) kept it that long.
                self.figures["viewer exit 3 after the helper held the lock that long"] += 1
            elif code == 3 and held:
                self.figures["viewer exit 3 while another program held the log file"] += 1
                if len(self.notes) < 40:
                    self.notes.append("viewer %s at %s, exit 3 during a hold: %s" % (
                        what, time.strftime("%H:%M:%S", time.gmtime(started)), err[:160]))
            else:
                self.fail("viewer", "viewer %s at %s exited %s: %s" % (
                    what, time.strftime("%H:%M:%S", time.gmtime(started)), code, err[:200]))

    def check_runs(self):
        """A run N that worked is followed by a hand-over of that event (a figure: the agent
        may have been killed or stopped before it)."""
        reports = sorted((at, statement) for r in self.runs for at, statement in r.reports)
        for asked, number, statement in self.runs_asked:
            if any(at > asked and text == statement for at, text in reports):
                self.figures["runs followed by a hand-over of the event"] += 1

    def check_edits(self, schedule):
        if schedule is None:
            return
        stored = {e["number"]: e for e in schedule["events"]}
        unreadable = {int(u["key"]) for u in schedule.get("unreadable", [])
                      if str(u.get("key", "")).lstrip("-").isdigit()}
        checked = 0
        for number, want in sorted(self.events.items()):
            if number in self.uncertain:
                continue
            checked += 1
            have = stored.get(number)
            if want["op"] == "removed":
                if have is not None or number in unreadable:
                    self.fail("edit", "event %d was removed and is back" % number)
                continue
            if have is None:
                self.fail("edit", "event %d (%s) is gone%s" % (
                    number, want["op"], " (unreadable)" if number in unreadable else ""))
                continue
            diffs = []
            for field, key in (("description", "description"), ("problem", "problem"),
                               ("period", "period"), ("eip", "executeIfPast")):
                if have[key] != want[field]:
                    diffs.append("%s %r, expected %r" % (key, have[key], want[field]))
            if want["next"] is not None and have["nextRun"]["seconds"] != want["next"]:
                diffs.append("next run %s, expected %s" % (have["nextRun"]["utc"],
                                                           utc_iso(want["next"])))
            if diffs:
                self.fail("edit", "event %d (%s): %s" % (number, want["op"], "; ".join(diffs)))
        self.figures["events checked"] = checked
        self.figures["events whose last editor call failed (not checked)"] = len(self.uncertain)

    def check_verdicts(self):
        for previous, run in zip(self.runs, self.runs[1:]):
            if previous.ended_by == "kill":
                want = "ended without closing"
            elif previous.ended_by == "session-end":
                want = "proper shutdown"
            else:
                continue
            if not previous.monitored:
                self.figures["verdicts not checked (ended before its monitor started)"] += 1
                continue
            self.figures["verdicts checked"] += 1
            if run.verdict is None or want not in run.verdict:
                self.fail("verdict", "agent run %d after a %s: verdict \"%s\", expected \"%s\"" % (
                    run.index, previous.ended_by, run.verdict, want))

    def check_resources(self):
        base, end = self.resource_base, self.resource_end
        if base is None or end is None:
            self.fail("resources", "the agent's figures were not read at both moments")
            return
        self.figures["agent handles (start, end)"] = "%d, %d" % (base[0], end[0])
        self.figures["agent threads (start, end)"] = "%d, %d" % (base[1], end[1])
        self.figures["agent private KiB (start, end)"] = "%d, %d" % (base[2] >> 10, end[2] >> 10)
        if end[0] > base[0] * 1.1 + HANDLE_BOUND:
            self.fail("resources", "the agent's handles grew from %d to %d" % (base[0], end[0]))
        if end[1] > base[1] + THREAD_BOUND:
            self.fail("resources", "the agent's threads grew from %d to %d" % (base[1], end[1]))
        if end[2] > base[2] * 1.25 + MEMORY_BOUND:
            self.fail("resources", "the agent's private memory grew from %d KiB to %d KiB" % (
                base[2] >> 10, end[2] >> 10))

    def check_leftovers(self):
        """Files the product leaves on purpose: the log, its lock's companion "<log>.lock"
        (made once, zero bytes, kept), and in the data folder the lock companion of the user's
        own ("Mendwell.EventLog.<16 digits>.lock", where no companion can be made beside a
        log). DebugLog.txt was moved out after each run. Anything else there (a "~mw" file of
        a writer, a pending file or its mark, an in-place rewrite's copy) is left behind."""
        kept_beside = {"eventlog.dat", "eventlog.dat.lock"}
        left = [name for name in os.listdir(self.log_dir) if name.lower() not in kept_beside]
        self.figures["lock companions beside the log"] = sum(
            1 for name in os.listdir(self.log_dir) if name.lower() == "eventlog.dat.lock")
        if os.path.isdir(self.data_dir):
            for name in os.listdir(self.data_dir):
                if re.match(r"^Mendwell\.EventLog\.[0-9A-Fa-f]{16}\.lock$", name):
                    continue
                left.append("%LOCALAPPDATA%\\Tarvel\\Mendwell\\" + name)
        for name in left:
            self.fail("leftover", "a file left behind: %s (%s)" % (name, self.describe_leftover(name)))
        self.figures["files left beside the log"] = len(left)

    def describe_leftover(self, name):
        """What a left file is, from its name and first bytes, and whose it was."""
        base = name.split("\\")[-1]
        folder = self.data_dir if base != name else self.log_dir
        try:
            with open(os.path.join(folder, base), "rb") as f:
                head = f.read(8)
            size = os.path.getsize(os.path.join(folder, base))
        except OSError:
            head, size = b"", 0
        what = {b"MWPEND01": "a pending file's contents", b"MWREWR01": "a rewrite copy",
                b"MWMARK01": "a merge mark"}.get(head, "%d bytes" % size)
        m = re.match(r"^~mw([0-9A-F]{8})([0-9A-F]{4})$", base)
        if m:
            pid = int(m.group(1), 16)
            owners = [r.index for r in self.runs if r.windows_pid == pid]
            return "%s, %d bytes, made by process %d%s" % (
                what, size, pid, " (agent run %d)" % owners[0] if owners else "")
        return what

    def write_records(self):
        with open(os.path.join(self.work, "timeline.txt"), "w") as f:
            for at, text in sorted(self.timeline):
                f.write("%8.2f %s %s\n" % (at - self.t0, time.strftime("%H:%M:%S", time.gmtime(at)), text))
        with open(os.path.join(self.work, "lost.txt"), "w") as f:
            for kind, text in self.failures:
                f.write("%s: %s\n" % (kind, text))

    def report(self):
        self.write_records()
        f = self.figures
        log("soak: figures (%s, seed %d, %.1f minutes):" % (self.arch, self.seed, self.args.minutes))
        order = ["hand-overs", "edits", "kills", "session ends", "records checked",
                 "records lost", "records doubled", "hand-overs not checkable",
                 "records in the log at the end", "reads of the log", "events checked",
                 "verdicts checked"]
        for key in order + sorted(k for k in f if k not in order):
            log("   %-52s %s" % (key, f[key]))
        lost = len(self.failures)
        for note in self.notes[:10]:
            log("   note: " + note)
        if lost:
            kinds = collections.Counter(kind for kind, _ in self.failures)
            log("soak: LOST (%d items: %s), seed %d; the first: %s: %s" % (
                lost, ", ".join("%s %d" % (k, kinds[k]) for k in sorted(kinds)), self.seed,
                self.failures[0][0], self.failures[0][1]))
            for kind, text in self.failures[1:8]:
                log("   also: %s: %s" % (kind, text))
            return 1
        log("soak: nothing lost (%s, seed %d)" % (self.arch, self.seed))
        return 0

    def cleanup(self):
        subprocess.call(["chattr", "-i", self.log_dir], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        for run in self.runs:
            if run.process.poll() is None:
                try:
                    os.killpg(run.process.pid, signal.SIGKILL)
                except OSError:
                    pass
        try:
            self.unmount_small_fs()
        except OSError as error:
            log("soak: the log's file system could not be taken down: %s" % error)
        self.reg("delete", "HKCU\\" + self.private, "/f")


def _timegm(struct):
    import calendar
    return calendar.timegm(struct)


def _covered(spans, start, end):
    """How many seconds of [start, end] the union of `spans` covers."""
    covered, reached = 0.0, start
    for s, e in sorted(spans):
        s, e = max(s, reached), min(e, end)
        if e > s:
            covered += e - s
            reached = e
    return covered


def _iso_seconds(iso):
    if not iso:
        return None
    try:
        return _timegm(time.strptime(iso, "%Y-%m-%dT%H:%M:%SZ"))
    except ValueError:
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--minutes", type=float, default=1.0)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--events", type=int, default=300)
    parser.add_argument("--arch", choices=["x64", "x86"], required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--only", default=None,
                        help="only these troubles, comma-separated (none: the agent alone): "
                             + ",".join(Plan.KINDS))
    args = parser.parse_args()
    if args.only is not None:
        args.only = set(k for k in args.only.split(",") if k and k != "none")
        unknown = args.only - set(Plan.KINDS)
        if unknown:
            parser.error("unknown troubles: " + ",".join(sorted(unknown)))
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1, 2**31)
    log("soak: %s, %.1f minutes, seed %d (tools/soak --minutes %g --seed %d %s repeats it)" % (
        args.arch, args.minutes, args.seed, args.minutes, args.seed, args.arch))
    soak = Soak(args)
    try:
        soak.run()
        rc = soak.report()
    except OSError as error:
        # The host failed the driver itself (a full disk, seen on a shared machine): the run
        # says nothing about the product.
        try:
            soak.write_records()
        except OSError:
            pass
        log("soak: cannot run: the driver's own file work failed: %s (seed %d)" % (error, args.seed))
        rc = 2
    finally:
        soak.cleanup()
    sys.exit(rc)


if __name__ == "__main__":
    main()
