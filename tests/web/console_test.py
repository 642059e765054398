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

from webconsole import (ARABIC, CODES, DEMO_COMPANY_ID, DEMO_REGISTRATION, ENGLISH, STAFF, WINDOW, CompanyApi,
                        Console, ExporterClient, Server, axe_violations, http, layout_faults, set_width)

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

        # Taken: in review, held by the officer; the history names the company and the officer by name.
        officer.act('take')
        self.assertEqual(officer.text('.title-row .state'), 'قيد التدقيق')
        self.assertEqual(officer.text('#holder'), 'أنت')
        actors = [cell.text for cell in officer.finds('table.history td.actor')]
        self.assertEqual(actors, [f'{COMPANY_AR} (الشركة)', f"{STAFF['samer'][0]} (موظف)"])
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

    def test_admin_sets_a_companys_decision_addresses(self):
        officer = self.console()
        officer.log_in_and_wait('samer')
        officer.go('#/companies')
        self.assertEqual(officer.finds('[data-do="emails"]'), [])

        admin = self.console()
        admin.log_in_and_wait('admin')
        admin.go('#/companies')
        row = admin.find(f'table.accounts tr[data-id="{DEMO_COMPANY_ID}"]')
        row.find_element(By.CSS_SELECTOR, '[data-do="emails"]').click()
        admin.wait(lambda d: admin.find('#emails').is_displayed())
        # A second line that would be a header of its own is refused, and the dialog says why.
        admin.find('#emails').send_keys('clerk@company.example\nBcc: spy@evil.example')
        admin.find('#confirm-yes').click()
        admin.wait(lambda d: admin.text('dialog .form-error') != '')
        self.assertIn('Address 2 is refused', admin.text('dialog .form-error'))
        admin.find('#emails').clear()
        admin.find('#emails').send_keys('clerk@company.example\nowner@company.example\n')
        admin.driver.execute_script("document.getElementById('main').removeAttribute('data-shown')")
        admin.find('#confirm-yes').click()
        admin.shown('#/companies')
        self.assertEqual(admin.text('.notice'), 'تم حفظ عناوين البريد')
        row = admin.find(f'table.accounts tr[data-id="{DEMO_COMPANY_ID}"]')
        self.assertIn('clerk@company.example', row.text)
        self.assertIn('owner@company.example', row.text)
        # Opened again, the dialog holds the addresses one per line.
        row.find_element(By.CSS_SELECTOR, '[data-do="emails"]').click()
        admin.wait(lambda d: admin.find('#emails').is_displayed())
        self.assertEqual(admin.find('#emails').get_property('value'), 'clerk@company.example\nowner@company.example')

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


def number(value, places=2):
    """A number as the console and the verification page show it: grouped, with its decimals."""
    return '' if value is None else f'{value:,.{places}f}'


class WholeRecord(ConsoleCase):
    """A certificate's page against the record as the company's own side of the server reads it, box by
    box: every box of its printed form in the form's order, and the goods lines as the form's table, lists'
    names in the interface's language."""

    # The goods table's headings in each form's order, by (form, reading language).
    HEADINGS = {
        (ARABIC, 'ar'): ['السطر', 'نوع الصنف / اسم الصنف', 'الكمية', 'العدد', 'وزن صافي', 'وزن قائم', 'المبلغ'],
        (ENGLISH, 'en'): ['Line', 'Commodity', 'No. Type and Ref No.', 'Gross Weight', 'Net Weight (Kg)',
                          'Quantity/Unit', 'Amount'],
        (ENGLISH, 'ar'): ['السطر', 'الصنف', 'الكمية', 'الوزن القائم', 'الوزن الصافي', 'العدد', 'المبلغ'],
    }
    # The texts each form prints in its own boxes (the places of the exporter, the producer, the origin).
    PRINTED = {
        (ARABIC, 'ar'): ['تافرين - فلسطين', 'تافرين - فلسطين', 'فلسطين'],
        (ENGLISH, 'en'): ['Tavrin governorate', 'Tavrin - Palestine', 'Tavrin - Palestine'],
        (ENGLISH, 'ar'): ['محافظة تافرين', 'تافرين - فلسطين', 'تافرين - فلسطين'],
    }
    # The boxes' columns in each form's order; None for a text the form prints itself.
    BOXES = {
        ARABIC: ['CERTIFICATEDATE', 'BILLSERIAL', 'BILLDATE', 'CURRENCYID', 'LOCALINPUTSRATIO',
                 'OPERATIONTOTALAMOUNT', 'COMID', None, 'PRDID', None, 'IMPORTERAGENTORGANIZATION',
                 'IMPORTERCOUNTRYID', 'IMPORTERFULLADDRESS', None, 'APPLYACCUMULATION', 'TRASPORTATIONMETHODID',
                 'TRANSPORTATIONDATE', 'CERTIFICATENOTE'],
        ENGLISH: ['CERTIFICATEDATE', 'CURRENCYID', 'COMID', None, 'PRDID', None, 'IMPORTERAGENTORGANIZATION',
                  'IMPORTERFULLADDRESS', 'TRASPORTATIONMETHODID', None, 'IMPORTERCOUNTRYID', 'TRANSPORTATIONDATE',
                  'OPERATIONTOTALAMOUNT', 'LOCALINPUTSRATIO', 'BILLSERIAL', 'BILLDATE'],
    }

    def expected(self, company, record, reading, currency):
        """What each box shows, by column, read from the record and the lists of the reading language."""
        suffix = '' if reading == 'ar' else 'E'
        org = {'OrgID': DEMO_COMPANY_ID}
        lists = {
            'PRDID': company.names(f'Pro{suffix}PR', 'PID1', **org),
            'IMPORTERAGENTORGANIZATION': company.names(f'Importer{suffix}PR', 'AgentOrganizationID', **org),
            'IMPORTERCOUNTRYID': company.names(f'Country{suffix}PR', 'CountryID'),
            'TRASPORTATIONMETHODID': company.names(f'Trans{suffix}PR', 'TrasportationMethodID'),
        }
        shown = {column: names.get(str(record[column]), '') for column, names in lists.items()}
        shown['COMID'] = company.call('ComName' if reading == 'ar' else 'ComNameE', DEMO_REGISTRATION)
        for column in ('CERTIFICATEDATE', 'BILLDATE', 'TRANSPORTATIONDATE', 'BILLSERIAL', 'IMPORTERFULLADDRESS',
                       'CERTIFICATENOTE'):
            shown[column] = record[column] or ''
        shown['CURRENCYID'] = currency
        shown['LOCALINPUTSRATIO'] = number(record['LOCALINPUTSRATIO'])
        shown['OPERATIONTOTALAMOUNT'] = f"{number(record['OPERATIONTOTALAMOUNT'])} {currency}"
        shown['APPLYACCUMULATION'] = {'ar': 'لا', 'en': 'No'}[reading] if record['APPLYACCUMULATION'] == 0 else '?'
        units = {family: company.names(f'{unit}{suffix}PR', 'MeasureUnitID')
                 for family, unit in (('QUANTITYUNITID', 'Unit2'), ('PACKAGEUNITID', 'Unit3'),
                                      ('WEIGHTUNITID', 'Unit'))}
        items = company.names(f'Items{suffix}PR', 'ProductID', **org)
        lines = {}
        for n in range(1, 5):
            if record[f'CERTIFICATEPRODUCTID_{n}'] is None:
                continue

            def measured(value, unit_family, places=2):
                if value is None:
                    return ''
                unit = units[unit_family].get(str(record[f'{unit_family}_{n}']), '')
                return f'{number(value, places)} {unit}'.strip()
            item = items[str(record[f'CERTIFICATEPRODUCTID_{n}'])]
            description = record[f'PRODUCTNAME_{n}'] or ''
            lines[n] = {
                'CERTIFICATEPRODUCTID': item if description in ('', item) else f'{item}\n{description}',
                'QUANTITY': measured(record[f'QUANTITY_{n}'], 'QUANTITYUNITID'),
                'NUMBEROFPACKAGES': measured(record[f'NUMBEROFPACKAGES_{n}'], 'PACKAGEUNITID', 0),
                'NETWEIGHT': measured(record[f'NETWEIGHT_{n}'], 'WEIGHTUNITID'),
                'WEIGHT': measured(record[f'WEIGHT_{n}'], 'WEIGHTUNITID'),
                'TOTALAMOUNT': f"{number(record[f'TOTALAMOUNT_{n}'])} {currency}",
            }
        return shown, lines

    def check_page(self, language, reading):
        started = self.client.call('start', registration=DEMO_REGISTRATION, password=self.server.password,
                                   language=language)
        self.assertEqual(started['orgId'], DEMO_COMPANY_ID, started)
        invoice = f'INV-WHOLE-{language}{reading}'
        number_ = self.send(invoice, lines=[{'line': 1, 'quantity': '10', 'packages': '5', 'amount': '100.5'},
                                            {'line': 3, 'quantity': '1250.5', 'packages': '1200',
                                             'amount': '15750.25', 'netWeight': '1720.25', 'weight': '1800',
                                             'units': True}])
        company = CompanyApi(self.server, DEMO_REGISTRATION, self.server.password)
        record = company.rows('DataSetProvider1', COMID=DEMO_COMPANY_ID, KARVENID=number_)[0]
        self.assertEqual(record['CERTLANG'], 1 if language == ARABIC else 2)
        self.assertTrue(all(record[f'{unit}_3'] for unit in ('QUANTITYUNITID', 'PACKAGEUNITID', 'WEIGHTUNITID')))

        officer = self.console()
        officer.open()
        officer.shown('login')
        if reading == 'en':
            officer.find('#language').click()
            officer.shown('login')
        officer.log_in_and_wait('samer')
        officer.go(f'#/queue?invoice={invoice}')
        currency = officer.find(f'table.queue tr[data-id="{number_}"] td.number bdi[dir="auto"]').text
        shown, lines = self.expected(company, record, reading, currency)
        officer.certificate(number_)

        # The boxes in the form's order, each under its name and with the record's value.
        names = [dt.get_attribute('data-name') for dt in officer.finds('#fields dt')]
        self.assertEqual([None if name.startswith('printed-') else name for name in names], self.BOXES[language])
        for column in filter(None, self.BOXES[language]):
            with self.subTest(box=column):
                self.assertEqual(officer.field(column), shown[column])
        printed = [dd.text for dd in officer.finds('#fields dd[data-name^="printed-"]')]
        self.assertEqual(printed, self.PRINTED[language, reading])

        # The goods table: the form's columns in its order, each line's cells with their units.
        self.assertEqual([th.text for th in officer.finds('table.lines th')], self.HEADINGS[language, reading])
        rows = officer.finds('table.lines tbody tr')
        self.assertEqual([int(row.get_attribute('data-line')) for row in rows], sorted(lines))
        for row in rows:
            n = int(row.get_attribute('data-line'))
            for cell in row.find_elements(By.CSS_SELECTOR, 'td[data-name]'):
                family = cell.get_attribute('data-name')
                with self.subTest(line=n, column=family):
                    self.assertEqual(cell.text, lines[n][family])
        self.assertEqual(layout_faults(officer.driver), [])

    def test_an_arabic_certificate_read_in_arabic(self):
        self.check_page(ARABIC, 'ar')

    def test_an_english_certificate_read_in_english_and_in_arabic(self):
        self.check_page(ENGLISH, 'en')
        self.check_page(ENGLISH, 'ar')


# Every page of the console an admin reaches, and the one element that says it is drawn.
PAGES = ['#/queue', '#/certificates/{id}', '#/dashboard', '#/exports', '#/staff', '#/companies']


class Readable(ConsoleCase):
    """Every page in both languages, on a phone (390 px) and a desk (1280 px): no sideways scrolling, no code,
    number, date or amount broken over lines or cut off; Arabic counts in their forms; the admins' pages
    only for admins."""

    def test_every_page_fits_at_both_widths_in_both_languages(self):
        number_ = self.send('INV-2026-0457/ABC-12345', lines=[
            {'line': 1, 'quantity': '1250.5', 'packages': '1200', 'amount': '1234567.5'},
            {'line': 2, 'quantity': '4', 'packages': '2', 'amount': '20'}])
        admin = self.console()
        admin.log_in_and_wait('admin')
        admin.certificate(number_)
        admin.act('take')
        admin.act('issue')
        for language in ('ar', 'en'):
            if admin.driver.execute_script('return document.documentElement.lang') != language:
                admin.find('#language').click()
                admin.shown(admin.driver.execute_script('return location.hash') or '#/queue')
            for width in (390, 1280):
                set_width(admin.driver, width)
                for page in PAGES:
                    hash_ = page.format(id=number_)
                    with self.subTest(language=language, width=width, page=hash_):
                        admin.go(hash_)
                        self.assertEqual([n.text for n in admin.finds('.notice.error')], [], 'the page is drawn')
                        self.assertTrue(admin.finds('#content h1'))
                        self.assertEqual(layout_faults(admin.driver), [])

    def test_the_staff_tables_action_cells_line_up_with_their_rows(self):
        admin = self.console()
        admin.log_in_and_wait('admin')
        admin.go('#/staff')
        rows = admin.finds('table.accounts tbody tr')
        self.assertGreater(len(rows), 1)
        for row in rows:
            cells = row.find_elements(By.TAG_NAME, 'td')
            tops = {round(cell.rect['y']) for cell in cells}
            bottoms = {round(cell.rect['y'] + cell.rect['height']) for cell in cells}
            self.assertEqual(len(tops), 1, row.text)
            self.assertEqual(len(bottoms), 1, row.text)

    def test_counts_read_in_their_arabic_forms(self):
        officer = self.console()
        officer.log_in_and_wait('samer')
        # seconds, or (key, n), and what Arabic and English read
        cases = [
            (60, 'دقيقة واحدة', '1 min'), (120, 'دقيقتان', '2 min'), (180, '3 دقائق', '3 min'),
            (11 * 60, '11 دقيقة', '11 min'), (2 * 3600 + 60, 'ساعتان ودقيقة واحدة', '2 h 1 min'),
            (3 * 86400 + 5 * 3600, '3 أيام و5 ساعات', '3 d 5 h'), (0, '0 دقيقة', '0 min'),
            (('count.decisions', 2), 'قراران', '2 decisions'), (('count.decisions', 1), 'قرار واحد', '1 decision'),
            (('count.decisions', 7), '7 قرارات', '7 decisions'), (('count.certificates', 25), '25 شهادة',
                                                                  '25 certificates'),
        ]
        script = """
const [lang, cases, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
Promise.all([import('./i18n.js'), import('./format.js')]).then(([i18n, format]) => {
  const before = i18n.language();
  i18n.setLanguage(lang);
  const out = cases.map((c) => Array.isArray(c) ? i18n.count(c[0], c[1]) : format.duration(c));
  i18n.setLanguage(before);
  done(out);
});"""
        for index, language in ((1, 'ar'), (2, 'en')):
            got = officer.driver.execute_async_script(script, language, [c[0] for c in cases])
            self.assertEqual(got, [c[index] for c in cases], language)

    def test_officers_see_and_get_no_staff_or_company_lists(self):
        officer = self.console()
        officer.log_in_and_wait('samer')
        self.assertEqual(officer.finds('#nav-staff, #nav-companies'), [])
        cookie, _ = officer.api_session()
        for path, status in (('staff', 403), ('companies', 403), ('companies/names', 200)):
            with self.subTest(path=path):
                got, _, _ = http(self.server.url(f'/chamber/api/{path}'), headers={'Cookie': f'origin_staff={cookie}'})
                self.assertEqual(got, status)
        # The queue's filter still offers the companies by name.
        officer.go('#/queue')
        self.assertIn(COMPANY_AR, officer.text('#filters select[name="company"]'))
        admin = self.console()
        admin.log_in_and_wait('admin')
        self.assertEqual(len(admin.finds('#nav-staff, #nav-companies')), 2)

    def test_downloads_follow_the_language(self):
        number_ = self.send('INV-CSV-AR')
        officer = self.console()
        officer.log_in_and_wait('samer')
        officer.go('#/exports')
        cookie, _ = officer.api_session()
        for language, head, state in (('ar', 'رقم الشهادة,الحالة', 'مرسلة'), ('en', 'id,state', 'Submitted')):
            if officer.driver.execute_script('return document.documentElement.lang') != language:
                officer.find('#language').click()
                officer.shown('#/exports')
            link = officer.find('#export-certificates-link').get_attribute('href')
            status, _, body = http(link, headers={'Cookie': f'origin_staff={cookie}'})
            self.assertEqual(status, 200)
            text = body.decode('utf-8-sig')
            self.assertTrue(text.startswith(head), text[:80])
            self.assertIn(f'{number_},{state},', text)


class Accessibility(ConsoleCase):
    """axe-core finds no violation on any page of the console, in either language, nor on the verification
    page."""

    def test_no_violation_on_any_page(self):
        number_ = self.send('INV-AXE-1')
        admin = self.console()
        admin.open()
        admin.shown('login')
        self.assertEqual(axe_violations(admin.driver), [], 'login')
        admin.log_in_and_wait('admin')
        admin.certificate(number_)
        admin.act('take')
        admin.act('issue')
        for language in ('ar', 'en'):
            if admin.driver.execute_script('return document.documentElement.lang') != language:
                admin.find('#language').click()
                admin.shown(admin.driver.execute_script('return location.hash') or '#/queue')
            for page in PAGES:
                hash_ = page.format(id=number_)
                with self.subTest(language=language, page=hash_):
                    admin.go(hash_)
                    self.assertEqual(axe_violations(admin.driver), [])
        company = CompanyApi(self.server, DEMO_REGISTRATION, self.server.password)
        address = company.rows('DataSetProvider1', COMID=DEMO_COMPANY_ID, KARVENID=number_)[0]['VERIFYURL']
        for width in (390, 1280):
            set_width(admin.driver, width)
            admin.driver.get(address)
            with self.subTest(page='verification', width=width):
                self.assertEqual(axe_violations(admin.driver), [])



class Verification(ConsoleCase):
    """The public verification page of a certificate sent through the client and issued in the console:
    what customs cross-checks, each language's part with that language's names, read right on a phone."""

    def section(self, driver, lang):
        """A part's rows: heading -> value, as shown."""
        part = driver.find_element(By.CSS_SELECTOR, f'section[lang="{lang}"]')
        return {row.find_element(By.TAG_NAME, 'th').text: row.find_element(By.TAG_NAME, 'td').text
                for row in part.find_elements(By.CSS_SELECTOR, 'table.fields tr')}

    def test_each_part_reads_in_its_own_language(self):
        number_ = self.send('INV-2026/0457-VERIFY', lines=[
            {'line': 1, 'quantity': '800', 'packages': '40', 'amount': '4750', 'units': True}])
        officer = self.console()
        officer.log_in_and_wait('samer')
        officer.certificate(number_)
        officer.act('take')
        officer.act('issue')
        issued = officer.text('#issued-number')
        company = CompanyApi(self.server, DEMO_REGISTRATION, self.server.password)
        record = company.rows('DataSetProvider1', COMID=DEMO_COMPANY_ID, KARVENID=number_)[0]
        org = {'OrgID': DEMO_COMPANY_ID}

        def name(provider, key, column, **params):
            return company.names(provider, key, **params)[str(record[column])]
        expected = {
            'ar': {'رقم الشهادة': issued, 'رقم الفاتورة': 'INV-2026/0457-VERIFY',
                   'تاريخ الفاتورة': record['BILLDATE'], 'تاريخ الشهادة': record['CERTIFICATEDATE'],
                   'المنتج': name('ProPR', 'PID1', 'PRDID', **org),
                   'المستورد': name('ImporterPR', 'AgentOrganizationID', 'IMPORTERAGENTORGANIZATION', **org),
                   'الدولة': name('CountryPR', 'CountryID', 'IMPORTERCOUNTRYID'),
                   'طريقة النقل': name('TransPR', 'TrasportationMethodID', 'TRASPORTATIONMETHODID'),
                   'تاريخ النقل': record['TRANSPORTATIONDATE'], 'الحالة': 'صادرة',
                   'المصدر': company.call('ComName', DEMO_REGISTRATION)},
            'en': {'Reference': issued, 'Invoice No.': 'INV-2026/0457-VERIFY', 'Invoice date': record['BILLDATE'],
                   'Certificate date': record['CERTIFICATEDATE'],
                   'Producer': name('ProEPR', 'PID1', 'PRDID', **org),
                   'Importer': name('ImporterEPR', 'AgentOrganizationID', 'IMPORTERAGENTORGANIZATION', **org),
                   'Country': name('CountryEPR', 'CountryID', 'IMPORTERCOUNTRYID'),
                   'Means of transportation': name('TransEPR', 'TrasportationMethodID', 'TRASPORTATIONMETHODID'),
                   'Shipment date': record['TRANSPORTATIONDATE'], 'State': 'Issued',
                   'Exporter': company.call('ComNameE', DEMO_REGISTRATION)},
        }
        self.assertNotEqual(expected['ar']['الدولة'], expected['en']['Country'])
        browser = officer.driver
        for width in (390, 1280):
            set_width(browser, width)
            browser.get(record['VERIFYURL'])
            with self.subTest(width=width):
                for lang in ('ar', 'en'):
                    rows = self.section(browser, lang)
                    for heading, value in expected[lang].items():
                        self.assertEqual(rows.get(heading), value, f'{lang}: {heading}')
                self.assertEqual(layout_faults(browser), [])
                total = browser.find_element(By.CSS_SELECTOR, 'section[lang="ar"] .measure')
                self.assertEqual(total.find_element(By.CSS_SELECTOR, 'bdi[dir="ltr"]').text, '4,750.00')

        # The number and its unit in the part's reading order: in Arabic the number stands to the right.
        browser.get(record['VERIFYURL'])
        for lang, number_first_on in (('ar', 'right'), ('en', 'left')):
            quantity = browser.find_element(By.CSS_SELECTOR, f'section[lang="{lang}"] table.goods td:nth-child(2)')
            digits = quantity.find_element(By.CSS_SELECTOR, 'bdi[dir="ltr"]').rect
            unit = quantity.find_element(By.CSS_SELECTOR, 'bdi:not([dir])').rect
            if number_first_on == 'right':
                self.assertGreater(digits['x'], unit['x'], lang)
            else:
                self.assertLess(digits['x'], unit['x'], lang)

        # Revoked: the date reads as every other date does, left to right in the Arabic part too.
        officer.driver.get(self.server.url('/chamber/'))
        officer.shown('#/queue')
        officer.certificate(number_)
        officer.act('revoke', 'بيانات المنشأ غير صحيحة')
        set_width(browser, 390)
        browser.get(record['VERIFYURL'])
        state = browser.find_element(By.CSS_SELECTOR, 'section[lang="ar"] tr.revoked td')
        date = state.find_element(By.CSS_SELECTOR, 'bdi[dir="ltr"]')
        self.assertRegex(date.text, r'^\d{4}-\d{2}-\d{2}$')
        self.assertEqual(state.text, f'ملغاة بتاريخ {date.text}')
        self.assertEqual(layout_faults(browser), [])
        set_width(browser, *WINDOW)


if __name__ == '__main__':
    unittest.main()
