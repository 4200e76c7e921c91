#!/usr/bin/env python3
"""The closing screen driven by assistive technology alone.

lvx-host runs under Xvfb with a window manager, a session bus and the accessibility bus. The
test reaches the screen only through AT-SPI: it finds the controls by their accessible names,
types a branch and a date, leaves the selection panel, reads the grid and the status line,
presses the verify button and reads the error box that a failure report produces. The
application server is a small recording stand-in started by this script.

Usage: screen_atspi_test.py BIN_DIR     (BIN_DIR holds lvx-host and its modules folder)
Exit code 77 (a skip) when Xvfb, openbox, dbus-run-session, the accessibility bus or pyatspi
is missing.
"""

import http.server
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
DEADLINE_S = 100  # the whole run; CTest's own timeout is above it
WAIT_S = 15  # any single wait for the screen to react

OBJECT = "Lvx47520.rdmFechaCustMedCtbl"
SCREEN = "Fechamento de Custo Médio Contábil"
FAILURE = "Filial 0001 sem fechamento no mês."
BUS_LAUNCHERS = ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


def fail(reason):
    print(f"FAIL: {reason}")
    sys.exit(1)


# The recording application server (its own process: the screen's calls never wait on ours).

def closing_table():
    texts = [("CDFILIAL", 4), ("NMFILIAL", 30)]
    figures = ["QTSALDOINI", "VRSALDOINI", "QTTOTALENTR", "VRTOTALENTR", "VRCUSTOCTBL",
               "QTTOTALSAID", "VRSAIDAS", "QTSALDOFIN", "VRSALDOFIN"]
    columns = [{"name": n, "type": "string", "size": s} for n, s in texts]
    columns += [{"name": "DTCOMPCTBL", "type": "datetime"},
                {"name": "CDPRODUTO", "type": "string", "size": 10},
                {"name": "NMPRODUTO", "type": "string", "size": 50}]
    columns += [{"name": n, "type": "float"} for n in figures]
    columns += [{"name": "STATUS", "type": "string", "size": 8},
                {"name": "CDEMPRESA", "type": "string", "size": 2},
                {"name": "CDLOTE", "type": "string", "size": 20}]
    rows = [["0001", "Matriz", 46327.0, "P001", "Parafuso sextavado",
             100.0, 250.0, 50.0, 150.0, 2.67, 30.0, 80.0, 120.0, 320.0, "L", "01", "L2026-11"],
            ["0001", "Matriz", 46327.0, "P002", "Porca",
             10.0, 5.0, 0.0, 0.0, 0.5, 10.0, 5.0, 0.0, 0.0, "D", "01", "L2026-11"]]
    return {"table": {"columns": columns, "rows": rows}}


def serve():
    calls = []
    failure = []
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        disable_nagle_algorithm = True

        def log_message(self, *args):
            pass

        def send_json(self, status, body):
            data = json.dumps(body).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def read_json(self):
            return json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))) or b"null")

        def do_GET(self):
            if self.path == "/rpc/" + OBJECT:
                self.send_json(200, {"object": OBJECT,
                                     "methods": ["GetFechamentos", "VdLote", "GeraLote", "DesfasLote"]})
            elif self.path == "/test/calls":
                with lock:
                    self.send_json(200, list(calls))
            else:
                self.send_json(404, {"error": "Objeto não registrado no servidor de aplicação."})

        def do_POST(self):
            body = self.read_json()
            if self.path == "/test/fail":
                with lock:
                    failure[:] = [body]
                self.send_json(200, {})
                return
            if self.path != "/rpc/" + OBJECT:
                self.send_json(404, {"error": "Objeto não registrado no servidor de aplicação."})
                return
            with lock:
                calls.append({"method": body["method"], "params": body["params"]})
                refused = failure[0] if failure else None
            if body["method"] == "GetFechamentos":
                answer = {"failure": refused} if refused else closing_table()
            elif body["method"] == "VdLote":
                answer = {"table": {"columns": [{"name": "CDLOTE", "type": "string", "size": 20}],
                                    "rows": []}}
            else:
                answer = "OK"
            refs = {str(i + 1): p["ref"] for i, p in enumerate(body["params"])
                    if isinstance(p, dict) and "ref" in p}
            self.send_json(200, {"jsonrpc": "2.0", "id": body["id"],
                                 "result": {"answer": answer, "refs": refs}})

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(f"listening on 127.0.0.1:{server.server_address[1]}", flush=True)
    server.serve_forever()


def start_server():
    server = subprocess.Popen([sys.executable, __file__, "--serve"], stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    if not line.startswith("listening on 127.0.0.1:"):
        fail(f"the stand-in server did not start: {line!r}")
    return server, int(line.rsplit(":", 1)[1])


def server_request(port, path, body=None):
    import http.client
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT_S)
    try:
        if body is None:
            connection.request("GET", path)
        else:
            connection.request("POST", path, json.dumps(body), {"Content-Type": "application/json"})
        return json.loads(connection.getresponse().read())
    finally:
        connection.close()


# Every AT-SPI read goes to the application (no client cache); every wait is bounded.

def wait_for(what, probe, timeout=WAIT_S):
    end = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except Exception:  # an object that went away or is not there yet
            value = None
        if value:
            return value
        if time.monotonic() > end:
            fail(f"timed out waiting for {what}")
        time.sleep(0.05)


def states(accessible):
    import pyatspi
    return {pyatspi.stateToString(s) for s in accessible.getState().getStates()}


def find_where(root, test):
    """The first descendant of `root`, breadth first, that passes `test`."""
    pending = [root]
    while pending:
        node = pending.pop(0)
        if node is None:
            continue
        if test(node):
            return node
        if node.getRoleName() != "table":  # cells are read through the table interface
            pending.extend(node.getChildAtIndex(i) for i in range(node.childCount))
    return None


def find(root, role, name):
    return find_where(root, lambda node: node.getRoleName() == role and node.name == name)


def focused(root):
    """The controls under `root` that report the focus (Qt reports it for their window too)."""
    found = []
    pending = [root]
    while pending:
        node = pending.pop(0)
        if node.getRoleName() != "frame" and "focused" in states(node):
            found.append((node.getRoleName(), node.name))
        if node.getRoleName() != "table":
            pending.extend(node.getChildAtIndex(i) for i in range(node.childCount))
    return found


def text_of(edit):
    return edit.queryText().getText(0, -1)


def press(button):
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        fail(f"{button.name!r} offers no press action (actions: {names})")
    action.doAction(names.index("Press"))


def keys(text):
    from gi.repository import Atspi
    Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)


def key(keysym):
    from gi.repository import Atspi
    Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)


TAB, ESCAPE = 0xFF09, 0xFF1B


def check(condition, message):
    if not condition:
        fail(message)


def drive(app, port):
    import pyatspi

    screen = wait_for("the screen's window", lambda: find(app, "frame", SCREEN))
    branch = wait_for("the branch code field", lambda: find(screen, "text", "Filial"))
    date = find(screen, "text", "Data")
    branch_name = find(screen, "text", "Nome da Filial")
    batch = find(screen, "text", "Lote")
    generate = find(screen, "push button", "Gera Lote Contábil de Saídas")
    cancel = find(screen, "push button", "Cancela Lote Contábil de Saídas")
    verify = find(screen, "push button", "Verificar (F5)")
    search = find(screen, "push button", "Pesquisar")
    grid = find(screen, "table", "Produtos")
    status = find(screen, "label", "Status")
    for control, name in [(date, "Data"), (branch_name, "Nome da Filial"), (batch, "Lote"),
                          (generate, "Gera Lote"), (cancel, "Cancela Lote"),
                          (verify, "Verificar"), (search, "Pesquisar"), (grid, "Produtos"),
                          (status, "Status")]:
        check(control is not None, f"no control named {name!r}")
    navigator = find(screen, "tool bar", "Navegador")
    check(navigator is not None, "no navigator")
    check([navigator.getChildAtIndex(i).name for i in range(navigator.childCount)] ==
          ["Primeiro", "Anterior", "Próximo", "Último"], "the navigator's buttons are unnamed")

    labelled = [t.name for r in branch.getRelationSet()
                if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
                for t in (r.getTarget(i) for i in range(r.getNTargets()))]
    check(labelled == ["Filial"], f"the branch code field is labelled by {labelled}")
    wait_for("the focus in the branch code field", lambda: "focused" in states(branch))
    check("editable" in states(branch), "the branch code field is not editable text")
    check("enabled" not in states(branch_name), "the branch name field is not reported disabled")
    for locked in (generate, cancel, batch):
        check("enabled" not in states(locked), f"{locked.name!r} is enabled before a load")

    # The search list: its filter and its rows are readable; Escape closes it.
    press(search)
    dialog = wait_for("the search list", lambda: find(app, "dialog", "Filial"))
    search_filter = wait_for("the search filter", lambda: find(dialog, "text", "Filtro"))
    wait_for("the focus in the search filter", lambda: "focused" in states(search_filter))
    rows = wait_for("the search list's rows", lambda: find(dialog, "table", "Filial")).queryTable()
    check(rows.nRows == 2 and rows.getAccessibleAt(1, 1).name == "Filial Campinas",
          "the search list does not show the branches")
    key(ESCAPE)
    wait_for("the search list to close", lambda: find(app, "dialog", "Filial") is None)
    wait_for("the focus back in the branch code field", lambda: "focused" in states(branch))

    # The branch through the editable-text interface, the date by keys: Tab selects the
    # date edit's text, so the typed date replaces it.
    branch.queryEditableText().setTextContents("1")
    wait_for("the branch code", lambda: text_of(branch) == "1")
    key(TAB)
    wait_for("the focus in the date edit", lambda: "focused" in states(date))
    check(text_of(branch) == "0001", f"the branch code reads {text_of(branch)!r}")
    wait_for("the branch name", lambda: text_of(branch_name) == "Matriz")
    keys("15/11/2026")
    wait_for("the typed date", lambda: text_of(date) == "15/11/2026")
    key(TAB)

    table = grid.queryTable()
    wait_for("the closing rows", lambda: table.nRows == 2)
    check(focused(screen) == [("table", "Produtos")], f"the focus is in {focused(screen)}")
    cells = [[table.getAccessibleAt(r, c).name for c in range(3)] for r in range(2)]
    check(cells == [["Parafuso sextavado", "100.00", "250.00"], ["Porca", "10.00", "5.00"]],
          f"the grid reads {cells}")
    check(table.getColumnHeader(0).name == "Produto", "the first column has no title")
    wait_for("the status line", lambda: status.description == "Status - Lote Contábil contabilizado")
    for unlocked in (generate, cancel, batch):
        check("enabled" in states(unlocked), f"{unlocked.name!r} is disabled after the load")
    check("editable" in states(batch), "the batch field is not editable text")
    press(navigator.getChildAtIndex(2))
    wait_for("the status line of the second row",
             lambda: status.description == "Status - Lote Contábil gerado e ainda não contabilizado")

    calls = server_request(port, "/test/calls")
    expected = ["0001", {"date": 46327.0}, {"date": 46356.0}]
    check([c["params"] for c in calls if c["method"] == "GetFechamentos"] == [expected],
          f"the server saw {calls}")

    # The verify button reloads; a pressed speed button moves no focus.
    press(verify)
    wait_for("the reload", lambda: len(server_request(port, "/test/calls")) == len(calls) + 1)
    last = server_request(port, "/test/calls")[-1]
    check(last == {"method": "GetFechamentos", "params": expected}, f"the reload sent {last}")
    check(focused(screen) == [("table", "Produtos")], "pressing the verify button moved the focus")

    # A failure report on the next reload shows in an error box, readable and pressable.
    server_request(port, "/test/fail", FAILURE)
    press(verify)
    box = wait_for("the error box", lambda: find(app, "alert", "Lvx"))
    check(find(box, "label", FAILURE) is not None, "the error box does not read the failure")
    press(wait_for("the error box's button", lambda: find(box, "push button", "OK")))
    wait_for("the error box to close", lambda: find(app, "alert", "Lvx") is None)
    check(table.nRows == 2, "the failed reload dropped the rows shown")


def inside(bin_dir):
    import pyatspi
    from gi.repository import Atspi

    with tempfile.TemporaryDirectory(prefix="lvx-a11y-") as work:
        database = os.path.join(work, "company.db")
        with sqlite3.connect(database) as db:
            db.execute("CREATE TABLE FILIAL (CDFILIAL CHAR(4) PRIMARY KEY, NMFILIAL VARCHAR(40), "
                       "CDEMPRESA CHAR(2))")
            db.executemany("INSERT INTO FILIAL VALUES (?, ?, ?)",
                           [("0001", "Matriz", "01"), ("0002", "Filial Campinas", "01")])
        server, port = start_server()
        config = os.path.join(work, "client.ini")
        with open(config, "w", encoding="utf-8") as f:
            f.write(f"[appserver]\nhost=127.0.0.1\nport={port}\ntimeout_ms=10000\n"
                    f"[database]\ndriver=QSQLITE\nname={database}\n")

        ready = os.path.join(work, "wm-ready")
        wm = subprocess.Popen(["openbox", "--startup", f"touch {ready}"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        host = None
        try:
            wait_for("the window manager", lambda: os.path.exists(ready))
            env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       LC_ALL="C.UTF-8")
            host = subprocess.Popen([os.path.join(bin_dir, "lvx-host"), "--config", config,
                                     "--open", "Pkg_Lvx47520", "--quit-after", str(DEADLINE_S * 1000)],
                                    env=env)

            def application():
                desktop = pyatspi.Registry.getDesktop(0)
                for i in range(desktop.childCount):
                    child = desktop.getChildAtIndex(i)
                    if child is not None and child.name == "lvx-host" and child.childCount:
                        return child
                return None

            app = wait_for("lvx-host on the accessibility bus", application)
            app.set_cache_mask(Atspi.Cache.NONE)
            main = app.getChildAtIndex(0)
            wait_for("the host's window to be active", lambda: "active" in states(main))
            drive(app, port)
        finally:
            for process in (host, wm, server):
                if process is not None and process.poll() is None:
                    process.terminate()
                    try:
                        process.wait(5)
                    except subprocess.TimeoutExpired:
                        process.kill()
                        process.wait()
    print("PASS")


def outside(bin_dir):
    for tool in ("Xvfb", "openbox", "dbus-run-session"):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed")
    if not any(os.access(path, os.X_OK) for path in BUS_LAUNCHERS):
        skip("at-spi2-core (the accessibility bus) is not installed")
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        import pyatspi  # noqa: F401
    except (ImportError, ValueError) as e:
        skip(f"python3-pyatspi is not usable from {sys.executable}: {e}")
    if not os.access(os.path.join(bin_dir, "lvx-host"), os.X_OK):
        fail(f"no lvx-host in {bin_dir}")

    started = time.monotonic()
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            fail("Xvfb did not start")
        # The accessibility bus and its registry start from the session bus and inherit its
        # environment: the display must be set before the bus starts.
        env = dict(os.environ, DISPLAY=f":{number}")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        inner = subprocess.Popen(["dbus-run-session", "--", sys.executable, __file__, "--inside",
                                  bin_dir], env=env, start_new_session=True)
        try:
            code = inner.wait(DEADLINE_S)
        except subprocess.TimeoutExpired:
            os.killpg(inner.pid, signal.SIGKILL)
            inner.wait()
            fail(f"the run took longer than {DEADLINE_S} s")
    finally:
        xvfb.terminate()
        xvfb.wait()
    print(f"AT-SPI run: {time.monotonic() - started:.1f} s")
    sys.exit(code)


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "--serve":
        serve()
    elif len(sys.argv) == 3 and sys.argv[1] == "--inside":
        inside(sys.argv[2])
    elif len(sys.argv) == 2:
        outside(sys.argv[1])
    else:
        sys.exit(__doc__)
