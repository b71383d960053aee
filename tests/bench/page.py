"""The report page of the city example (a 250 m grid): its size and the
time headless Chromium takes to draw it, from the start of loading the file
to the end of the page's own script (the median of three loads).

    page.py ZEB2_EXPORT SOURCE_DIR"""

import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python", "page"))
import browser  # noqa: E402


def main():
    export, source = sys.argv[1], sys.argv[2]
    if not browser.available():
        print("page: no chromium and chromedriver, not measured")
        return
    with tempfile.TemporaryDirectory() as d:
        page = os.path.join(d, "city.html")
        subprocess.run([export, os.path.join(source, "examples", "city.deck"), "--crs",
                        "EPSG:25833", "--grid", "250", "--extent", "344,5797,366,5813",
                        "--limit", "SO2=40", "--html", page], check=True, capture_output=True)
        size = os.path.getsize(page)
        times = []
        with browser.browser() as driver:
            for _ in range(3):
                browser.open_page(driver, page)
                times.append(driver.execute_script(
                    "var t = performance.timing;"
                    "return t.loadEventEnd - t.navigationStart;"))
        print("page: the city example's report page (250 m grid) is %d bytes (%.2f MB); "
              "headless Chromium draws it in %d ms (median of 3)"
              % (size, size / 1e6, statistics.median(times)))


if __name__ == "__main__":
    main()
