#!/usr/bin/env python3
"""The web echo list in a real browser: tarvik Export /h /l writes the page of a small
system with ListTraffic, headless Chromium opens it, and the test reads the rows, sorts by
a column (both ways, the message counts as numbers), filters by typed words and checks
that a description with markup characters shows as text.

Usage: echolist_browser.py <tarvik binary>; TRV_TARVIK_BINARY, when set, names another
one (an installed program). Exits 77 (a skip for CTest) when Chromium, its driver or the
Python WebDriver client is missing."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77

OWN_CFG = """Address 2:5020/9999
NetMail {root}/netmail
SquishCfg {root}/squish.cfg
QueueFile {root}/tarvik.que
ListTraffic
Node 2:5020/1 apple AB
Node 2:5020/2 pear A
Node 2:5020/3 plum A
EchoArea FIDO.SYSOP A "Talk among sysops"
EchoArea DEMO.CHAT A "Anything goes" 2:5020/3
EchoArea DEMO.MARKUP B "Use <b> & 'quotes'"
EchoArea DEMO.TECH B "Hardware and software"
"""

# FIDO.SYSOP and DEMO.CHAT have *.MSG folders, DEMO.MARKUP is passthru and the base of
# DEMO.TECH was never made.
SQUISH_CFG = """EchoArea FIDO.SYSOP {root}/sysop 2:5020/1 2
EchoArea DEMO.CHAT {root}/chat 2:5020/1 2
EchoArea DEMO.MARKUP {root}/markup -0
EchoArea DEMO.TECH {root}/tech -$ 2:5020/2
"""

# The messages of each folder: their count, and the date the newest was written.
FOLDERS = {"sysop": (3, (2026, 11, 2)), "chat": (12, (2026, 12, 30))}

# Tag, group, description, links, messages, last message, linked nodes: the rows in
# configuration order.
ROWS = [
    ["FIDO.SYSOP", "A", "Talk among sysops", "2", "3", "2026-11-02", "2:5020/1, 2:5020/2"],
    ["DEMO.CHAT", "A", "Anything goes", "3", "12", "2026-12-30",
     "2:5020/1, 2:5020/2, 2:5020/3 (passive)"],
    ["DEMO.MARKUP", "B", "Use <b> & 'quotes'", "0", "", "passthru", ""],
    ["DEMO.TECH", "B", "Hardware and software", "1", "", "no base", "2:5020/2"],
]


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


def find_browser():
    try:
        from selenium import webdriver  # noqa: F401
    except ImportError:
        skip("the Python WebDriver client (python3-selenium) is not installed")
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        skip("chromium or chromedriver is not installed")
    return chromium, driver


def write_folder(folder, count, newest):
    """Messages 1 to count, each a 190-byte header and a line of text; the last one is
    written on the newest date, the others a year before."""
    os.makedirs(folder)
    year, month, day = newest
    for number in range(1, count + 1):
        written = ((year - (number < count) - 1980) << 9) | (month << 5) | day
        header = bytearray(190)
        header[0:3] = b"Bob"
        header[36:39] = b"All"
        header[72:74] = b"Hi"
        struct.pack_into("<HH", header, 176, written, 0x6000)
        with open(os.path.join(folder, "%d.msg" % number), "wb") as f:
            f.write(bytes(header) + b"Hi\r\0")


def make_page(tarvik, root):
    os.makedirs(os.path.join(root, "netmail"))
    for name, (count, newest) in FOLDERS.items():
        write_folder(os.path.join(root, name), count, newest)
    with open(os.path.join(root, "Tarvik.CFG"), "w") as f:
        f.write(OWN_CFG.format(root=root))
    with open(os.path.join(root, "squish.cfg"), "w") as f:
        f.write(SQUISH_CFG.format(root=root))
    env = dict(os.environ)
    env.pop("SQUISH", None)
    run = subprocess.run([tarvik, "Export", "/h", "/l"], cwd=root, env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    if run.returncode != 0:
        sys.exit("tarvik Export failed (%d): %s" % (run.returncode, run.stderr.decode()))
    page = os.path.join(root, "areas.html")
    with open(page, "wb") as f:
        f.write(run.stdout)
    return page


def start_browser(chromium, driver, profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to start as root without it
    return webdriver.Chrome(service=Service(executable_path=driver), options=options)


def visible_rows(browser):
    from selenium.webdriver.common.by import By
    rows = []
    for tr in browser.find_elements(By.CSS_SELECTOR, "#areas tbody tr"):
        if tr.is_displayed():
            rows.append([td.text for td in tr.find_elements(By.TAG_NAME, "td")])
    return rows


def check(what, got, want):
    if got != want:
        sys.exit("%s:\n  got  %r\n  want %r" % (what, got, want))


def main():
    tarvik = os.environ.get("TRV_TARVIK_BINARY") or sys.argv[1]
    chromium, driver = find_browser()
    from selenium.webdriver.common.by import By
    with tempfile.TemporaryDirectory(prefix="trvk-browser-") as root:
        page = make_page(tarvik, os.path.join(root, "fido"))
        browser = start_browser(chromium, driver, os.path.join(root, "profile"))
        try:
            browser.get("file://" + page)
            check("title", browser.title, "Echo areas of 2:5020/9999")
            heads = [th.text.strip(" \u25b2\u25bc")
                     for th in browser.find_elements(By.CSS_SELECTOR, "#areas thead th")]
            check("column heads", heads, ["Tag", "Group", "Description", "Links", "Messages",
                                 "Last message", "Linked nodes"])
            check("rows as written", visible_rows(browser), ROWS)
            # The markup of the description is text, not an element.
            check("elements in the cells", browser.find_elements(By.CSS_SELECTOR, "#areas td b"), [])

            links = browser.find_element(By.XPATH, "//th[button[starts-with(., 'Links')]]/button")
            links.click()
            by_links = sorted(ROWS, key=lambda r: int(r[3]))
            check("sorted by links", visible_rows(browser), by_links)
            links.click()
            check("sorted by links, the other way", visible_rows(browser), by_links[::-1])
            browser.find_element(By.XPATH, "//th/button[starts-with(., 'Tag')]").click()
            by_tag = sorted(ROWS, key=lambda r: r[0])
            check("sorted by tag", visible_rows(browser), by_tag)
            # Counts sort as numbers (3 before 12); an area without a count sorts as none,
            # the areas of equal count staying in the order they had.
            messages = browser.find_element(By.XPATH, "//th/button[starts-with(., 'Messages')]")
            messages.click()
            by_messages = sorted(by_tag, key=lambda r: int(r[4] or 0))
            check("sorted by messages", visible_rows(browser), by_messages)
            messages.click()
            check("sorted by messages, the other way", visible_rows(browser),
                  sorted(by_messages, key=lambda r: int(r[4] or 0), reverse=True))

            filter_box = browser.find_element(By.ID, "filter")
            filter_box.send_keys("demo SOFTWARE")
            check("filtered by two words", visible_rows(browser), [ROWS[3]])
            filter_box.clear()
            filter_box.send_keys("2:5020/3")
            check("filtered by a linked address", visible_rows(browser), [ROWS[1]])
            for _ in range(len("2:5020/3")):
                filter_box.send_keys("\b")
            check("filter emptied", len(visible_rows(browser)), len(ROWS))
        finally:
            browser.quit()
    print("echo list page: rows, sorting and filter checked in " + chromium)


if __name__ == "__main__":
    main()
