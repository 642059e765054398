# SPDX-License-Identifier: MIT
"""What the console's browser tests, screenshots and benchmark share: a real origin-server with the demo
companies and the office's staff, the exporter's real client (console_client), and a headless chromium.

ORIGIN_SERVER and ORIGIN_CONSOLE_CLIENT name the programs (ctest sets them)."""
import json
import os
import secrets
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as ready
from selenium.webdriver.support.ui import WebDriverWait

DEMO_REGISTRATION = 1001
DEMO_COMPANY_ID = 7
ARABIC = 0
ENGLISH = 1
START_TIMEOUT = 60
WAIT = 30
POLL = 0.05
WINDOW = (1280, 800)

# The office: login -> (name, admin).
STAFF = {
    'admin': ('مدير المكتب', True),
    'samer': ('سامر الخطيب', False),
    'lina': ('Lina Haddad', False),
}


def program(variable):
    path = os.environ.get(variable)
    if not path:
        raise RuntimeError(f'{variable} is not set: run the tests through ctest')
    return path


class Server:
    """origin-server on a fresh SQLite file: init, the demo companies with a random password, the office's
    staff with random passwords, then serve on an ephemeral loopback port."""

    def __init__(self, serve_args=()):
        self.binary = program('ORIGIN_SERVER')
        self.dir = tempfile.mkdtemp(prefix='origin-web-')
        self.db = 'sqlite:' + os.path.join(self.dir, 'chamber.db')
        self.key = os.path.join(self.dir, 'signing.key')
        self.password = 'Demo-' + secrets.token_hex(8)
        self.staff_passwords = {login: secrets.token_urlsafe(12) for login in STAFF}
        self.process = None
        try:
            self.command('init', '--signing-key', self.key)
            self.command('demo', '--password-stdin', stdin=self.password + '\n')
            for login, (name, admin) in STAFF.items():
                self.command('add-officer', '--login', login, '--name', name, *(['--admin'] if admin else []),
                             stdin=self.staff_passwords[login] + '\n')
            self.start(serve_args)
        except BaseException:
            self.close()
            raise

    def command(self, *args, stdin=''):
        done = subprocess.run([self.binary, args[0], '--db', self.db, *args[1:]], input=stdin, text=True,
                              capture_output=True, check=False)
        if done.returncode != 0:
            raise RuntimeError(f'origin-server {args[0]} failed: {done.stderr}')
        return done.stdout

    def start(self, serve_args):
        port_file = os.path.join(self.dir, 'port')
        if os.path.exists(port_file):
            os.remove(port_file)
        self.log_path = os.path.join(self.dir, 'server.log')
        with open(self.log_path, 'ab') as log:
            self.process = subprocess.Popen(
                [self.binary, 'serve', '--db', self.db, '--listen', '127.0.0.1:0', '--port-file', port_file,
                 '--signing-key', self.key,
                 '--login-free-failures', '1000', '--login-free-failures-per-address', '1000',
                 '--login-free-failures-per-registration', '1000', *serve_args],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        deadline = time.monotonic() + START_TIMEOUT
        while not read(port_file):
            if self.process.poll() is not None:
                raise RuntimeError('origin-server ended at start: ' + self.log())
            if time.monotonic() > deadline:
                raise RuntimeError('origin-server did not start')
            time.sleep(POLL)
        self.port = int(read(port_file))
        while http(self.url('/datasnap/health'))[0] != 200:
            if time.monotonic() > deadline:
                raise RuntimeError('origin-server did not become healthy')
            time.sleep(POLL)

    def restart(self, serve_args=()):
        """Stops serving and serves the same database again (on another port)."""
        self.stop()
        self.start(serve_args)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def url(self, path):
        return f'http://127.0.0.1:{self.port}{path}'

    @property
    def address(self):
        return f'127.0.0.1:{self.port}'

    def log(self):
        with open(self.log_path, encoding='utf-8', errors='replace') as f:
            return f.read()

    def close(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


def read(path):
    """A file's text, stripped; empty when there is none yet."""
    try:
        with open(path, encoding='utf-8') as f:
            return f.read().strip()
    except FileNotFoundError:
        return ''


def http(url, method='GET', body=None, headers=None):
    """One plain request: (status, headers as a dict with lower-case names, body bytes)."""
    request = urllib.request.Request(url, method=method, data=body, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=WAIT) as answer:
            return answer.status, {k.lower(): v for k, v in answer.headers.items()}, answer.read()
    except urllib.error.HTTPError as refused:
        return refused.code, {k.lower(): v for k, v in refused.headers.items()}, refused.read()
    except (urllib.error.URLError, ConnectionError):
        return 0, {}, b''


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


urllib.request.install_opener(urllib.request.build_opener(NoRedirect))


class ExporterClient:
    """The exporter's real client windows, off screen, in a process of their own (console_client)."""

    def __init__(self, server):
        self.process = subprocess.Popen([program('ORIGIN_CONSOLE_CLIENT'), '--server', server.address],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env={**os.environ, 'QT_QPA_PLATFORM': 'offscreen'})

    def call(self, what, **arguments):
        self.process.stdin.write(json.dumps({'do': what, **arguments}) + '\n')
        self.process.stdin.flush()
        for line in self.process.stdout:
            if line.startswith('@reply '):
                return json.loads(line[len('@reply '):])
        raise RuntimeError('console_client ended: ' + str(self.process.wait()))

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.write(json.dumps({'do': 'quit'}) + '\n')
            self.process.stdin.close()
            self.process.wait(timeout=WAIT)


def browser(language=None):
    """A headless chromium of its own (own profile, own cookies) at 1280 x 800."""
    options = Options()
    options.binary_location = '/usr/bin/chromium'
    for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                     f'--window-size={WINDOW[0]},{WINDOW[1]}', '--hide-scrollbars', '--force-device-scale-factor=1'):
        options.add_argument(argument)
    if language:
        options.add_argument(f'--lang={language}')
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    driver.set_window_size(*WINDOW)
    return driver


class Console:
    """One officer's browser on the console, with the waits that follow its pages."""

    def __init__(self, server, language=None):
        self.server = server
        self.driver = browser(language)

    def close(self):
        self.driver.quit()

    def wait(self, condition, timeout=WAIT):
        # A page drawn again while the condition reads it leaves it with elements gone: it reads again.
        return WebDriverWait(self.driver, timeout, poll_frequency=POLL,
                             ignored_exceptions=(StaleElementReferenceException,)).until(condition)

    def shown(self, what):
        """Waits until the console has drawn the page `what` (a hash such as '#/queue', or 'login')."""
        self.wait(lambda d: d.find_element(By.ID, 'main').get_attribute('data-shown') == what)

    def open(self, hash_=''):
        self.driver.get(self.server.url('/chamber/' + hash_))

    def go(self, hash_):
        """Moves to a page of the console as a link would, and waits until it is drawn."""
        self.driver.execute_script('location.hash = arguments[0]', hash_)
        self.shown(hash_)

    def log_in(self, login, password=None):
        self.open()
        self.shown('login')
        self.type('login', login)
        self.type('password', password if password is not None else self.server.staff_passwords[login])
        self.driver.find_element(By.ID, 'login-submit').click()

    def log_in_and_wait(self, login):
        self.log_in(login)
        self.wait(ready.presence_of_element_located((By.ID, 'who')))
        self.wait(lambda d: d.find_element(By.ID, 'main').get_attribute('data-shown') not in (None, 'login'))

    def type(self, element_id, text):
        box = self.driver.find_element(By.ID, element_id)
        box.clear()
        box.send_keys(text)

    def find(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def finds(self, css):
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def text(self, css):
        return self.find(css).text

    def queue_rows(self):
        """The queue's rows: the texts of their cells, keyed by certificate number."""
        rows = {}
        for row in self.finds('table.queue tbody tr'):
            rows[int(row.get_attribute('data-id'))] = [cell.text for cell in row.find_elements(By.TAG_NAME, 'td')]
        return rows

    def certificate(self, number):
        self.go(f'#/certificates/{number}')

    def act(self, action, reason=None):
        """Presses an action's button on a certificate's page, gives the reason if asked, confirms, and waits
        until the page is drawn again."""
        hash_ = self.driver.execute_script('return location.hash')
        self.find(f'#action-{action}').click()
        self.wait(ready.visibility_of_element_located((By.ID, 'confirm-yes')))
        if reason is not None:
            self.type('reason', reason)
        self.driver.execute_script("document.getElementById('main').removeAttribute('data-shown')")
        self.find('#confirm-yes').click()
        self.shown(hash_)

    def field(self, name):
        """A certificate field's shown text, by its column name."""
        return self.find(f'#fields dd[data-name="{name}"]').text

    def api_session(self):
        """The browser's session cookie and CSRF token, for requests made outside the browser."""
        cookie = self.driver.get_cookie('origin_staff')
        token = self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch('api/me', {credentials: 'same-origin'}).then(r => r.json()).then(me => done(me.csrf));")
        return cookie['value'], token


class CompanyApi:
    """The company's side of the server over plain HTTP, as the client's wire format has it: what the record
    and the lists hold, read apart from the console."""

    def __init__(self, server, registration, password):
        self.server = server
        status, headers, body = self.post('/datasnap/rest/TServerMethods1/IsOk', [registration, password])
        if status != 200 or json.loads(body)['result'] != [1] or 'x-session-token' not in headers:
            raise RuntimeError(f'the company did not log in: {status} {body!r}')
        self.token = headers['x-session-token']

    def post(self, path, body):
        headers = {'Content-Type': 'application/json'}
        if getattr(self, 'token', None):
            headers['Authorization'] = f'Bearer {self.token}'
        return http(self.server.url(path), 'POST', json.dumps(body).encode('utf-8'), headers)

    def call(self, method, *inputs):
        status, _, body = self.post(f'/datasnap/rest/TServerMethods1/{method}', list(inputs))
        if status != 200:
            raise RuntimeError(f'{method}: {status} {body!r}')
        return json.loads(body)['result'][0]

    def rows(self, provider, **params):
        """A provider's rows as dicts by field name."""
        status, _, body = self.post(f'/datasnap/provider/{provider}/open', {'params': params})
        if status != 200:
            raise RuntimeError(f'{provider}: {status} {body!r}')
        answer = json.loads(body)
        names = [field['name'] for field in answer['fields']]
        return [dict(zip(names, row)) for row in answer['rows']]

    def names(self, provider, key, **params):
        """A list's Description by its key (as text)."""
        return {str(row[key]): row['Description'] for row in self.rows(provider, **params)}


def set_width(driver, width, height=WINDOW[1]):
    """Lays the page out as a screen `width` CSS pixels wide (a phone at 390)."""
    driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                           {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': width < 600})


AXE = Path(__file__).resolve().parents[2] / '.deps' / 'npm' / 'node_modules' / 'axe-core' / 'axe.min.js'


def axe_violations(driver):
    """axe-core's violations on the page as drawn: [(rule, [targets])]. axe-core comes from npm through
    scripts/install-deps.sh."""
    if not AXE.exists():
        raise RuntimeError(f'{AXE} is missing: run scripts/install-deps.sh')
    driver.execute_script(AXE.read_text(encoding='utf-8'))
    result = driver.execute_async_script(
        'const done = arguments[arguments.length - 1];'
        "axe.run(document, {resultTypes: ['violations']}).then(r => done(r.violations.map("
        'v => [v.id, v.nodes.map(n => n.target.join(" "))])), e => done([["axe failed", [String(e)]]]));')
    return [tuple(v) for v in result]


# The boxes of the page that do not fit: sideways scrolling, and every code, number, date or amount with its
# unit that broke over lines or stands out of the screen.
LAYOUT_FAULTS = """
const faults = [];
const width = document.documentElement.clientWidth;
if (document.documentElement.scrollWidth > width + 1)
  faults.push('the page scrolls sideways: ' + document.documentElement.scrollWidth + ' > ' + width);
for (const el of document.querySelectorAll(arguments[0])) {
  const rects = [...el.getClientRects()].filter((r) => r.width > 0);
  if (!rects.length) continue;
  const text = el.textContent.trim();
  if (rects.length > 1 && new Set(rects.map((r) => Math.round(r.top))).size > 1)
    faults.push('broken over lines: ' + text);
  for (const r of rects)
    if (r.left < -1 || r.right > width + 1) faults.push('out of the screen: ' + text);
}
return faults;
"""
CODES = 'bdi.code, bdi[dir="ltr"], .measure, .state'


def layout_faults(driver, selector=CODES):
    return driver.execute_script(LAYOUT_FAULTS, selector)
