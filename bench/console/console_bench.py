#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Time to the queue's first page in the browser against a static page of the same size from the same
server. Not part of the test run.

The server holds one company's CERTIFICATES certificates (sent by origin-load, the product's own client
connection). An officer's headless chromium, logged in and warmed up, then loads in turn, ROUNDS times:
  - the console's queue (/chamber/#/queue, 50 rows): from navigation to the rows drawn (the console's
    'console-shown' User Timing mark): the page, its modules, the session, the queue and the companies;
  - a static page of the same size (the queue page as drawn, saved without its scripts) with the same
    stylesheet, served by the same server (`serve --console-dir`, both from memory): from navigation to
    its load event.
Prints medians, the 90th percentiles and the ratio.

Usage: bench/console/console_bench.py BUILD_DIR   (a build with the benchmarks: origin-server, origin-load)"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / 'tests' / 'web'))

from webconsole import DEMO_REGISTRATION, Console, Server  # noqa: E402

CERTIFICATES = int(os.environ.get('BENCH_CERTIFICATES', '500'))
ROUNDS = int(os.environ.get('BENCH_ROUNDS', '30'))
WARM_UP = 3
STATIC = 'static.html'

QUEUE_SHOWN = """
const mark = performance.getEntriesByName('console-shown').pop();
return mark ? mark.startTime : null;"""
STATIC_LOADED = """
const nav = performance.getEntriesByType('navigation')[0];
return nav && nav.loadEventEnd > 0 ? nav.loadEventEnd : null;"""


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def load_queue(console):
    console.driver.get('about:blank')
    console.open('#/queue')
    console.shown('#/queue')
    return console.driver.execute_script(QUEUE_SHOWN)


def load_static(console):
    console.driver.get('about:blank')
    console.driver.get(console.server.url('/chamber/' + STATIC))
    return console.wait(lambda d: d.execute_script(STATIC_LOADED))


def main(build):
    os.environ['ORIGIN_SERVER'] = str(build / 'chamber' / 'origin-server')
    load = build / 'bench' / 'load' / 'origin-load'
    pages = Path(tempfile.mkdtemp(prefix='origin-console-bench-'))
    server = Server()
    console = None
    try:
        filled = subprocess.run([str(load), '--server', server.address, '--companies', '1', '--first-registration',
                                 str(DEMO_REGISTRATION), '--scenario', 'apply', '--iterations', str(CERTIFICATES)],
                                input=server.password + '\n', text=True, capture_output=True, check=False)
        if filled.returncode != 0:
            raise RuntimeError('origin-load failed: ' + filled.stderr)

        # The queue as drawn, without its scripts, is the static page; the server restarts with it beside
        # the console's own files.
        console = Console(server)
        console.log_in_and_wait('samer')
        console.go('#/queue')
        drawn = console.driver.execute_script(
            "const copy = document.documentElement.cloneNode(true);"
            "copy.querySelectorAll('script').forEach(s => s.remove());"
            "return '<!DOCTYPE html>\\n' + copy.outerHTML;")
        for source in (ROOT / 'chamber' / 'console').iterdir():
            if source.suffix in ('.html', '.css', '.js', '.svg'):
                shutil.copy(source, pages / source.name)
        queue_bytes = len(drawn.encode('utf-8'))
        (pages / STATIC).write_text(drawn, encoding='utf-8')
        server.restart(['--console-dir', str(pages)])

        # The session lives in the database, and cookies do not depend on the port: still logged in.
        console.open('#/queue')
        console.shown('#/queue')
        for _ in range(WARM_UP):
            load_queue(console)
            load_static(console)
        queue, static = [], []
        for _ in range(ROUNDS):
            queue.append(load_queue(console))
            static.append(load_static(console))
        rows = console.driver.execute_script("return document.querySelectorAll('table.queue tbody tr').length")
        print(f'certificates stored: {CERTIFICATES}; rows on the first page: {rows}; '
              f'page as drawn: {queue_bytes} bytes; rounds: {ROUNDS}')
        print(f'queue, navigation to rows shown: median {statistics.median(queue):.1f} ms, '
              f'p90 {percentile(queue, 0.9):.1f} ms')
        print(f'static page of the same size, navigation to load: median {statistics.median(static):.1f} ms, '
              f'p90 {percentile(static, 0.9):.1f} ms')
        print(f'ratio of the medians: {statistics.median(queue) / statistics.median(static):.2f}')
    finally:
        if console:
            console.close()
        server.close()
        shutil.rmtree(pages, ignore_errors=True)


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(Path(sys.argv[1]).resolve())
