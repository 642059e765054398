#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Pictures of the console for the README: the queue, a certificate's page and the dashboard, in Arabic and
in English, at 1280 x 800 (a page longer than that is taken whole), the queue and a certificate's page on a
phone (390 px wide) in both languages, and the public verification page of an issued certificate at both
widths. The certificates are sent through the exporter's real client windows and handled in the console,
as in the browser tests.

ORIGIN_SERVER=build-test/chamber/origin-server ORIGIN_CONSOLE_CLIENT=build-test/tests/web/console_client \\
    /usr/bin/python3 tests/web/screenshots.py docs"""
import sys
from pathlib import Path

from webconsole import (ARABIC, DEMO_COMPANY_ID, DEMO_REGISTRATION, WINDOW, CompanyApi, Console, ExporterClient,
                        Server, set_width)

PHONE = (390, 844)

CERTIFICATES = [
    ('INV-2026-0141', [{'line': 1, 'quantity': '120', 'packages': '60', 'amount': '5400'},
                       {'line': 2, 'quantity': '40', 'packages': '20', 'amount': '880.5'}]),
    ('INV-2026-0142', [{'line': 1, 'quantity': '12', 'packages': '6', 'amount': '540'}]),
    ('INV-2026-0143', [{'line': 1, 'quantity': '300', 'packages': '150', 'amount': '13500'},
                       {'line': 2, 'quantity': '25', 'packages': '25', 'amount': '410'}]),
    ('INV-2026-0144', [{'line': 2, 'quantity': '80', 'packages': '40', 'amount': '1760'}]),
    ('INV-2026-0145', [{'line': 1, 'quantity': '64', 'packages': '32', 'amount': '2880'}]),
]


def take(console, name, hash_=None, size=WINDOW):
    """Saves the page as it is drawn at `size`, the whole page when it is longer than that."""
    if hash_ is not None:
        console.go(hash_)
    set_width(console.driver, size[0], size[1])
    height = console.driver.execute_script('return document.documentElement.scrollHeight')
    set_width(console.driver, size[0], max(size[1], height))
    console.driver.save_screenshot(str(name))
    set_width(console.driver, *WINDOW)


def main(out):
    out.mkdir(parents=True, exist_ok=True)
    server = Server()
    client = ExporterClient(server)
    try:
        client.call('start', registration=DEMO_REGISTRATION, password=server.password, language=ARABIC)
        numbers = []
        for invoice, lines in CERTIFICATES:
            reply = client.call('send', invoice=invoice, lines=lines)
            if not reply['ok'] or reply['id'] is None:
                raise RuntimeError(f'the client did not send {invoice}: {reply}')
            numbers.append(reply['id'])
        samer, lina = Console(server), Console(server)
        try:
            samer.log_in_and_wait('samer')
            lina.log_in_and_wait('lina')
            # One issued, one returned with its reason, one in review by another officer, two waiting.
            samer.certificate(numbers[0])
            samer.act('take')
            samer.act('issue')
            samer.certificate(numbers[1])
            samer.act('take')
            samer.act('return', 'وزن الصنف الأول لا يطابق الفاتورة')
            lina.certificate(numbers[2])
            lina.act('take')
            for language in ('ar', 'en'):
                if samer.driver.execute_script('return document.documentElement.lang') != language:
                    samer.find('#language').click()
                    samer.shown(samer.driver.execute_script('return location.hash') or '#/queue')
                take(samer, out / f'console-queue-{language}.png', '#/queue')
                take(samer, out / f'console-certificate-{language}.png', f'#/certificates/{numbers[2]}')
                take(samer, out / f'console-dashboard-{language}.png', '#/dashboard')
                take(samer, out / f'console-queue-{language}-phone.png', '#/queue', PHONE)
                take(samer, out / f'console-certificate-{language}-phone.png', f'#/certificates/{numbers[2]}', PHONE)
            company = CompanyApi(server, DEMO_REGISTRATION, server.password)
            address = company.rows('DataSetProvider1', COMID=DEMO_COMPANY_ID, KARVENID=numbers[0])[0]['VERIFYURL']
            samer.driver.get(address)
            take(samer, out / 'verification-page.png')
            take(samer, out / 'verification-page-phone.png', size=PHONE)
        finally:
            samer.close()
            lina.close()
    finally:
        client.close()
        server.close()


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(Path(sys.argv[1]))
