# SPDX-License-Identifier: MIT
"""The .deb packages that scripts/package.sh builds into dist/, unpacked and run as installed, and the
check of the client's built-in server address.

    /usr/bin/python3 tests/package/test_packages.py CLASS

runs one class of tests (ctest runs each as a test of its own). Exit code 77 (a skip for ctest) when
the packages are not built; the full ./scripts/test.sh builds them before its tests.
"""
import gzip
import json
import os
import re
import shutil
import signal
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
from pathlib import Path

SOURCE = Path(os.environ.get("ORIGIN_SOURCE_DIR", Path(__file__).resolve().parents[2]))
DIST = Path(os.environ.get("ORIGIN_DIST", SOURCE / "dist"))
SKIP = 77
WAIT_SECONDS = 60
POLL_SECONDS = 0.05
ICON_SIDES = (16, 24, 32, 48, 64, 128, 256)
APP_ID = "org.tavrin.OriginClient"
CONF = "etc/origin-server/origin-server.conf"
# serve options that are no setting of a service: one run's port file, and the file itself.
NOT_SETTINGS = {"help", "config", "port-file"}


def package(name):
    found = sorted(DIST.glob(f"{name}_*.deb"))
    return found[-1] if found else None


def run(args, **kwargs):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, **kwargs)


def unpack(name, root):
    deb = package(name)
    subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
    return deb


def field(deb, name):
    return run(["dpkg-deb", "-f", deb, name]).stdout.strip()


def wait_for(what, ready, process=None):
    """Polls ready() until it returns something true; fails when `process` ended first."""
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        value = ready()
        if value:
            return value
        if process is not None and process.poll() is not None:
            raise AssertionError(f"{what}: the program ended with {process.returncode}")
        time.sleep(POLL_SECONDS)
    raise AssertionError(f"{what}: not within {WAIT_SECONDS} s")


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


class Server:
    """The packaged origin-server, unpacked into `root`, serving a fresh SQLite file with the shipped
    settings file; the database and the listening address are the test's."""

    def __init__(self, root, work, extra=()):
        self.binary = root / "usr/sbin/origin-server"
        self.conf = root / CONF
        self.db = f"sqlite:{work / 'chamber.db'}"
        port_file = work / "port"
        init = run([self.binary, "init", "--config", self.conf, "--db", self.db])
        assert init.returncode == 0, init.stderr
        self.log = open(work / "server.log", "w")
        self.process = subprocess.Popen(
            [str(a) for a in [self.binary, "serve", "--config", self.conf, "--db", self.db, "--listen",
                              "127.0.0.1:0", "--port-file", port_file, *extra]],
            stderr=self.log)
        self.port = int(wait_for("the server's port file",
                                 lambda: port_file.exists() and port_file.read_text().strip(), self.process))

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        code = self.process.wait(WAIT_SECONDS)
        self.log.close()
        return code


class Scratch(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="origin-package-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.root = self.work / "root"


class ServerAddressTest(unittest.TestCase):
    """A client built for a host other than this machine speaks https (cmake/ServerAddress.cmake)."""

    CASES = [  # host, port, tls, accepted
        ("127.0.0.1", "211", "OFF", True),
        ("127.1.2.3", "2110", "OFF", True),
        ("localhost", "211", "OFF", True),
        ("::1", "211", "OFF", True),
        ("coo.chamber.example", "211", "ON", True),
        ("10.0.0.5", "443", "ON", True),
        ("coo.chamber.example", "211", "OFF", False),
        ("10.0.0.5", "211", "OFF", False),
        ("127.0.0.1.chamber.example", "211", "OFF", False),
        ("localhost.chamber.example", "211", "OFF", False),
        ("::2", "211", "OFF", False),
        ("https://coo.chamber.example", "211", "ON", False),
        ("coo.chamber.example/datasnap", "211", "ON", False),
        ("coo.chamber.example", "0", "ON", False),
        ("coo.chamber.example", "65536", "ON", False),
        ("coo.chamber.example", "21x", "ON", False),
    ]

    def test_cases(self):
        script = SOURCE / "tests/package/check_server_address.cmake"
        for host, port, tls, accepted in self.CASES:
            with self.subTest(host=host, port=port, tls=tls):
                result = run(["cmake", f"-DSOURCE={SOURCE}", f"-DHOST={host}", f"-DPORT={port}", f"-DTLS={tls}",
                              "-P", script])
                self.assertEqual(result.returncode == 0, accepted, result.stderr)

    def test_configuring_a_plain_http_client_for_another_host_fails(self):
        with tempfile.TemporaryDirectory() as build:
            result = run(["cmake", "-S", SOURCE, "-B", build, "-DORIGIN_SERVER_HOST=coo.chamber.example"])
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("must connect over https", result.stderr)


class ServerPackageTest(Scratch):
    needs_packages = True

    def test_contents_and_depends(self):
        deb = package("origin-server")
        listing = run(["dpkg-deb", "-c", deb]).stdout
        for path in ["./usr/sbin/origin-server", "./lib/systemd/system/origin-server.service",
                     "./lib/systemd/system/origin-server@.service", f"./{CONF}",
                     "./etc/nginx/sites-available/origin-server", "./usr/share/origin-server/nginx-proxy.conf",
                     "./usr/share/man/man8/origin-server.8.gz", "./usr/share/doc/origin-server/copyright",
                     "./usr/share/doc/origin-server/changelog.gz"]:
            self.assertRegex(listing, rf"\s{re.escape(path)}\n", path)
        depends = field(deb, "Depends")
        # what the binary links (dpkg-shlibdeps) and what it reads and needs at run time
        for name in ["libc6", "libsqlite3-0", "libpq5", "libsodium23", "libssl3", "iso-codes", "adduser"]:
            self.assertRegex(depends, rf"(^|, ){re.escape(name)}\b", depends)
        self.assertEqual(run(["dpkg-deb", "-I", deb, "conffiles"]).stdout.split(),
                         [f"/{CONF}", "/etc/nginx/sites-available/origin-server"])

    def test_the_installed_server_serves_tls_with_the_shipped_settings(self):
        unpack("origin-server", self.root)
        version = run([self.root / "usr/sbin/origin-server", "--version"])
        self.assertEqual(version.stdout.strip(), f"origin-server {field(package('origin-server'), 'Version')}")
        cert, key = self.work / "cert.pem", self.work / "key.pem"
        made = run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert])
        self.assertEqual(made.returncode, 0, made.stderr)
        server = Server(self.root, self.work, ["--tls-cert", cert, "--tls-key", key])
        try:
            context = ssl.create_default_context(cafile=str(cert))
            with urllib.request.urlopen(f"https://127.0.0.1:{server.port}/datasnap/health", context=context,
                                        timeout=WAIT_SECONDS) as answer:
                self.assertEqual(answer.status, 200)
        finally:
            self.assertEqual(server.stop(), 0)
        log = (self.work / "server.log").read_text()
        self.assertIn("origin-server: listening on 127.0.0.1:", log)

    def serve_options(self):
        """Every option of `serve` with its default as --help prints it (None: no default)."""
        binary = self.root / "usr/sbin/origin-server"
        text = run([binary, "serve", "--help"]).stdout
        options = {}
        for match in re.finditer(r"^\s+--([a-z0-9-]+)(?:\s+[A-Z:]+(?:\s+in\s+\[[^\]]*\])?)?(?:=(\S+))?", text,
                                 re.MULTILINE):
            options[match.group(1)] = match.group(2)
        self.assertIn("listen", options, text)
        return {name: default for name, default in options.items() if name not in NOT_SETTINGS}

    def test_every_serve_option_is_in_the_settings_file_and_the_manual(self):
        unpack("origin-server", self.root)
        conf = (self.root / CONF).read_text()
        page = self.root / "usr/share/man/man8/origin-server.8.gz"
        manual = run(["man", "--warnings", "-l", "-Tutf8", page])
        self.assertEqual(manual.stderr, "")
        # The source, since the formatted page breaks long option names at the line's end.
        manual_text = gzip.decompress(page.read_bytes()).decode().replace("\\-", "-")
        for name, default in self.serve_options().items():
            with self.subTest(option=name):
                line = re.search(rf"^(#?){re.escape(name)} = (.*)$", conf, re.MULTILINE)
                self.assertIsNotNone(line, f"{name} is not in {CONF}")
                if line.group(1) and default is not None:
                    self.assertEqual(line.group(2), default, "a commented setting shows the built-in default")
                self.assertIn(f"--{name}", manual_text)

    def test_the_nginx_site_is_valid_with_its_proxy_rules(self):
        unpack("origin-server", self.root)
        cert, key = self.work / "cert.pem", self.work / "key.pem"
        run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days",
             "1", "-subj", "/CN=coo.chamber.example", "-keyout", key, "-out", cert])
        site = (self.root / "etc/nginx/sites-available/origin-server").read_text()
        site = re.sub(r"ssl_certificate (\S+);", f"ssl_certificate {cert};", site)
        site = re.sub(r"ssl_certificate_key (\S+);", f"ssl_certificate_key {key};", site)
        site = re.sub(r"(access|error)_log /var/log/nginx/", rf"\1_log {self.work}/", site)
        site = site.replace("include /usr/share/origin-server/", f"include {self.root}/usr/share/origin-server/")
        (self.work / "site").write_text(site)
        (self.work / "nginx.conf").write_text(
            f"pid {self.work}/nginx.pid;\nevents {{}}\nhttp {{\n  include {self.work}/site;\n}}\n")
        result = run(["nginx", "-t", "-p", self.work, "-c", self.work / "nginx.conf", "-e", self.work / "error.log"])
        self.assertEqual(result.returncode, 0, result.stderr)
        proxy = (self.root / "usr/share/origin-server/nginx-proxy.conf").read_text()
        for rule in ["proxy_set_header X-Forwarded-For $remote_addr;", "proxy_set_header X-Forwarded-Proto $scheme;",
                     "location /datasnap/", "location /chamber/", "location /verify/", "client_max_body_size"]:
            self.assertIn(rule, proxy)
        # scripts/cluster.sh includes the same file
        self.assertIn("packaging/server/nginx-proxy.conf", (SOURCE / "scripts/cluster.sh").read_text())


class UnitsTest(Scratch):
    """The service's units, checked by systemd itself against the unpacked package."""
    needs_packages = True
    UNITS = ["origin-server.service", "origin-server@8211.service"]
    MOST_EXPOSURE = 2.0

    def setUp(self):
        super().setUp()
        if not shutil.which("systemd-analyze"):
            self.skipTest("systemd-analyze is not installed")
        unpack("origin-server", self.root)

    def test_units_verify_cleanly(self):
        for unit in self.UNITS:
            with self.subTest(unit=unit):
                # --recursive-errors=no: the unpacked root holds none of the system's own targets.
                result = run(["systemd-analyze", "verify", f"--root={self.root}", "--recursive-errors=no",
                              "--man=no", unit])
                self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    def test_units_expose_little(self):
        for unit in self.UNITS:
            with self.subTest(unit=unit):
                result = run(["systemd-analyze", "security", "--offline=true", f"--root={self.root}", unit])
                level = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", result.stdout)
                self.assertIsNotNone(level, result.stdout + result.stderr)
                self.assertLessEqual(float(level.group(1)), self.MOST_EXPOSURE, result.stdout)


class ClientPackageTest(Scratch):
    needs_packages = True

    def test_contents_and_depends(self):
        deb = package("origin-client")
        listing = run(["dpkg-deb", "-c", deb]).stdout
        for path in ["./usr/bin/origin-client", f"./usr/share/applications/{APP_ID}.desktop",
                     f"./usr/share/metainfo/{APP_ID}.metainfo.xml", "./usr/share/man/man1/origin-client.1.gz",
                     "./usr/share/doc/origin-client/copyright", "./usr/share/doc/origin-client/changelog.gz"]:
            self.assertRegex(listing, rf"\s{re.escape(path)}\n", path)
        depends = field(deb, "Depends")
        for name in ["libqt6widgets6", "libqt6gui6", "libssl3", "fonts-noto-core", "qt6-translations-l10n",
                     "qt6-qpa-plugins", "ca-certificates"]:
            self.assertRegex(depends, rf"(^|, ){re.escape(name)}\b", depends)

    def test_icons_desktop_entry_and_metainfo(self):
        unpack("origin-client", self.root)
        share = self.root / "usr/share"
        for side in ICON_SIDES:
            with self.subTest(side=side):
                self.assertEqual(png_size(share / f"icons/hicolor/{side}x{side}/apps/origin-client.png"), (side, side))
        desktop = share / f"applications/{APP_ID}.desktop"
        result = run(["desktop-file-validate", desktop])
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        entry = desktop.read_text()
        self.assertIn("Name[ar]=", entry)
        self.assertIn("Icon=origin-client\n", entry)
        result = run(["appstreamcli", "validate", "--no-net", share / f"metainfo/{APP_ID}.metainfo.xml"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_the_installed_client_starts_up_to_the_login_dialog(self):
        unpack("origin-client", self.root)
        unpack("origin-server", self.root)
        client = self.root / "usr/bin/origin-client"
        version = run([client, "--version"])
        self.assertEqual(version.returncode, 0, version.stderr)
        self.assertRegex(version.stdout, rf"^origin-client {re.escape(field(package('origin-client'), 'Version'))} "
                                         r"\(https://[^)]+\)$")
        server = Server(self.root, self.work, ["--stats"])
        env = {**os.environ, "QT_QPA_PLATFORM": "offscreen"}
        process = subprocess.Popen([str(client), "--server", f"127.0.0.1:{server.port}"], env=env,
                                   stderr=subprocess.PIPE, text=True)
        try:
            def paths():
                with urllib.request.urlopen(f"http://127.0.0.1:{server.port}/datasnap/stats",
                                            timeout=WAIT_SECONDS) as answer:
                    return json.load(answer)["paths"]
            # The version check is the last request before the login dialog, which then waits for the clerk.
            wait_for("the client's version check",
                     lambda: paths().get("/datasnap/rest/TServerMethods1/GetVer"), process)
            self.assertIsNone(process.poll(), process.stderr.read() if process.poll() is not None else "")
            self.assertNotIn("/datasnap/rest/TServerMethods1/IsOk", paths())
        finally:
            process.terminate()
            process.wait(WAIT_SECONDS)
            self.assertEqual(server.stop(), 0)


class LintianTest(unittest.TestCase):
    needs_packages = True

    def test_lintian_reports_no_error_or_warning(self):
        debs = [package("origin-server"), package("origin-client")]
        result = run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", *[d for d in debs if d]])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"^[EW]: ", result.stdout)


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in globals():
        print(__doc__)
        return 2
    case = globals()[sys.argv[1]]
    if getattr(case, "needs_packages", False) and not package("origin-server"):
        print(f"skipped: no packages in {DIST}; ./scripts/package.sh builds them (the full ./scripts/test.sh does)")
        return SKIP
    result = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromTestCase(case))
    if result.wasSuccessful() and result.skipped and len(result.skipped) == result.testsRun:
        return SKIP
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
