#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

"""A headless browser against tc8018-web on a followed file: the overview and the run page
show the rows, an appended row reaches the page, the chart zooms and reads under the
pointer, a login acknowledges an alarm that the viewer's command line then shows and a
publisher on the same file tells the broker, the downloads are the command line's bytes, a test name holding markup is text, and a change
without the session's token is refused. The screenshots stay in the folder given."""

import json
import os
import re
import socket
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

if not all(os.path.exists(p) for p in ["/usr/bin/chromium", "/usr/bin/chromedriver"]):
    print("SKIP: chromium and chromium-driver are not installed: run scripts/install-deps")
    sys.exit(77)
if not (shutil.which("mosquitto") or os.path.exists("/usr/sbin/mosquitto")) or not shutil.which("mosquitto_sub"):
    print("SKIP: mosquitto and mosquitto-clients are not installed: run scripts/install-deps")
    sys.exit(77)
try:
    from selenium import webdriver
except ImportError:
    print("SKIP: python3-selenium is not installed: run scripts/install-deps")
    sys.exit(77)

from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

WEB, VIEW, PUBLISH, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
MOSQUITTO = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
TEST_NAME = "oven <script>document.title='owned'</script>"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def wait_for(what, condition, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            if condition():
                return
        except Exception:  # the page is changing under the check
            pass
        time.sleep(0.05)
    fail(what)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def read_lines(path):
    with open(path, errors="replace") as f:
        return f.read().splitlines()


def start_broker(work, processes):
    """Debian's mosquitto on a free port, with a subscriber on the alarm topic that has its
    subscription before the publisher starts (alarm messages are not retained)."""
    port = free_port()
    config = os.path.join(work, "mosquitto.conf")
    with open(config, "w") as f:
        f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n" % port)
        if os.geteuid() == 0:
            f.write("user root\n")  # as root, mosquitto changes to its own user
    processes.append(subprocess.Popen([MOSQUITTO, "-c", config], stdout=subprocess.DEVNULL,
                                      stderr=open(os.path.join(work, "broker.log"), "w")))
    wait_for("mosquitto takes no connections on port %d" % port,
             lambda: socket.create_connection(("127.0.0.1", port), 0.5).close() or True, 10)
    heard = os.path.join(work, "alarm.messages")
    processes.append(subprocess.Popen(["stdbuf", "-oL", "mosquitto_sub", "-d", "-h", "127.0.0.1", "-p", str(port), "-q", "1",
                                       "-t", "tc8018/web-test/alarm"], stdout=open(heard, "w"),
                                      stderr=subprocess.STDOUT))
    wait_for("mosquitto_sub did not subscribe", lambda: any("SUBACK" in l for l in read_lines(heard)), 10)
    return port, heard


def alarm_messages(heard):
    messages = []
    for line in read_lines(heard):
        if line.startswith("{"):
            try:
                messages.append(json.loads(line))
            except ValueError:  # a line still being written
                pass
    return messages


def row(minute, vin0):
    return "12/18/2026,09:%02d,%s,+0.0100,,,,,,\r\n" % (minute, vin0)


def main():
    os.makedirs(SHOTS, exist_ok=True)
    work = tempfile.mkdtemp()
    data = os.path.join(work, "8018.txt")
    with open(data, "w", newline="") as f:
        f.write("Start," + TEST_NAME + "\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                ",,Type K,+/- 1V,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n")
        for m, v in enumerate(["+0020.0", "+0045.0", "+0080.0", "+0112.5", "+0095.0"]):
            f.write(row(10 + m, v))
    limits = os.path.join(work, "limits.ini")
    with open(limits, "w") as f:
        f.write("[Vin0]\ncriticalHigh=100\nlatch=true\n")
    users = os.path.join(work, "users")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), QT_QPA_PLATFORM="offscreen")
    subprocess.run([WEB, "--add-user", "alice", "--users", users], input=b"a-long-password\n",
                   env=env, check=True, stdout=subprocess.DEVNULL)
    settings = os.path.join(work, "web.conf")
    with open(settings, "w") as f:
        f.write("listen = 127.0.0.1:0\nfile.oven = %s\nlimits.oven = %s\nusers = %s\n" % (data, limits, users))
    env["XDG_STATE_HOME"] = os.path.join(work, "state")
    log = open(os.path.join(work, "web.log"), "w+")
    processes = []
    driver = None
    try:
        server = subprocess.Popen([WEB, "--settings", settings], env=env, stderr=log)
        processes.append(server)
        broker, heard = start_broker(work, processes)
        processes.append(subprocess.Popen([PUBLISH, "--host", "127.0.0.1", "--port", str(broker), "--id", "web-test",
                                           "--limits", limits, data], env=env, stdout=subprocess.DEVNULL,
                                          stderr=open(os.path.join(work, "publish.log"), "w")))
        port = None
        for _ in range(100):
            log.seek(0)
            found = re.search(r"serving on port (\d+)", log.read())
            if found:
                port = int(found.group(1))
                break
            time.sleep(0.1)
        if not port:
            fail("tc8018-web did not start")
        base = "http://127.0.0.1:%d" % port

        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                         "--disable-background-networking", "--disable-extensions",
                         "--disable-sync", "--no-first-run", "--disable-default-apps",
                         "--window-size=1280,1000", "--user-data-dir=" + os.path.join(work, "chrome")]:
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        driver.set_page_load_timeout(60)

        # The overview: the last row's readings, the worst alarm, the test name as text.
        driver.get(base + "/")
        card = driver.find_element(By.CSS_SELECTOR, ".card")
        if "95.0" not in card.text or "critical high" not in card.text:
            fail("the overview's card lacks the last reading or the alarm: " + card.text)
        if "<script>" not in card.find_element(By.CSS_SELECTOR, ".name").text:
            fail("the test name is not shown as text")
        if driver.title == "owned" or len(driver.find_elements(By.TAG_NAME, "script")) != 1:
            fail("the test name's markup became part of the page")
        driver.save_screenshot(os.path.join(SHOTS, "overview.png"))

        # The run page: its chart drawn, followed.
        driver.get(base + "/file/oven")
        image = driver.find_element(By.ID, "chart-image")
        wait_for("the chart was not drawn",
                 lambda: driver.execute_script("return arguments[0].complete && arguments[0].naturalWidth", image) > 0
                 and "x0=" in image.get_attribute("src"))
        driver.save_screenshot(os.path.join(SHOTS, "run.png"))
        # A row appended reaches the page.
        appended = time.monotonic()
        with open(data, "a", newline="") as f:
            f.write(row(15, "+0099.0"))
        live = driver.find_element(By.ID, "live")
        wait_for("the appended row did not reach the page", lambda: live.text == "6 rows", 10)
        took = time.monotonic() - appended
        wait_for("the chart was not drawn again with the new row",
                 lambda: image.get_attribute("data-rows") == "6")
        # Zoom: the chart is drawn again over half the span.
        before = image.get_attribute("src")
        driver.find_element(By.ID, "zoom-in").click()
        wait_for("zooming did not draw the chart again", lambda: image.get_attribute("src") != before)
        span = lambda src: int(re.search(r"x1=(\d+)", src).group(1)) - int(re.search(r"x0=(\d+)", src).group(1))
        if not span(image.get_attribute("src")) * 2 <= span(before) + 1000:
            fail("zooming in did not halve the span: %s then %s" % (before, image.get_attribute("src")))
        # The reading under the pointer.
        box = driver.find_element(By.ID, "chart")
        readout = driver.find_element(By.ID, "readout")
        ActionChains(driver).move_to_element(box).move_by_offset(5, 0).perform()
        wait_for("no reading under the pointer", lambda: "Vin 0:" in readout.text)
        driver.save_screenshot(os.path.join(SHOTS, "zoomed.png"))

        # A download is the command line's bytes.
        for name, command in [("1.csv", [VIEW, "--csv", "1", data])]:
            with urllib.request.urlopen(base + "/file/oven/run/" + name) as answer:
                served = answer.read()
            wanted = subprocess.run(command, env=env, check=True, capture_output=True).stdout
            if served != wanted:
                fail("the %s download differs from %s" % (name, " ".join(command)))
        image_path = os.path.join(work, "cli.png")
        subprocess.run([VIEW, "--image", "1", data, image_path, "--limits", limits], env=env, check=True)
        with urllib.request.urlopen(base + "/file/oven/run/1.png") as answer, open(image_path, "rb") as f:
            if answer.read() != f.read():
                fail("the PNG download differs from tc8018-view --image")

        # Log in and acknowledge the latched critical alarm.
        driver.get(base + "/login?back=/file/oven")
        driver.find_element(By.NAME, "user").send_keys("alice")
        driver.find_element(By.NAME, "password").send_keys("a-long-password")
        driver.find_element(By.CSS_SELECTOR, "form.login button").click()
        wait_for("the login did not lead back to the run page", lambda: driver.current_url.endswith("/file/oven"))
        buttons = driver.find_elements(By.XPATH, "//table[@class='alarms']//button[text()='Acknowledge']")
        if not buttons:
            fail("no alarm to acknowledge after the login")
        buttons[0].click()
        wait_for("the acknowledgement is not shown", lambda: "by alice" in driver.find_element(By.ID, "alarms").text)
        driver.execute_script("document.getElementById('alarms').scrollIntoView()")
        driver.save_screenshot(os.path.join(SHOTS, "acknowledged.png"))
        alarms = subprocess.run([VIEW, "--alarms", "1", data, "--limits", limits], env=env,
                                check=True, capture_output=True, text=True).stdout
        if "alice" not in alarms:
            fail("the viewer does not see the acknowledgement:\n" + alarms)
        # The publisher reads the same store and tells the broker who acknowledged.
        told = lambda: [m for m in alarm_messages(heard) if m.get("state") == "acknowledged"
                        and m.get("channel") == 0 and m.get("level") == "critical"]
        wait_for("the broker was not told the acknowledgement; it heard:\n%s\npublisher: %s" %
                 ("\n".join(read_lines(heard)), "".join(open(os.path.join(work, "publish.log")).readlines())),
                 lambda: told(), 10)
        if told()[0].get("by") != "alice" or not told()[0].get("acknowledged"):
            fail("the broker's acknowledgement does not say who and when: %r" % told()[0])

        # A change without the session's token is refused.
        cookie = driver.get_cookie("tc8018_session")
        if not cookie or not cookie.get("httpOnly") or cookie.get("sameSite") != "Strict":
            fail("the session cookie is not HttpOnly and SameSite=Strict: %r" % cookie)
        request = urllib.request.Request(base + "/file/oven/acknowledge", data=b"run=1&alarm=0%2Fhigh%2Fcritical%2F3",
                                         headers={"Cookie": "tc8018_session=" + cookie["value"]})
        try:
            urllib.request.urlopen(request)
            fail("a change without the token was taken")
        except urllib.error.HTTPError as error:
            if error.code != 403:
                fail("a change without the token got %d, not 403" % error.code)
        print("PASS: overview, run page, a new row on the page in %.2f s, zoom, readout, downloads, "
              "login and acknowledgement seen by the viewer and the broker, markup as text, token required; "
              "screenshots in %s" % (took, SHOTS))
    finally:
        if driver:
            driver.quit()
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
