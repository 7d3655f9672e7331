"""The windows as a screen reader sees them, through AT-SPI (pyatspi).

Runs the program on the X server and session bus it is given, and checks
the names, roles and states of every window's controls, and what the
password field hands out while a password is typed with real key events.

    atspi_test.py PROGRAM
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import Atspi, GLib

MASK = "\u00f8"
TYPED = "Tiger7"
# A character of the password in any text the field hands out gives it away.
SECRET_CHARS = set(TYPED) | set("Lynx9")

failures = []

# How long a call waits for the program's answer: generous, as the tests run
# side by side; a press that opens a modal window, briefly; the first call.
CALL_TIMEOUT_MS = 10000
PRESS_TIMEOUT_MS = 1500
STARTUP_TIMEOUT_MS = 30000
MESSAGES = ("PLEASE RE-ENTER PASSWORD FOR VERIFICATION", "CHECK VALIDATED", "CHECK FAILURE *** RE-ENTER")


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def pump(seconds):
    """Lets the bus deliver events for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def find(root, role, name=None, timeout=10.0):
    """The first node of `role` (named `name`), waiting for it to appear."""
    end = time.monotonic() + timeout
    while True:
        for node in walk(root):
            try:
                if node.getRole() == role and (name is None or node.name == name):
                    return node
            except Exception:
                continue
        if time.monotonic() > end:
            return None
        pump(0.1)


def window(app, title, timeout=10.0):
    """A shown top-level window of the program, by its name."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
                return w
        pump(0.1)
    return None


def wait_until(condition, timeout=10.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            if condition():
                return True
        except Exception:
            pass
        pump(0.05)
    return False


def press(node, what):
    check(node is not None, f"nothing to press for {what!r}")
    if node is None:
        return
    action = node.queryAction()
    index = 0
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "toggle", "click"):
            index = i
            break
    # A press that opens a modal window answers only once it closes: the
    # call is given up soon, the press goes on.
    Atspi.set_timeout(PRESS_TIMEOUT_MS, STARTUP_TIMEOUT_MS)
    try:
        action.doAction(index)
    except GLib.GError:
        pass
    finally:
        Atspi.set_timeout(CALL_TIMEOUT_MS, STARTUP_TIMEOUT_MS)
    pump(0.3)


def states(node):
    return node.getState()


def type_text(text):
    # Real key events through the accessibility registry (XTest), one key
    # after another as a person types.
    for c in text:
        pyatspi.Registry.generateKeyboardEvent(ord(c), None, pyatspi.KEY_SYM)
        pump(0.05)
    pump(0.3)


def type_enter():
    pyatspi.Registry.generateKeyboardEvent(0xFF0D, None, pyatspi.KEY_SYM)
    pump(0.2)


def named_controls(root):
    """Every control that must say what it is: roles a user reaches or reads."""
    roles = {
        pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_CHECK_BOX,
        pyatspi.ROLE_IMAGE, pyatspi.ROLE_PROGRESS_BAR, pyatspi.ROLE_PASSWORD_TEXT,
        pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_LIST, pyatspi.ROLE_SCROLL_BAR,
        pyatspi.ROLE_PANEL, pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME, pyatspi.ROLE_MENU_BAR,
    }
    for node in walk(root):
        try:
            role = node.getRole()
        except Exception:
            continue
        if role in roles:
            yield node


def check_names(root, where):
    for node in named_controls(root):
        # The views' own scroll bars are named by Qt after their direction.
        check(node.name.strip() != "", f"{where}: a {node.getRoleName()} has no name")


def check_menu_bar(frame):
    bar = find(frame, pyatspi.ROLE_MENU_BAR)
    check(bar is not None, "main window: no menu bar")
    if bar is None:
        return
    titles = [bar.getChildAtIndex(i) for i in range(bar.childCount)]
    reachable = [t.name for t in titles if t.getState().contains(pyatspi.STATE_SENSITIVE)]
    check(reachable == ["FILE", "OPERATIONS", "OPTIONS", "HELP"],
          f"main window: the menu bar's stops are {reachable}")
    for t in titles:
        if t.name.strip() == "":
            s = t.getState()
            check(not s.contains(pyatspi.STATE_SENSITIVE) and not s.contains(pyatspi.STATE_FOCUSABLE),
                  "main window: a blank menu title is a stop")


def main():
    program = sys.argv[1]
    Atspi.set_timeout(CALL_TIMEOUT_MS, STARTUP_TIMEOUT_MS)
    scratch = tempfile.mkdtemp(prefix="talvorin-atspi-")
    try:
        run(program, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print("all checks passed")
    return 0


def run(program, scratch):
    plain = os.path.join(scratch, "letter.txt")
    with open(plain, "wb") as f:
        f.write(b"Dear reader,\r\n")
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               XDG_CONFIG_HOME=os.path.join(scratch, "config"))
    # Listening before the program starts: it asks which events are wanted
    # when it starts, and a listener that comes while it starts may be missed.
    text_events = []
    name_events = []

    def on_text(event):
        try:
            source = event.source.name
        except Exception:
            source = None
        text_events.append((event.type, source, str(event.any_data)))

    def on_name(event):
        # The name as it was when the event came; the event itself counts
        # even when the program is too busy to say.
        try:
            name_events.append(event.source.name)
        except Exception:
            name_events.append(None)

    pyatspi.Registry.registerEventListener(on_text, "object:text-changed")
    pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
    pump(0.5)
    process = subprocess.Popen([program, plain], env=env)
    try:
        drive(process, plain, text_events, name_events)
    finally:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()


def find_app(process):
    desktop = pyatspi.Registry.getDesktop(0)
    end = time.monotonic() + 20
    while time.monotonic() < end:
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == process.pid:
                    return app
            except Exception:
                continue
        pump(0.2)
    return None


def drive(process, plain, text_events, name_events):
    app = find_app(process)
    check(app is not None, "the program is not on the accessibility bus")
    if app is None:
        return
    main_window = window(app, "TALVORIN FOR WINDOWS 1.2")
    check(main_window is not None, "no main window")
    if main_window is None:
        return

    # The main window.
    check_names(main_window, "main window")
    check_menu_bar(main_window)
    label = find(main_window, pyatspi.ROLE_LABEL, "1 file selected: " + plain)
    check(label is not None, "main window: the file strip is not named by its summary")
    can = find(main_window, pyatspi.ROLE_IMAGE, "Trash can")
    check(can is not None and "delete" in can.description, "main window: the trash can does not say what it does")
    check(find(main_window, pyatspi.ROLE_PROGRESS_BAR, "Progress of the command") is not None,
          "main window: the progress bar has no name")
    options = find(main_window, pyatspi.ROLE_PANEL, "Options") or find(main_window, pyatspi.ROLE_FRAME, "Options")
    check(options is not None, "main window: the options frame has no name")

    # The backup name box, which BACKUP FILE opens for the one file selected.
    press(find(main_window, pyatspi.ROLE_CHECK_BOX, "BACKUP FILE"), "BACKUP FILE")
    backup = window(app, "INPUT BACKUP FILENAME")
    check(backup is not None, "BACKUP FILE opened no backup name box, or it has no name")
    if backup is not None:
        check_names(backup, "backup name box")
        name = find(backup, pyatspi.ROLE_TEXT, timeout=0) or find(backup, pyatspi.ROLE_ENTRY, timeout=0)
        check(name is not None and name.name.startswith("The displayed filename is the default backup filename."),
              "backup name box: the field is not named by its prompt")
        press(find(backup, pyatspi.ROLE_PUSH_BUTTON, "Cancel"), "Cancel")
        check(wait_until(lambda: window(app, "INPUT BACKUP FILENAME", timeout=0) is None),
              "backup name box: Cancel left it open")

    # The password dialog, while a password is typed.
    press(find(main_window, pyatspi.ROLE_PUSH_BUTTON, "ENCRYPT"), "ENCRYPT")
    dialog = window(app, "TALVORIN  PASSWORD ENTRY FORM")
    check(dialog is not None, "ENCRYPT opened no password dialog")
    if dialog is None:
        return
    check_names(dialog, "password dialog")
    field = find(dialog, pyatspi.ROLE_PASSWORD_TEXT)
    check(field is not None, "password dialog: the field is not a password text")
    if field is None:
        return
    check(field.name == "ENTER PASSWORD FOR FILE, UNDER 501 CHRS.", f"password field named {field.name!r}")
    pump(0.5)
    check(field.getState().contains(pyatspi.STATE_FOCUSED), "password dialog: the field has no focus")

    def field_text():
        t = field.queryText()
        return t.getText(0, -1)

    prompt = field.name
    re_enter = "PLEASE RE-ENTER PASSWORD FOR VERIFICATION"

    def entry(text, message, times=1):
        """Types an entry and Enter; waits for the message and its end."""
        type_text(text)
        check(wait_until(lambda: field_text() == MASK * len(text)),
              f"mask mode: the field's text is {field_text()!r}")
        type_enter()
        # Announced: the field renamed while the message stands in it.
        shown = lambda: sum(1 for _, _, data in text_events if data == message) >= times
        check(wait_until(shown), f"{message!r} was not put into the field")
        check(wait_until(lambda: len(name_events) >= announced[0] + 1), f"{message!r} was not announced")
        announced[0] = len(name_events)
        if message != "CHECK VALIDATED":
            check(wait_until(lambda: field.name == prompt and field_text() == ""),
                  f"the field still says {field.name!r} after {message!r}")

    # Display mode, the mode the dialog opens in: the screen shows the
    # password, the screen reader only how long it is.
    text_events.clear()
    type_text(TYPED)
    check(wait_until(lambda: field_text() == MASK * len(TYPED)), f"display mode: the field's text is {field_text()!r}")
    press(find(dialog, pyatspi.ROLE_RADIO_BUTTON, "MASK CHARACTERS"), "MASK CHARACTERS")
    check(wait_until(lambda: field_text() == ""), "MASK CHARACTERS left the field full")
    # Mask mode: typed twice, with every message announced.
    name_events.clear()
    announced = [0]
    entry(TYPED, re_enter)
    entry("Lynx9", "CHECK FAILURE *** RE-ENTER")
    entry(TYPED, re_enter, times=2)
    entry(TYPED, "CHECK VALIDATED")

    heard = [n for n in name_events if n is not None]
    # Read back at once, each name is its message (or, on a loaded machine,
    # already the prompt again); never anything else.
    check(any(n in MESSAGES for n in heard) and all(n in MESSAGES or n == prompt for n in heard),
          f"the field was renamed {name_events}")
    check(len(text_events) > 0, "no text events came from the password field")
    for kind, source, data in text_events:
        leaked = SECRET_CHARS & set(data) - set("".join(MESSAGES))
        messages = data in MESSAGES
        check(messages or set(data) <= {MASK}, f"{kind} from {source!r} hands out {data!r}")
        check(not leaked or messages, f"{kind} hands out a typed character: {data!r}")

    # The encryption ends with its message box.
    box = None
    end = time.monotonic() + 15
    while box is None and time.monotonic() < end:
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None and w.getState().contains(pyatspi.STATE_SHOWING) and \
                    find(w, pyatspi.ROLE_PUSH_BUTTON, "OK", timeout=0) is not None:
                box = w
        pump(0.2)
    check(box is not None, "no message box after the encryption")
    if box is not None:
        press(find(box, pyatspi.ROLE_PUSH_BUTTON, "OK"), "OK")
    with open(plain, "rb") as f:
        check(f.read().endswith(b"-FULL METHOD/QZ-TALVORIN"), "the file was not encrypted with the typed password")

    # The notepad, its palette and its Print dialog.
    press(find(main_window, pyatspi.ROLE_PUSH_BUTTON, "PAD ON"), "PAD ON")
    notepad = None
    end = time.monotonic() + 10
    while notepad is None and time.monotonic() < end:
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None and w.name.startswith("TALVORIN NOTEPAD") or \
                    (w is not None and w.name != main_window.name and w.getRole() == pyatspi.ROLE_FRAME
                     and w.getState().contains(pyatspi.STATE_SHOWING)):
                notepad = w
        pump(0.2)
    check(notepad is not None, "PAD ON opened no notepad")
    if notepad is not None:
        check_names(notepad, "notepad")
        press(find(notepad, pyatspi.ROLE_MENU_ITEM, "Foreground"), "Foreground")
        palette = window(app, "Foreground Color Palette")
        check(palette is not None, "no palette dialog, or it has no name")
        if palette is not None:
            check_names(palette, "palette")
            swatches = [n for n in walk(palette) if n.getRole() == pyatspi.ROLE_RADIO_BUTTON]
            names = sorted(n.name for n in swatches)
            check(names == sorted(["White", "Light grey", "Yellow", "Green", "Dark green", "Olive", "Magenta",
                                   "Purple", "Grey", "Black", "Red", "Dark red", "Cyan", "Teal", "Blue", "Navy"]),
                  f"palette swatches named {names}")
            red = find(palette, pyatspi.ROLE_RADIO_BUTTON, "Red")
            if red is not None:
                press(red, "Red")
                checked = [n.name for n in swatches if n.getState().contains(pyatspi.STATE_CHECKED)]
                check(checked == ["Red"], f"after choosing red the chosen swatches are {checked}")
            press(find(palette, pyatspi.ROLE_PUSH_BUTTON, " O.K."), "O.K.")
        press(find(notepad, pyatspi.ROLE_MENU_ITEM, "Print"), "Print")
        printing = window(app, "Print")
        check(printing is not None, "no Print dialog, or it has no name")
        if printing is not None:
            check_names(printing, "print dialog")
            check(find(printing, pyatspi.ROLE_SCROLL_BAR, "Copies", timeout=0) is not None,
                  "print dialog: the copies bar has no name")
            press(find(printing, pyatspi.ROLE_PUSH_BUTTON, "ABORT"), "ABORT")

    # The help window.
    press(find(main_window, pyatspi.ROLE_MENU_ITEM, "HELP"), "HELP")
    help_window = window(app, "TALVORIN FOR WINDOWS  1.2  HELP SYSTEM")
    check(help_window is not None, "HELP opened no help window")
    if help_window is not None:
        check_names(help_window, "help window")
        for name in ("Previous topic", "Next topic"):
            check(find(help_window, pyatspi.ROLE_PUSH_BUTTON, name, timeout=0) is not None,
                  f"help window: no button {name!r}")
        topics = [n for n in walk(help_window) if n.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE,
                                                                  pyatspi.ROLE_LIST_BOX)]
        check(any(n.name == "Help topics" for n in topics), "help window: the topic list has no name")
        press(find(help_window, pyatspi.ROLE_PUSH_BUTTON, "Next topic"), "Next topic")
        view = find(help_window, pyatspi.ROLE_TEXT, "Topic")
        check(view is not None, "help window: no topic text")
        if view is not None:
            s = view.getState()
            check(s.contains(pyatspi.STATE_READ_ONLY) or not s.contains(pyatspi.STATE_EDITABLE),
                  "help window: the topic text is editable to assistive technology")
        press(find(help_window, pyatspi.ROLE_PUSH_BUTTON, "Exit Help"), "Exit Help")


if __name__ == "__main__":
    sys.exit(main())
