#!/usr/bin/env python3
"""The main road as a new user takes it, with the X display's own clicks and keys (xdotool) on
Scenewright.exe started from a fresh copy of the program folder, on a display of its own:
File > Open, the folder Shots, front.jpg and back.jpg added into the 2-Shot Fisheye type, Open;
the scene stitched and shown; File > Save, the native exporter's outputs added with its settings,
OK, the Saving dialog, "Save Complete."; the file read back by read_native.py.

    user_road.py <wine-run.sh> <program folder> <window_probe.exe> <shots folder> <work folder>
                 <read_native.py>

Screenshots of every step are kept in the work folder (step-*.png). Two of them are compared with
pictures made apart from the program's windows: the Open dialog's two previews with the shots
fitted by ImageMagick, and the main window with the stitched scene with the picture the program
takes of itself when the main command opens the same shots (Scenewright.exe /shots=
/screenshot=, the road of scripts/run.sh). Where a control is, the probe asks the system; what
the user does goes through the display."""
import os
import shutil
import signal
import subprocess
import sys
import time

# The display of its own, as the screenshot checks start it.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "plugins",
                                "dialogs", "tests"))
from screenshots import start_display  # noqa: E402

FUZZ = "4%"
MOST_DIFFERING = 0.01  # of the pixels, beyond the fuzz


class Road:
    def __init__(self, wine_run, probe, work, display):
        self.wine_run, self.probe, self.work, self.display = wine_run, probe, work, display
        # A Wine prefix of its own, kept beside the work folder from run to run: with it comes a
        # server and so a desktop of its own, whose foreground window and keyboard no other test
        # program of the build takes over while this one types.
        prefix = os.path.join(os.path.dirname(os.path.abspath(work)), "wineprefix")
        self.env = dict(os.environ, DISPLAY=display, KUVO_WINEPREFIX=prefix)
        self.step = 0
        self.started = time.time()

    def log(self, text):
        print("%6.2f s  %s" % (time.time() - self.started, text), flush=True)

    def ask(self, *args):
        r = subprocess.run(["bash", self.wine_run, self.probe] + [str(a) for a in args], env=self.env,
                           capture_output=True, text=True)
        return r.stdout.strip() if r.returncode == 0 else None

    def rect(self, title, control=None, timeout=30, what="rect"):
        deadline = time.time() + timeout
        while time.time() < deadline:
            out = self.ask(what, title, control) if control is not None else self.ask(what, title)
            if out:
                return [int(v) for v in out.split()]
            time.sleep(0.2)
        raise SystemExit("user road: no window %r%s on the screen" %
                         (title, "" if control is None else " with control %d" % control))

    def gone(self, title, control=None, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            args = ["rect", title] + ([control] if control is not None else [])
            if not self.ask(*args):
                return
            time.sleep(0.2)
        raise SystemExit("user road: %r stays on the screen" % title)

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True)

    def click(self, x, y):
        self.xdo("mousemove", x, y)
        time.sleep(0.1)
        self.xdo("click", 1)
        time.sleep(0.3)

    def click_control(self, title, control):
        x, y, w, h = self.rect(title, control)
        self.click(x + w // 2, y + h // 2)

    def keys(self, *keys):
        for k in keys:
            self.xdo("key", k)
            time.sleep(0.15)

    def type(self, text):
        self.xdo("type", "--delay", 60, text)
        time.sleep(0.3)

    def menu(self, frame, item):
        # File is the menu bar's first item, under the window's top edge; its popup holds Open...,
        # Save..., a separator and Exit.
        x, y, w, h = frame
        self.click(x + 19, y + 32)
        deadline = time.time() + 10
        popup = None
        while time.time() < deadline and not popup:
            popup = self.ask("menu")
            time.sleep(0.1)
        if not popup:
            raise SystemExit("user road: no menu opened")
        px, py, pw, ph = (int(v) for v in popup.split())
        self.click(px + 30, py + {"Open": 11, "Save": 28, "Exit": 54}[item])

    def shot(self, name, rect=None):
        self.step += 1
        path = os.path.join(self.work, "step-%d-%s.png" % (self.step, name))
        args = ["import", "-display", self.display, "-window", "root"]
        if rect:
            x, y, w, h = rect
            args += ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"]
        subprocess.run(args + [path], check=True, env=self.env)
        return path


def differing(a, b, diff):
    """The share of pixels of a and b that differ by more than the fuzz."""
    r = subprocess.run(["compare", "-metric", "AE", "-fuzz", FUZZ, a, b, diff], capture_output=True, text=True)
    text = (r.stderr or r.stdout).strip().split()[0]
    w, h = (int(v) for v in subprocess.run(["identify", "-format", "%w %h", a], capture_output=True,
                                          text=True, check=True).stdout.split())
    try:
        return float(text) / (w * h)
    except ValueError:
        return 1.0  # sizes differ


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def copy_program(source, target):
    # A new user's program folder: the program, its plug-ins and resources, no settings file (the
    # main command, which starts the program in the build's own folder, leaves one there).
    skip = (".debug", "_tests.exe", "_benchmark.exe", "_screenshots.exe", "kvo_road.exe", "kvo_demo.exe")
    shutil.copytree(source, target, ignore=lambda d, names: [
        n for n in names if n.endswith(skip) or n.startswith("scratch-") or n in ("temp", "Scenewright.cfg", "kuvo.log")])


def run_program(road, folder, *args):
    return subprocess.Popen(["bash", road.wine_run, os.path.join(folder, "Scenewright.exe")] + list(args),
                            env=road.env, cwd=folder, start_new_session=True,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def reference_picture(road, program, shots):
    """The main window with the stitched scene as the main command shows it."""
    folder = os.path.join(road.work, "reference")
    copy_program(program, folder)
    bmp = os.path.join(road.work, "reference.bmp")
    run = run_program(road, folder, "/shots=2hmi,%s,%s" % (windows_path(os.path.join(shots, "front.jpg")),
                                                           windows_path(os.path.join(shots, "back.jpg"))),
                      "/screenshot=" + windows_path(bmp))
    out, _ = run.communicate(timeout=180)
    if run.returncode != 0 or not os.path.exists(bmp):
        raise SystemExit("user road: the main command's road gave no picture:\n" + out)
    png = os.path.join(road.work, "reference.png")
    subprocess.run(["convert", bmp, png], check=True)
    shutil.rmtree(folder, ignore_errors=True)
    return png


def main():
    wine_run, program, probe, shots, work, read_native = sys.argv[1:7]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    xvfb, display = start_display()
    road = Road(wine_run, probe, work, display)
    failures = []
    run = None
    try:
        # Xvfb has no window manager, and Wine waits 2 s for one at every closing dialog that a
        # manager would look after; in this prefix Wine places every window itself.
        subprocess.run(["bash", wine_run, "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/t",
                        "REG_SZ", "/d", "N", "/f"], env=road.env, check=True, capture_output=True)
        reference = reference_picture(road, program, shots)
        road.log("the main command's picture of the stitched scene: " + reference)

        folder = os.path.join(work, "program")
        copy_program(program, folder)
        os.makedirs(os.path.join(folder, "Shots"))
        for shot in ("front.jpg", "back.jpg"):
            shutil.copy(os.path.join(shots, shot), os.path.join(folder, "Shots", shot))
        road.env["KUVO_PROBE_PROGRAM"] = windows_path(os.path.join(folder, "Scenewright.exe"))
        run = run_program(road, folder)
        frame = road.rect("Kuvo Scenewright", timeout=60, what="frame")
        road.log("main window at %s" % frame)
        road.shot("started", frame)

        # File > Open: the dialog starts in the program's folder.
        road.menu(frame, "Open")
        road.rect("Open", 1136)
        road.log("Open dialog")
        road.click_control("Open", 1136)  # Scene Category: Fisheye
        road.keys("F", "Return")
        road.click_control("Open", 1082)  # Scene Type: 2-Shot Fisheye
        road.keys("2", "Return")
        # The file list's empty corner takes the focus; the folder Shots is chosen by typing its
        # name and opened with Return, then each shot chosen so and added.
        dialog = road.rect("Open")
        corner = (dialog[0] + 600, dialog[1] + 280)
        road.click(*corner)
        road.type("Shots")
        road.keys("Return")
        time.sleep(1.0)
        road.shot("shots-folder")
        for name in ("front", "back"):
            road.click(*corner)
            road.type(name)
            road.click_control("Open", 1019)  # Add Files
            time.sleep(1.0)
        dialog = road.rect("Open")
        previews = road.shot("two-previews", dialog)
        strip = road.rect("Open", 1085, what="area")
        road.log("two shots placed")
        opened = time.time()
        road.click_control("Open", 1018)  # Open
        road.gone("Open")

        # The scene stitches and shows: the main window as the main command shows it.
        match = 1.0
        deadline = time.time() + 120
        shown = None
        while time.time() < deadline:
            now = road.shot("stitching", frame)
            match = differing(now, reference, os.path.join(work, "stitched.diff.png"))
            if match <= MOST_DIFFERING:
                shown = time.time() - opened
                break
            os.remove(now)
            road.step -= 1
            time.sleep(0.5)
        if shown is None:
            failures.append("the stitched scene did not show as the main command shows it (%.1f %% of the "
                            "pixels differ; see %s)" % (100 * match, now))
        else:
            road.log("stitched scene on the screen %.1f s after Open (%.2f %% of the pixels differ from the "
                     "main command's picture)" % (shown, 100 * match))

        # Strip previews against the shots fitted by ImageMagick: each preview is the dark square
        # of its cell (the fisheye's black corners), found by trimming the cell's white.
        if strip:
            sx, sy, sw, sh = strip
            dx, dy = dialog[0], dialog[1]
            for i, name in enumerate(("front", "back")):
                cell = os.path.join(work, "preview-%s.png" % name)
                # A cell is 113 pixels wide and its name lies under its preview: the preview is
                # what is left of the cell's upper 92 pixels, inside the strip's edge, once the
                # white around it is trimmed.
                subprocess.run(["convert", previews, "-crop", "111x92+%d+%d" % (sx - dx + 2 + i * 113, sy - dy + 2),
                                "+repage", "-fuzz", "10%", "-trim", "+repage", cell], check=True)
                size = subprocess.run(["identify", "-format", "%wx%h", cell], capture_output=True, text=True,
                                      check=True).stdout.strip()
                fitted = os.path.join(work, "preview-%s.expected.png" % name)
                subprocess.run(["convert", os.path.join(shots, name + ".jpg"), "-resize", size + "!", fitted],
                               check=True)
                # Both averaged down to 15 x 15 pixels, so that the two ways of fitting (the system's
                # stretch and ImageMagick's filter) agree: the right shot differs by about 0.03,
                # the other shot by 0.05 or more.
                small = []
                for picture in (cell, fitted):
                    small.append(picture[:-4] + ".small.png")
                    subprocess.run(["convert", picture, "-scale", "15x15!", small[-1]], check=True)
                r = subprocess.run(["compare", "-metric", "RMSE", small[0], small[1], "null:"], capture_output=True,
                                   text=True)
                out = r.stderr or r.stdout
                rmse = float(out.split("(")[1].split(")")[0]) if "(" in out else 1.0
                road.log("preview of %s.jpg: %s, RMSE %.3f against the shot fitted" % (name, size, rmse))
                if size != "75x75" or rmse > 0.04:
                    failures.append("the preview of %s.jpg is not the shot (%s, RMSE %.3f)" % (name, size, rmse))

        # File > Save with the native exporter.
        road.menu(frame, "Save")
        save = "Save As"
        road.rect(save, 1002)
        road.log("Save dialog")
        road.click_control(save, 1002)  # Output Types: Kuvo Image
        road.keys("K", "Return")
        road.click_control(save, 1004)  # Add Outputs: the exporter's settings, as they are
        settings = None
        deadline = time.time() + 20
        while time.time() < deadline and not settings:
            for line in (road.ask("titles") or "").splitlines():
                title = line.split("\t")[0]
                if title and title not in ("Kuvo Scenewright", save) and "#32770" in line:
                    settings = title
            time.sleep(0.2)
        if not settings:
            raise SystemExit("user road: the exporter's settings dialog did not show")
        road.log("the exporter's settings: %r" % settings)
        road.shot("exporter-settings", road.rect(settings))
        road.click_control(settings, 1)
        road.gone(settings)
        time.sleep(0.5)
        road.shot("save-dialog", road.rect(save))
        road.click_control(save, 1)  # OK
        road.log("saving")
        time.sleep(1)
        road.shot("saving")
        road.rect("Kuvo Scenewright", 65535, timeout=120)
        text = road.ask("text", "Kuvo Scenewright", 65535)
        road.shot("save-complete")
        road.log("message: %r" % text)
        if text != "Save Complete.":
            failures.append("the save ended with %r, not \"Save Complete.\"" % text)
        road.click_control("Kuvo Scenewright", 1)
        road.gone("Kuvo Scenewright", 65535)

        saved = [n for n in os.listdir(folder) if n.lower().endswith(".kvo")]
        road.log("files saved: %s" % saved)
        if saved != ["Scene1.kvo"]:
            failures.append("the save wrote %s, not Scene1.kvo" % saved)
        else:
            r = subprocess.run([sys.executable, read_native, os.path.join(folder, "Scene1.kvo")],
                               capture_output=True, text=True)
            print(r.stdout, r.stderr)
            if r.returncode != 0:
                failures.append("read_native.py refuses the saved file")
        leftovers = [n for n in os.listdir(folder) if n.endswith(".part")]
        if leftovers:
            failures.append("temporary files left: %s" % leftovers)

        # File > Exit; the question about the scene is answered Yes.
        road.menu(frame, "Exit")
        time.sleep(1)
        deadline = time.time() + 30
        asked = False
        while run.poll() is None and time.time() < deadline:
            if not asked and road.ask("rect", "Scenewright", 6):
                road.shot("exit-question")
                road.click_control("Scenewright", 6)
                asked = True
            time.sleep(0.3)
        if run.poll() is None:
            failures.append("the program did not close from File > Exit")
    finally:
        if run and run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
        xvfb.kill()
        xvfb.wait()
    road.log("done")
    if not failures:
        shutil.rmtree(os.path.join(work, "program"), ignore_errors=True)
    if failures:
        print("\n".join("FAILED: " + f for f in failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
