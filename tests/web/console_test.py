# SPDX-License-Identifier: MIT
"""The officers' console in a real browser against a real origin-server. Every certificate here was sent by
the exporter's real client windows (console_client); none is inserted over raw HTTP.

Run through ctest (tests/web/CMakeLists.txt), one group (class) per ctest test."""
import re
import shutil
import tempfile
import unittest
from pathlib import Path

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as ready

from webconsole import (ARABIC, DEMO_COMPANY_ID, DEMO_REGISTRATION, ENGLISH, STAFF, Console, ExporterClient,
                        Server, http)

CONSOLE_SOURCES = Path(__file__).resolve().parents[2] / 'chamber' / 'console'
ISSUED_NUMBER = re.compile(r'^[A-Z0-9]+-\d{4}-\d{6}$')
COMPANY_AR = 'شركة الخليل للصناعات الغذائية'
IMPORTER_AR = 'شركة عمان للتجارة العامة'
IMPORTER_EN = 'Amman General Trading Co.'
TWO_LINES = [{'line': 1, 'quantity': '10', 'packages': '5', 'amount': '100.5'},
             {'line': 2, 'quantity': '4', 'packages': '2', 'amount': '20'}]


class ConsoleCase(unittest.TestCase):
    """A server and the exporter's client for the whole group; browsers per test."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        cls.client = ExporterClient(cls.server)
        started = cls.client.call('start', registration=DEMO_REGISTRATION, password=cls.server.password,
                                  language=ARABIC)
        if started.get('orgId') != DEMO_COMPANY_ID:
            cls.tearDownClass()
            raise RuntimeError(f'the client did not log in: {started}')

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.server.close()

    def console(self, language=None):
        console = Console(self.server, language)
        self.addCleanup(console.close)
        return console

    def sent(self, reply):
        """The client's answer to a command that must have gone through without a box or a check failing."""
        self.assertTrue(reply['ok'], reply)
        self.assertEqual(reply['errors'], [], reply)
        self.assertEqual(reply['failures'], [], reply)
        self.assertEqual(reply['unused'], 0, reply)
        return reply

    def send(self, invoice, lines=TWO_LINES, **more):
        reply = self.sent(self.client.call('send', invoice=invoice, lines=lines, **more))
        self.assertIsInstance(reply['id'], int, reply)
        return reply['id']


class Headers(unittest.TestCase):
    """What every console answer carries, file by file, and what the files themselves may not hold."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    # path, status, content type, Cache-Control
    FILES = [
        ('/chamber/', 200, 'text/html; charset=utf-8', 'no-cache'),
        ('/chamber/index.html', 200, 'text/html; charset=utf-8', 'no-cache'),
        ('/chamber/app.js', 200, 'text/javascript; charset=utf-8', 'no-cache'),
        ('/chamber/certificate.js', 200, 'text/javascript; charset=utf-8', 'no-cache'),
        ('/chamber/style.css', 200, 'text/css; charset=utf-8', 'no-cache'),
        ('/chamber/icon.svg', 200, 'image/svg+xml', 'no-cache'),
        ('/chamber/missing.js', 404, 'text/plain; charset=utf-8', 'no-store'),
        ('/chamber/../datasnap/health', 404, 'text/plain; charset=utf-8', 'no-store'),
        ('/chamber/api/me', 401, 'application/json', 'no-store'),
    ]

    def assertSecurityHeaders(self, path, headers):
        policy = headers.get('content-security-policy', '')
        for rule in ("default-src 'none'", "script-src 'self'", "style-src 'self'", "frame-ancestors 'none'",
                     "base-uri 'none'"):
            self.assertIn(rule, policy, path)
        self.assertNotIn('unsafe-inline', policy, path)
        self.assertNotIn('unsafe-eval', policy, path)
        self.assertEqual(headers.get('x-content-type-options'), 'nosniff', path)

    def test_every_answer_carries_the_security_headers(self):
        for path, status, content_type, cache in self.FILES:
            with self.subTest(path=path):
                got, headers, _ = http(self.server.url(path))
                self.assertEqual(got, status)
                self.assertEqual(headers.get('content-type'), content_type)
                self.assertIn(cache, headers.get('cache-control', ''))
                self.assertSecurityHeaders(path, headers)

    def test_the_bare_address_moves_to_the_console(self):
        status, headers, _ = http(self.server.url('/chamber'))
        self.assertEqual(status, 301)
        self.assertEqual(headers.get('location'), '/chamber/')
        self.assertSecurityHeaders('/chamber', headers)

    def test_unchanged_files_are_not_sent_again(self):
        for path in ('/chamber/', '/chamber/app.js', '/chamber/style.css'):
            with self.subTest(path=path):
                status, headers, body = http(self.server.url(path))
                self.assertEqual(status, 200)
                etag = headers['etag']
                cases = [(etag, 304), (f'W/{etag}', 304), (f'"other", {etag}', 304), ('*', 304),
                         ('"other"', 200)]
                for sent, expected in cases:
                    got, again, again_body = http(self.server.url(path), headers={'If-None-Match': sent})
                    self.assertEqual(got, expected, sent)
                    self.assertEqual(again.get('etag'), etag)
                    self.assertEqual(again_body, b'' if expected == 304 else body)
                    self.assertSecurityHeaders(path, again)

    def test_only_get_is_served(self):
        for method in ('POST', 'PUT', 'DELETE'):
            with self.subTest(method=method):
                status, headers, body = http(self.server.url('/chamber/app.js'), method=method, body=b'{}',
                                             headers={'Content-Type': 'application/json'})
                self.assertEqual(status, 404)
                self.assertNotIn(b'import', body)

    def test_the_pages_hold_no_inline_script_or_style_and_never_parse_markup(self):
        _, _, page = http(self.server.url('/chamber/'))
        html = page.decode('utf-8')
        self.assertEqual(re.findall(r'<script(?![^>]*\bsrc=)[^>]*>', html), [])
        self.assertEqual(re.findall(r'\sstyle\s*=', html), [])
        self.assertEqual(re.findall(r'\son[a-z]+\s*=', html), [])
        for source in sorted(CONSOLE_SOURCES.glob('*.js')):
            with self.subTest(file=source.name):
                _, _, served = http(self.server.url('/chamber/' + source.name))
                self.assertEqual(served, source.read_bytes(), 'the server serves the file as built')
                text = served.decode('utf-8')
                for sink in ('innerHTML', 'outerHTML', 'insertAdjacentHTML', 'document.write', 'eval(',
                             'new Function', '.style.'):
                    self.assertNotIn(sink, text)

    def test_a_console_directory_replaces_the_built_in_files(self):
        pages = Path(tempfile.mkdtemp(prefix='origin-console-'))
        self.addCleanup(shutil.rmtree, pages, True)
        page = '<!DOCTYPE html><title>local</title>'.encode('utf-8')
        (pages / 'index.html').write_bytes(page)
        (pages / 'notes.txt').write_text('not a console file', encoding='utf-8')
        (pages / 'sub').mkdir()
        (pages / 'sub' / 'app.js').write_text('export {};', encoding='utf-8')
        server = Server(serve_args=['--console-dir', str(pages)])
        self.addCleanup(server.close)
        # path, status, body (None: any)
        for path, status, body in [('/chamber/', 200, page), ('/chamber/index.html', 200, page),
                                   ('/chamber/notes.txt', 404, None), ('/chamber/sub/app.js', 404, None),
                                   ('/chamber/app.js', 404, None)]:
            with self.subTest(path=path):
                got, headers, served = http(server.url(path))
                self.assertEqual(got, status)
                if body is not None:
                    self.assertEqual(served, body)
                self.assertSecurityHeaders(path, headers)
        # A directory without the console's index is refused at start.
        (pages / 'index.html').unlink()
        with self.assertRaisesRegex(RuntimeError, 'index.html'):
            Server(serve_args=['--console-dir', str(pages)])


class OfficersDay(ConsoleCase):
    """An officer's day: a certificate sent through the client windows is found, taken, returned with a
    reason, corrected and sent again by the client, taken again and issued; its number finds it."""

    def test_officers_day(self):
        number = self.send('INV-DAY-1')
        officer = self.console()
        officer.log_in_and_wait('samer')
        self.assertEqual(officer.text('#who'), f"المستخدم: {STAFF['samer'][0]}")

        # The queue finds it by its invoice number and shows what the office reads first.
        officer.go('#/queue?invoice=INV-DAY-1')
        rows = officer.queue_rows()
        self.assertEqual(list(rows), [number])
        cells = rows[number]
        self.assertEqual(cells[0], str(number))
        self.assertEqual(cells[1], 'مرسلة')
        self.assertEqual(cells[2], '')
        self.assertEqual(cells[3], COMPANY_AR)
        self.assertEqual(cells[4], 'INV-DAY-1')
        self.assertIn(cells[5], (IMPORTER_AR, IMPORTER_EN))
        self.assertTrue(cells[6].startswith('120.50'), cells[6])
        self.assertRegex(cells[8], r'\d')
        self.assertEqual(cells[9], '')

        # Its page: the fields by their printed names, the two goods lines, its history.
        self.find_and_open(officer, number)
        self.assertEqual(officer.field('BILLSERIAL'), 'INV-DAY-1')
        self.assertEqual(officer.find('#fields dt[data-name="BILLSERIAL"]').text, 'رقم الفاتورة')
        self.assertEqual(len(officer.finds('table.lines tbody tr')), 2)
        self.assertIn('100.50', officer.text('table.lines tbody tr:first-child'))
        self.assertEqual(self.actions(officer), ['take'])
        self.assertIn('إرسال', officer.text('table.history tbody tr:first-child'))

        # Taken: in review, held by the officer.
        officer.act('take')
        self.assertEqual(officer.text('.title-row .state'), 'قيد التدقيق')
        self.assertEqual(officer.text('#holder'), 'أنت')
        self.assertIn('return', self.actions(officer))

        # Returning asks for a reason: without one nothing happens.
        officer.find('#action-return').click()
        officer.wait(lambda d: officer.find('#confirm-yes').is_displayed())
        officer.find('#confirm-yes').click()
        self.assertEqual(officer.text('dialog .form-error'), 'اكتب السبب')
        officer.find('#confirm-no').click()
        self.assertEqual(officer.text('.title-row .state'), 'قيد التدقيق')
        reason = 'رقم الفاتورة ناقص: أضيفوا الحرف B'
        officer.act('return', reason)
        self.assertEqual(officer.text('.title-row .state'), 'معادة للتصحيح')
        self.assertEqual(officer.text('#reason'), reason)
        self.assertIn(reason, officer.text('table.history'))

        # The company corrects it in its client and sends it again: back in the queue, changed.
        self.sent(self.client.call('correct', id=number, invoice='INV-DAY-1B'))
        officer.driver.refresh()
        officer.shown(f'#/certificates/{number}')
        self.assertEqual(officer.text('.title-row .state'), 'مرسلة')
        self.assertEqual(officer.field('BILLSERIAL'), 'INV-DAY-1B')
        self.assertIn('تعديل', officer.text('table.history tbody tr:last-child'))

        # Taken again and issued: its issued number is shown and finds it in the queue.
        officer.act('take')
        officer.act('issue')
        self.assertEqual(officer.text('.title-row .state'), 'صادرة')
        issued = officer.text('#issued-number')
        self.assertRegex(issued, ISSUED_NUMBER)
        self.assertEqual(self.actions(officer), ['revoke'])
        officer.go(f'#/queue?number={issued}')
        rows = officer.queue_rows()
        self.assertEqual(list(rows), [number])
        self.assertEqual(rows[number][1], 'صادرة')
        self.assertEqual(rows[number][2], issued)

        # The dashboard counts it as issued; it no longer waits.
        officer.go('#/dashboard')
        self.assertEqual(officer.text('#count-5 .count'), '1')
        self.assertFalse((officer.find('#longest').get_attribute('href') or '').endswith(f'/{number}'))

    def test_an_arabic_certificate_reads_in_arabic(self):
        number = self.send('INV-DAY-AR')
        officer = self.console()
        officer.log_in_and_wait('samer')
        officer.go('#/queue?invoice=INV-DAY-AR')
        self.assertEqual(officer.queue_rows()[number][5], IMPORTER_AR)
        officer.certificate(number)
        self.assertEqual(officer.field('IMPORTERAGENTORGANIZATION'), IMPORTER_AR)
        self.assertIn('عربية', officer.text('dl.summary'))

    def find_and_open(self, officer, number):
        officer.find(f'table.queue tr[data-id="{number}"] a').click()
        officer.shown(f'#/certificates/{number}')
        self.assertEqual(officer.text('#certificate-title'), f'الشهادة رقم {number}')

    @staticmethod
    def actions(officer):
        return [button.get_attribute('data-action') for button in officer.finds('#actions button')]


class TwoOfficers(ConsoleCase):
    """Taking a certificate shows who holds it to every other officer; the one who comes second is told."""

    def test_a_second_officer_sees_who_holds_it(self):
        number = self.send('INV-TWO-1')
        samer, lina = self.console(), self.console()
        samer.log_in_and_wait('samer')
        lina.log_in_and_wait('lina')
        samer.certificate(number)
        lina.certificate(number)

        samer.act('take')
        lina.go('#/queue')
        self.assertEqual(lina.queue_rows()[number][9], STAFF['samer'][0])
        lina.certificate(number)
        self.assertEqual(lina.text('#holder'), STAFF['samer'][0])
        self.assertEqual(lina.finds('#action-take'), [])
        self.assertEqual(lina.finds('#action-issue'), [])

        # Released: free again; both may take it, and the one who comes late is told, not overruled.
        samer.act('release')
        lina.driver.refresh()
        lina.shown(f'#/certificates/{number}')
        self.assertEqual(lina.text('#holder'), 'لم يأخذها أحد بعد')
        samer.driver.refresh()
        samer.shown(f'#/certificates/{number}')
        # Samer is asked to confirm his take when Lina takes it: his page shows her as its holder at once,
        # and his confirmation comes too late.
        samer.find('#action-take').click()
        samer.wait(ready.visibility_of_element_located((By.ID, 'confirm-yes')))
        lina.act('take')
        samer.wait(lambda d: samer.text('#holder') == STAFF['lina'][0])
        samer.driver.execute_script("document.getElementById('main').removeAttribute('data-shown')")
        samer.find('#confirm-yes').click()
        samer.shown(f'#/certificates/{number}')
        self.assertEqual(samer.text('.notice.error'), 'تغيرت حالة السجل في الأثناء؛ أعيد تحميله')
        self.assertEqual(samer.text('#holder'), STAFF['lina'][0])
        samer.go('#/queue?mine=1')
        self.assertEqual(samer.queue_rows(), {})
        lina.go('#/queue?mine=1')
        self.assertEqual(list(lina.queue_rows()), [number])

    def test_changes_need_the_session_token_and_this_site(self):
        number = self.send('INV-CSRF-1')
        officer = self.console()
        officer.log_in_and_wait('samer')
        cookie, token = officer.api_session()
        url = self.server.url(f'/chamber/api/certificates/{number}/take')
        base = {'Cookie': f'origin_staff={cookie}', 'Content-Type': 'application/json'}
        own = self.server.url('').rstrip('/')
        # headers beyond the session cookie, expected status
        cases = [
            ({}, 403),
            ({'X-CSRF-Token': 'x' * len(token)}, 403),
            ({'X-CSRF-Token': token, 'Origin': 'http://evil.example'}, 403),
            ({'X-CSRF-Token': token, 'Origin': 'null'}, 403),
            ({'X-CSRF-Token': token, 'Sec-Fetch-Site': 'cross-site'}, 403),
            ({'X-CSRF-Token': token, 'Origin': own, 'Sec-Fetch-Site': 'same-origin'}, 200),
        ]
        for extra, expected in cases:
            with self.subTest(headers=extra):
                status, _, body = http(url, 'POST', b'{}', {**base, **extra})
                self.assertEqual(status, expected, body)
        # Refused ones changed nothing: the last, allowed one took it.
        officer.certificate(number)
        self.assertEqual(officer.text('#holder'), 'أنت')

        # From a page of the browser itself, a change without the token is refused too.
        status = officer.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch('api/certificates/' + arguments[0] + '/release', {method: 'POST', credentials: 'same-origin',"
            " headers: {'Content-Type': 'application/json'}, body: '{}'}).then(r => done(r.status));", number)
        self.assertEqual(status, 403)


class LiveQueue(ConsoleCase):
    """What one officer does shows on another officer's open pages, without a reload."""

    def live(self, officer):
        officer.wait(lambda d: d.execute_script('return document.documentElement.dataset.live') == 'ready')
        officer.driver.execute_script('window.notReloaded = true')

    def test_a_take_shows_on_another_officers_open_queue_and_certificate(self):
        number = self.send('INV-LIVE-1')
        samer, lina = self.console(), self.console()
        samer.log_in_and_wait('samer')
        lina.log_in_and_wait('lina')
        lina.go('#/queue')
        self.live(lina)
        self.assertEqual(lina.queue_rows()[number][9], '')
        lina.type('importer-filter', 'half typed')

        samer.certificate(number)
        samer.act('take')
        lina.wait(lambda d: lina.queue_rows()[number][9] == STAFF['samer'][0])
        self.assertEqual(lina.find('#importer-filter').get_attribute('value'), 'half typed',
                         'the filters as typed stay: only the rows and the pager are drawn again')

        # A certificate sent meanwhile comes into the queue.
        second = self.send('INV-LIVE-2')
        lina.wait(lambda d: second in lina.queue_rows())
        self.assertIn('INV-LIVE-2', lina.queue_rows()[second][4])

        # An open certificate shows who holds it before anyone tries to take it.
        lina.certificate(second)
        self.live(lina)
        self.assertEqual(lina.text('#holder'), 'لم يأخذها أحد بعد')
        self.assertTrue(lina.finds('#action-take'))
        samer.certificate(second)
        samer.act('take')
        lina.wait(lambda d: lina.text('#holder') == STAFF['samer'][0])
        self.assertEqual(lina.finds('#action-take'), [])
        samer.act('release')
        lina.wait(lambda d: lina.text('#holder') == 'لم يأخذها أحد بعد')
        self.assertTrue(lina.driver.execute_script('return window.notReloaded === true'), 'no reload')


    def test_a_resend_shows_the_boxes_it_changed_and_marks_the_queue(self):
        number = self.send('INV-RESEND-1')
        samer = self.console()
        samer.log_in_and_wait('samer')
        samer.certificate(number)
        samer.act('take')
        samer.act('return', 'رقم الفاتورة خاطئ')
        self.assertEqual(samer.finds('#first-submitted'), [], 'sent once: one time of sending')

        # The company corrects it in its real client and sends it again.
        self.sent(self.client.call('correct', id=number, invoice='INV-RESEND-1B'))
        samer.go('#/queue')
        samer.wait(lambda d: 'عدّلتها الشركة منذ اطلاعك' in samer.queue_rows()[number][1])
        samer.certificate(number)
        box = samer.find('table.history tbody tr:last-child .changed-boxes li[data-name="BILLSERIAL"]')
        self.assertEqual(box.find_element(By.TAG_NAME, 'del').text, 'INV-RESEND-1')
        self.assertEqual(box.find_element(By.TAG_NAME, 'ins').text, 'INV-RESEND-1B')
        self.assertTrue(box.find_element(By.CLASS_NAME, 'box-name').text)
        self.assertTrue(samer.text('#first-submitted'), 'the first sending beside the last')
        samer.go('#/queue')
        self.assertNotIn('عدّلتها الشركة منذ اطلاعك', samer.queue_rows()[number][1], 'opened since')


class Markup(ConsoleCase):
    """What a company typed reaches the page as text: markup and script in its fields show literally and
    run nothing."""

    IMPORTER = '<img src=x onerror="window.__pwned=1">'
    INVOICE = '<script>window.__pwned=2</script>'
    ADDRESS = '<b onmouseover="window.__pwned=3">bold</b>'

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # An English certificate, so that the importer is added through the English sheet's button.
        started = cls.client.call('start', registration=DEMO_REGISTRATION, password=cls.server.password,
                                  language=ENGLISH)
        if started.get('orgId') != DEMO_COMPANY_ID:
            raise RuntimeError(f'the client did not log in: {started}')

    def test_markup_in_fields_shows_as_text(self):
        number = self.send(self.INVOICE, lines=[{'line': 1, 'quantity': '1', 'packages': '1', 'amount': '5'}],
                           importer={'name': self.IMPORTER, 'country': 'ألمانيا', 'address': self.ADDRESS})
        officer = self.console()
        officer.log_in_and_wait('samer')
        officer.go('#/queue')
        cells = officer.queue_rows()[number]
        self.assertEqual(cells[4], self.INVOICE)
        self.assertEqual(cells[5], self.IMPORTER)
        self.assertClean(officer)

        officer.certificate(number)
        shown = officer.text('#fields')
        for text in (self.INVOICE, self.IMPORTER):
            self.assertIn(text, shown)
        self.assertClean(officer)

    def assertClean(self, officer):
        """Nothing the company sent became an element or ran."""
        self.assertIsNone(officer.driver.execute_script('return window.__pwned'))
        self.assertEqual(officer.finds('#main img, #main b, #main script'), [])
        # Markup that had been parsed would have been stopped by the Content-Security-Policy, and said so.
        refused = [entry for entry in officer.driver.get_log('browser') if 'Refused' in entry['message']]
        self.assertEqual(refused, [])


class Language(ConsoleCase):
    """Arabic and right to left first; the English switch turns the page and is remembered."""

    def test_arabic_first_then_english_remembered(self):
        number = self.send('INV-LANG-1')
        officer = self.console()
        officer.open()
        officer.shown('login')
        html = officer.find('html')
        self.assertEqual((html.get_attribute('lang'), html.get_attribute('dir')), ('ar', 'rtl'))
        self.assertEqual(officer.text('form.login h1'), 'تسجيل الدخول')

        officer.find('#language').click()
        officer.shown('login')
        self.assertEqual((html.get_attribute('lang'), html.get_attribute('dir')), ('en', 'ltr'))
        self.assertEqual(officer.text('form.login h1'), 'Log in')
        officer.log_in_and_wait('lina')
        officer.go('#/queue')
        self.assertEqual(officer.queue_rows()[number][1], 'Submitted')
        self.assertEqual(officer.text('table.queue th'), 'Certificate No.')

        # Remembered across a reload, and the columns read from the left.
        officer.driver.refresh()
        officer.shown('#/queue')
        self.assertEqual(officer.find('html').get_attribute('dir'), 'ltr')
        self.assertColumnsRead(officer, 'ltr')
        self.assertFits(officer)

        officer.find('#language').click()
        officer.shown('#/queue')
        self.assertEqual(officer.find('html').get_attribute('dir'), 'rtl')
        self.assertEqual(officer.queue_rows()[number][1], 'مرسلة')
        self.assertColumnsRead(officer, 'rtl')
        self.assertFits(officer)
        officer.driver.refresh()
        officer.shown('#/queue')
        self.assertEqual(officer.find('html').get_attribute('lang'), 'ar')

    def assertColumnsRead(self, officer, direction):
        headers = officer.finds('table.queue th')
        first, last = headers[0].rect['x'], headers[-1].rect['x']
        self.assertLess(first, last) if direction == 'ltr' else self.assertGreater(first, last)

    def assertFits(self, officer):
        """At 1280 x 800 the queue needs no sideways scrolling."""
        width = officer.driver.execute_script('return [document.documentElement.scrollWidth, innerWidth]')
        self.assertLessEqual(width[0], width[1])


class Accounts(ConsoleCase):
    """Admins manage the office's staff and the companies; an officer may only look."""

    def test_admin_resets_a_company_password_and_its_client_must_log_in_again(self):
        officer = self.console()
        officer.log_in_and_wait('samer')
        officer.go('#/companies')
        self.assertEqual(officer.finds('[data-do="password"]'), [])
        self.assertEqual(officer.finds('#add-company'), [])

        admin = self.console()
        admin.log_in_and_wait('admin')
        admin.go('#/companies')
        row = admin.find(f'table.accounts tr[data-id="{DEMO_COMPANY_ID}"]')
        self.assertIn(str(DEMO_REGISTRATION), row.text)
        row.find_element(By.CSS_SELECTOR, '[data-do="password"]').click()
        admin.wait(lambda d: admin.find('#new-password').is_displayed())
        new_password = 'Reset-' + self.server.password[::-1]
        admin.type('new-password', new_password)
        admin.driver.execute_script("document.getElementById('main').removeAttribute('data-shown')")
        admin.find('#confirm-yes').click()
        admin.shown('#/companies')
        self.assertEqual(admin.text('.notice'), 'تم تغيير كلمة المرور؛ انتهت جلسات الحساب')

        # The running client's session has ended: its next call is refused with an error box.
        listed = self.client.call('list')
        self.assertNotEqual(listed['errors'], [], listed)
        # Logging in again: the old password no longer opens it, the new one does.
        old = self.client.call('start', registration=DEMO_REGISTRATION, password=self.server.password)
        self.assertEqual(old['orgId'], -1, old)
        new = self.client.call('start', registration=DEMO_REGISTRATION, password=new_password)
        self.assertEqual(new['orgId'], DEMO_COMPANY_ID, new)
        self.sent(self.client.call('list'))

    def test_admin_adds_and_deactivates_an_officer(self):
        admin = self.console()
        admin.log_in_and_wait('admin')
        admin.go('#/staff')
        form = admin.find('#add-staff')
        password = 'Officer-password-1'
        for name, text in (('login', 'nour'), ('name', 'نور السعدي'), ('password', password)):
            form.find_element(By.NAME, name).send_keys(text)
        admin.driver.execute_script("document.getElementById('main').removeAttribute('data-shown')")
        form.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click()
        admin.shown('#/staff')
        added = [row for row in admin.finds('table.accounts tbody tr') if row.text.startswith('nour')]
        self.assertEqual(len(added), 1)
        self.assertIn('نور السعدي', added[0].text)

        nour = self.console()
        nour.server.staff_passwords['nour'] = password
        nour.log_in_and_wait('nour')
        self.assertEqual(nour.finds('#add-staff'), [])

        added[0].find_element(By.CSS_SELECTOR, '[data-do="deactivate"]').click()
        admin.wait(lambda d: admin.find('#confirm-yes').is_displayed())
        admin.driver.execute_script("document.getElementById('main').removeAttribute('data-shown')")
        admin.find('#confirm-yes').click()
        admin.shown('#/staff')
        self.assertEqual(admin.text('.notice'), 'تم إيقاف الحساب')

        # The deactivated officer's page falls back to the login, which no longer lets the officer in.
        nour.driver.refresh()
        nour.shown('login')
        nour.log_in('nour', password)
        nour.wait(lambda d: nour.text('#login-error') != '')
        self.assertEqual(nour.text('#login-error'), 'اسم المستخدم أو كلمة المرور غير صحيحة')


if __name__ == '__main__':
    unittest.main()
