#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The public verification page in a real browser (headless chromium through chromedriver).

Started by the chamber tests with the addresses of a server they prepared: an issued certificate, a
revoked one, one whose texts are hostile markup, an unknown code, and a server that allows few requests
a minute. Exits 0 when every check holds; prints what failed otherwise.
"""
import argparse
import sys

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def section(driver, lang):
    return driver.find_element(By.CSS_SELECTOR, 'section[lang="%s"]' % lang)


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1000,1400",
                     "--lang=ar"):
        options.add_argument(argument)
    service = Service(executable_path="/usr/bin/chromedriver")
    return webdriver.Chrome(options=options, service=service)


def issued_page(driver, url, number, screenshot):
    driver.get(url)
    html = driver.find_element(By.TAG_NAME, "html")
    check(html.get_attribute("lang") == "ar" and html.get_attribute("dir") == "rtl", "the page is Arabic first")
    arabic, english = section(driver, "ar"), section(driver, "en")
    check(arabic.get_attribute("dir") == "rtl", "the Arabic part reads right to left")
    check(english.get_attribute("dir") == "ltr", "the English part reads left to right")
    check(number in arabic.text and number in english.text, "both parts show the issued number")
    check("صادرة" in arabic.text, "the Arabic part says issued")
    check("Issued" in english.text and "checks out" in english.text, "the English part says issued and signed")
    # Right to left: in the Arabic part a row's heading stands to the right of its value.
    heading = arabic.find_element(By.CSS_SELECTOR, "table.fields th")
    value = arabic.find_element(By.CSS_SELECTOR, "table.fields td")
    check(heading.rect["x"] > value.rect["x"], "Arabic headings on the right of their values")
    heading = english.find_element(By.CSS_SELECTOR, "table.fields th")
    value = english.find_element(By.CSS_SELECTOR, "table.fields td")
    check(heading.rect["x"] < value.rect["x"], "English headings on the left of their values")
    check(number in driver.title, "the title names the certificate")
    if screenshot:
        driver.save_screenshot(screenshot)


def revoked_page(driver, url):
    driver.get(url)
    check("ملغاة بتاريخ" in section(driver, "ar").text, "the Arabic part says revoked")
    check("Revoked on" in section(driver, "en").text, "the English part says revoked")
    check(driver.find_elements(By.CSS_SELECTOR, "tr.revoked"), "the revocation stands out")


def hostile_page(driver, url):
    driver.get(url)
    try:
        driver.switch_to.alert
        failures.append("a hostile text ran as a script")
    except NoAlertPresentException:
        pass
    check(not driver.find_elements(By.CSS_SELECTOR, "section script, section img, td b"),
          "no hostile markup became an element")
    check("<script>alert('x')</script>" in section(driver, "en").text, "the hostile text shows as text")


def unknown_page(driver, url):
    driver.get(url)
    check("شهادة غير معروفة" in section(driver, "ar").text, "the unknown code in Arabic")
    check("Unknown certificate" in section(driver, "en").text, "the unknown code in English")


def limited_pages(driver, url, limit):
    for i in range(limit):
        driver.get(url)
        check("Too many requests" not in driver.page_source, "request %d within the limit is served" % (i + 1))
    driver.get(url)
    check("Too many requests" in section(driver, "en").text, "past the limit the page says so")
    check("طلبات كثيرة" in section(driver, "ar").text, "past the limit the page says so in Arabic")


def main():
    parser = argparse.ArgumentParser()
    for name in ("issued", "number", "revoked", "hostile", "unknown", "limited"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--limit", type=int, required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    driver = browser()
    try:
        issued_page(driver, args.issued, args.number, args.screenshot)
        revoked_page(driver, args.revoked)
        hostile_page(driver, args.hostile)
        unknown_page(driver, args.unknown)
        limited_pages(driver, args.limited, args.limit)
    finally:
        driver.quit()
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
